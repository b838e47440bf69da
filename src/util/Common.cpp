#include "util/Common.h"

#include "util/CodePage.h"
#include "util/XEMD5.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

QString MD5String(const QString& text)
{
    return QString::fromLatin1(DigestToHex(MD5Bytes(cp936::fromUnicode(text))));
}

QString MD5File(const QString& path)
{
    // Plain reads into one reused buffer: measured faster here than a memory mapping
    // (page faults dominate on these machines), and files of any size are read whole.
    MD5Context context;
    MD5Init(context);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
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
