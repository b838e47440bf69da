#include "util/Common.h"

#include "util/CodePage.h"
#include "util/XEMD5.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QString MD5String(const QString& text)
{
    return QString::fromLatin1(DigestToHex(MD5Bytes(cp936::fromUnicode(text))));
}

namespace {

// The digest of the file at a path given in the file system's own bytes.
QString md5OfNativePath(const QByteArray& native)
{
    // Plain reads into one reused buffer: measured faster here than a memory mapping
    // (page faults dominate on these machines), and files of any size are read whole.
    MD5Context context;
    MD5Init(context);
    // Without blocking, and only a regular file: a FIFO put there since the walk looked would
    // block the open, a device never end.
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        static thread_local std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0) // a file that cannot be read counts as empty
                    MD5Init(context);
                break;
            }
            MD5Update(context, buffer.data(), static_cast<std::uint32_t>(n));
        }
        ::close(fd);
    }
    return QString::fromLatin1(DigestToHex(MD5Final(context)));
}

} // namespace

QString MD5File(const QString& path)
{
    return md5OfNativePath(QFile::encodeName(path));
}

namespace {

// Leading and trailing spaces and control characters, as the platform's Trim removes them.
QString trimControls(const QString& s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && s[end - 1].unicode() <= 0x20)
        --end;
    return s.mid(begin, end - begin);
}

QString extensionOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash ? path.mid(dot) : QString();
}

QString upperAscii(QString s)
{
    for (QChar& c : s)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return s;
}

} // namespace

namespace {

// A name as stored on disk: UTF-8 where it is valid UTF-8, else code page 936 (names written
// by Windows tools), so that the manifest line names the file the client will ask for.
QString decodeFileName(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString name = utf8.decode(raw);
    return utf8.hasError() ? cp936::toUnicode(raw) : name;
}

struct Walk {
    QStringList* list;
    bool allFiles;
    QString wanted;
    QString baseFolder;
    const PumpFunction& pump;
};

// dir ends with '/'; nativeDir is the same folder in the file system's own bytes.
void collect(const Walk& walk, const QByteArray& nativeDir, const QString& dir)
{
    DIR* handle = ::opendir(nativeDir.constData());
    if (!handle)
        return;
    while (const dirent* entry = ::readdir(handle)) {
        if (walk.pump)
            walk.pump();
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QByteArray nativePath = nativeDir + raw;
        const QString path = dir + decodeFileName(raw);
        struct stat st {};
        if (::lstat(nativePath.constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode) && ::stat(nativePath.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue; // a link to a folder is not followed: it could list a folder twice, or forever
        if (S_ISDIR(st.st_mode)) {
            collect(walk, nativePath + '/', path + u'/');
            continue;
        }
        if (!S_ISREG(st.st_mode)) { // a FIFO would block the walk for good, a device never end
            std::fprintf(stderr, "Update manifest: \"%s\" left out, it is not a regular file\n", nativePath.constData());
            continue;
        }
        if (!walk.allFiles && upperAscii(extensionOf(path)) != walk.wanted)
            continue;
        if (raw.contains('|')) { // the line could not be split again
            std::fprintf(stderr, "Update manifest: \"%s\" left out, its name contains '|'\n", nativePath.constData());
            continue;
        }
        QString relative = path;
        if (!walk.baseFolder.isEmpty())
            relative.remove(walk.baseFolder);
        relative.replace(u'/', u'\\'); // the clients read Windows paths
        walk.list->append(relative + u'|' + md5OfNativePath(nativePath));
    }
    ::closedir(handle);
}

} // namespace

void CollectFileMd5(QStringList* List, const QString& Folder, const QString& Ext, const QString& BaseFolder,
                    const PumpFunction& pump)
{
    if (!List)
        return;
    QString dir = trimControls(Folder);
    if (!dir.endsWith(u'/'))
        dir += u'/';
    const Walk walk{List, Ext == QLatin1String(".*"), upperAscii(Ext), BaseFolder, pump};
    collect(walk, QFile::encodeName(dir), dir);
}

void MakeUpdateFileMd5(const QString& Folder, const PumpFunction& pump)
{
    QStringList lines;
    CollectFileMd5(&lines, Folder, QStringLiteral(".*"), Folder, pump);
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += cp936::fromUnicode(line) + "\r\n";
    const QString path = Folder + QStringLiteral("/UpdateFile.md5");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()).toStdString());
}

QString ToFullWidth(const QString& S)
{
    QString out = S;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == 0x20)
            c = QChar(0x3000);
        else if (u >= 0x21 && u <= 0x7E)
            c = QChar(static_cast<char16_t>(u + 0xFEE0));
    }
    return out;
}

QString ToHalfWidth(const QString& S)
{
    QString out = S;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == 0x3000)
            c = QChar(0x20);
        else if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(static_cast<char16_t>(u - 0xFEE0));
    }
    return out;
}
