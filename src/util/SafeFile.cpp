/*
 * Replaces a target file in one step: a fresh temporary file is created beside it, the caller's
 * writer fills it by name, and the result is renamed over the target. The data is synced before
 * the rename, since otherwise a crash could leave the new name pointing at content that never
 * reached the disk. A failure from the writing up to the rename removes the temporary file and is
 * rethrown.
 */
#include "util/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <unistd.h>

namespace safefile {
namespace {

[[noreturn]] void fail(const QString& fileName, const QString& why)
{
    throw std::runtime_error(QStringLiteral("无法写入文件“%1”：%2").arg(fileName, why).toStdString());
}

QString systemError()
{
    return qt_error_string(errno); // in the console's language
}

bool syncPath(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

void WriteWhole(const QString& fileName, const std::function<void(const QString&)>& writeTo)
{
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    QString temporary;
    int fd = -1;
    // O_EXCL refuses a name that exists already, so EEXIST draws another random name, at most 16
    // times; any other error ends the attempt at once.
    for (int tries = 0; tries < 16 && fd < 0; ++tries) {
        unsigned char random[6];
        if (RAND_bytes(random, sizeof random) != 1)
            fail(fileName, QStringLiteral("无法生成临时文件名"));
        // Hidden, in the target's folder: the rename stays on one file system.
        temporary = folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part-") +
                    QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex());
        fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            fail(fileName, systemError());
    }
    if (fd < 0)
        fail(fileName, systemError());
    ::close(fd);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    try {
        try {
            writeTo(temporary);
        } catch (const std::exception& e) {
            // The writers name the file they were given: the one asked for is meant.
            throw std::runtime_error(QString::fromUtf8(e.what()).replace(temporary, fileName).toStdString());
        }
        // The writer worked by name through its own handle; fsync on a second descriptor still
        // flushes that file's data.
        if (!syncPath(temporaryName, O_RDONLY))
            fail(fileName, systemError());
        if (::rename(temporaryName.constData(), QFile::encodeName(fileName).constData()) != 0)
            fail(fileName, systemError());
    } catch (...) {
        ::unlink(temporaryName.constData());
        throw;
    }
    // The result is not checked: the target has already been replaced, so nothing is left to roll
    // back.
    syncPath(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY); // the rename itself, durable
}

} // namespace safefile
