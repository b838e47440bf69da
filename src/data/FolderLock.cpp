#include "data/FolderLock.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace folderlock {

namespace {

int openLockFile(const QString& path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
}

} // namespace

Lock::Lock(const QString& path, Mode mode)
{
    const int fd = openLockFile(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return;
    if (::flock(fd, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd); // drops the lock
}

void Lock::write(const QByteArray& content)
{
    if (m_fd < 0)
        return;
    if (::ftruncate(m_fd, 0) != 0)
        return;
    (void)::pwrite(m_fd, content.constData(), static_cast<size_t>(content.size()), 0);
}

std::unique_ptr<Lock> HoldInUse(const QString& folder)
{
    auto lock = std::make_unique<Lock>(folder + kInUseFile, Lock::Mode::Shared);
    return lock->held() ? std::move(lock) : nullptr;
}

std::unique_ptr<Lock> HoldForRestore(const QString& folder)
{
    auto lock = std::make_unique<Lock>(folder + kInUseFile, Lock::Mode::Exclusive);
    return lock->held() ? std::move(lock) : nullptr;
}

std::unique_ptr<Lock> HoldExam(const QString& folder, int slotId)
{
    auto lock = std::make_unique<Lock>(folder + kExamFile, Lock::Mode::Exclusive);
    if (!lock->held())
        return nullptr;
    lock->write(QByteArray::number(slotId));
    return lock;
}

std::optional<int> RunningExam(const QString& folder)
{
    const int fd = openLockFile(folder + kExamFile, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::optional<int> slot;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
    } else {
        char buffer[32] = {};
        const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
        bool ok = false;
        const int id = n > 0 ? QByteArray(buffer, int(n)).trimmed().toInt(&ok) : 0;
        slot = ok ? id : -1;
    }
    ::close(fd);
    return slot;
}

} // namespace folderlock
