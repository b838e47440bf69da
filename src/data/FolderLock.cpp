/*
 * Uses advisory file locks in a folder to let processes tell whether the folder is in use, whether
 * a console is open and which exam slot is taken. Lock covers a whole file with flock, while the
 * exam file is locked byte by byte, one byte for the running exam and one per slot. The kernel
 * drops a lock when its descriptor is closed, also when the process dies, so no cleanup is needed
 * after a crash. What is written into the files merely describes the holder; the lock itself
 * decides.
 */
#include "data/FolderLock.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace folderlock {

namespace {

int openLockFile(const QString& path, int flags)
{
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
    // the lock after this process closed it.
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
}

} // namespace

Lock::Lock(const QString& path, Mode mode)
{
    const int fd = openLockFile(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        m_openError = errno;
        return;
    }
    // Does not wait: a conflicting lock makes this fail at once, and m_openError is not set then,
    // unlike after a failed open.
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
    // Emptied first, or a shorter text would leave the old tail: "99" and a newline over "12345"
    // would still show "45" below it.
    if (::ftruncate(m_fd, 0) != 0)
        return;
    (void)::pwrite(m_fd, content.constData(), static_cast<size_t>(content.size()), 0);
}

std::unique_ptr<Lock> HoldInUse(const QString& folder, QString* openError)
{
    // Shared holds coexist, and together they keep out the exclusive one of HoldForRestore.
    auto lock = std::make_unique<Lock>(folder + kInUseFile, Lock::Mode::Shared);
    if (openError)
        *openError = lock->openError() ? QString::fromLocal8Bit(std::strerror(lock->openError())) : QString();
    return lock->held() ? std::move(lock) : nullptr;
}

std::unique_ptr<Lock> HoldConsole(const QString& folder)
{
    auto lock = std::make_unique<Lock>(folder + kConsoleFile, Lock::Mode::Exclusive);
    if (!lock->held())
        return nullptr;
    lock->write(QByteArray::number(::getpid()) + '\n');
    return lock;
}

// Gives the other console's pid, -1 when the lock is held but the file has no readable pid, and
// nothing when the lock is free or the file cannot be opened.
std::optional<qint64> OtherConsole(const QString& folder)
{
    const int fd = openLockFile(folder + kConsoleFile, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    bool ok = false;
    const qint64 pid = n > 0 ? QByteArray(buffer, int(n)).trimmed().toLongLong(&ok) : 0;
    std::optional<qint64> other;
    // This process's own hold would refuse the probe too: it is not another console.
    if (!(ok && pid == ::getpid()) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        other = ok ? pid : -1;
    ::close(fd); // drops the probe's lock, if it got one
    return other;
}

std::unique_ptr<Lock> HoldForRestore(const QString& folder)
{
    auto lock = std::make_unique<Lock>(folder + kInUseFile, Lock::Mode::Exclusive);
    return lock->held() ? std::move(lock) : nullptr;
}

namespace {

// A slot's byte offset is its id, so ids must start above 0. Bytes past the end of the file can be
// locked too, so the file need not grow with them.
constexpr off_t kExamByte = 0;

int openExamFile(const QString& folder, int flags)
{
    return openLockFile(folder + kExamFile, flags);
}

// One byte locked for the descriptor (F_OFD_SETLK), without waiting.
bool lockByte(int fd, off_t at, short type)
{
    // These locks belong to the open descriptor. Ordinary F_SETLK locks belong to the process and
    // would vanish as soon as it closed another descriptor of this file, as RunningExam does. The
    // structure must be zeroed, since l_pid has to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool byteIsFree(int fd, off_t at)
{
    struct flock lock {};
    // Asking for a write lock makes read locks count as conflicts too. A failed query is reported
    // as not free.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
}

// The file's "slot\npid" as the console wrote it.
QList<QByteArray> examContent(int fd)
{
    char buffer[64] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    return n > 0 ? QByteArray(buffer, int(n)).trimmed().split('\n') : QList<QByteArray>{};
}

} // namespace

ExamLock::~ExamLock()
{
    // An exam that ended leaves the file empty: a reader never finds a stale slot in it.
    if (m_exam)
        (void)::ftruncate(m_fd, 0);
    ::close(m_fd); // drops every record lock of this descriptor
}

std::unique_ptr<ExamLock> HoldExam(const QString& folder, int slotId, ExamRefusal* refusal, int slotWaitMs)
{
    const int fd = openExamFile(folder, O_RDWR | O_CREAT);
    if (fd < 0) {
        if (refusal)
            *refusal = ExamRefusal{ExamRefusal::Reason::CannotOpen, QString::fromLocal8Bit(std::strerror(errno))};
        return nullptr;
    }
    const auto refuse = [&](ExamRefusal refused) {
        ::close(fd); // drops what was locked
        if (refusal)
            *refusal = std::move(refused);
        return nullptr;
    };
    // The exam byte comes first, as it decides between consoles. Its holder may not have written
    // the file yet, so slot and pid can come back as -1 and empty.
    if (!lockByte(fd, kExamByte, F_WRLCK)) {
        const QList<QByteArray> other = examContent(fd);
        bool ok = false;
        const int otherSlot = other.isEmpty() ? -1 : other[0].toInt(&ok);
        return refuse({ExamRefusal::Reason::OtherConsole, other.size() > 1 ? QString::fromLatin1(other[1]) : QString(),
                       ok ? otherSlot : -1});
    }
    // ravlin-admin holds a slot only for the length of one command: wait that out.
    bool slot = lockByte(fd, slotId, F_WRLCK);
    // Retries every 100 ms: a limit of 250 gives three more tries, after 100, 200 and 300 ms, and
    // 0 gives none.
    for (int waited = 0; !slot && waited < slotWaitMs; waited += 100) {
        ::usleep(100 * 1000);
        slot = lockByte(fd, slotId, F_WRLCK);
    }
    if (!slot)
        return refuse({ExamRefusal::Reason::SlotBeingChanged, QString()});
    const QByteArray content = QByteArray::number(slotId) + '\n' + QByteArray::number(::getpid()) + '\n';
    // Written once both locks are held. A failed write does not refuse the exam; readers then
    // merely cannot tell its slot.
    if (::ftruncate(fd, 0) == 0)
        (void)::pwrite(fd, content.constData(), static_cast<size_t>(content.size()), 0);
    return std::make_unique<ExamLock>(fd, true);
}

std::unique_ptr<ExamLock> HoldSlot(const QString& folder, int slotId)
{
    const int fd = openExamFile(folder, O_RDWR | O_CREAT);
    if (fd < 0)
        return nullptr;
    // A read lock lets several commands hold the same slot, yet conflicts with the write lock of
    // HoldExam. The exam byte is left alone, so other slots can be held during an exam.
    if (!lockByte(fd, slotId, F_RDLCK)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<ExamLock>(fd, false);
}

std::optional<int> RunningExam(const QString& folder)
{
    const int fd = openExamFile(folder, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::optional<int> slot;
    // Queries without locking, so this check cannot make a HoldExam at the same moment fail. The
    // result is -1 when an exam runs but its slot cannot be read.
    if (!byteIsFree(fd, kExamByte)) {
        const QList<QByteArray> content = examContent(fd);
        bool ok = false;
        const int id = content.isEmpty() ? 0 : content[0].toInt(&ok);
        slot = ok ? id : -1;
    }
    ::close(fd);
    return slot;
}

} // namespace folderlock
