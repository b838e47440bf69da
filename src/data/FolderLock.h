#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// Locks other programs on the same program folder can see: the console and ravlin-admin hold
// "in use" shared while they work on the folder (a restore takes it exclusively), and the
// console holds the exam lock while an exam runs, the slot's id written in it. The kernel drops
// them when the process ends, so a crashed console blocks nothing.
//
// "in use" is a flock(2) lock. The exam lock is a pair of open-file-description record locks on
// exam.lock: byte 0 written by the console that runs an exam (one per folder), and the byte at
// the slot's id, written by that console or read-locked by ravlin-admin for as long as it
// changes the slot. Record locks of that kind belong to the descriptor, not the process, so
// no other open and close of the file drops them.
namespace folderlock {

inline const QString kInUseFile = QStringLiteral("inuse.lock");
inline const QString kExamFile = QStringLiteral("exam.lock");
inline const QString kConsoleFile = QStringLiteral("console.lock");

class Lock {
public:
    enum class Mode { Shared, Exclusive };
    // Tries once without waiting; held() tells whether it got the lock.
    Lock(const QString& path, Mode mode);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return m_fd >= 0; }
    // Why the file could not be opened at all (errno), 0 when it was opened (and maybe held
    // by another program).
    int openError() const { return m_openError; }
    // Replaces the file's content (the lock must be held).
    void write(const QByteArray& content);

private:
    int m_fd = -1;
    int m_openError = 0;
};

// folder ends with '/'. Nothing when another program holds the folder for a restore, or when
// the file cannot be opened: then *openError is the system's words (a read-only folder, a lock
// file of another user), and empty when it was only held.
std::unique_ptr<Lock> HoldInUse(const QString& folder, QString* openError = nullptr);

// A console's hold of the folder for its whole run, its process id written in console.lock:
// nothing when another console holds it.
std::unique_ptr<Lock> HoldConsole(const QString& folder);
// The process id of another console running on the folder (one that holds console.lock, not
// this process), or nothing.
std::optional<qint64> OtherConsole(const QString& folder);
// Nothing when another program holds the folder for a restore.
std::unique_ptr<Lock> HoldForRestore(const QString& folder);

// An exam held on a folder; dropping it ends the hold and empties the file.
class ExamLock {
public:
    // exam: the console's hold (emptied when dropped), else ravlin-admin's of one slot.
    ExamLock(int fd, bool exam) : m_fd(fd), m_exam(exam) {}
    ~ExamLock();
    ExamLock(const ExamLock&) = delete;
    ExamLock& operator=(const ExamLock&) = delete;

private:
    int m_fd;
    bool m_exam;
};

// Why an exam could not be held.
struct ExamRefusal {
    enum class Reason { CannotOpen, OtherConsole, SlotBeingChanged } reason;
    QString detail; // the system's message, or the other console's process id
    int otherSlot = -1;
};

// The exam of slotId on the folder (slotId >= 1), or why not: the file cannot be made, another
// console runs an exam there, or ravlin-admin is changing this slot (waited for up to
// slotWaitMs: its commands are short).
std::unique_ptr<ExamLock> HoldExam(const QString& folder, int slotId, ExamRefusal* refusal = nullptr, int slotWaitMs = 5000);
// ravlin-admin while it changes a slot: nothing when that slot's exam runs (or is starting).
std::unique_ptr<ExamLock> HoldSlot(const QString& folder, int slotId);
// The slot under exam by a console on the folder: nothing when none runs; -1 when one runs but
// its slot cannot be read (it is just starting).
std::optional<int> RunningExam(const QString& folder);

} // namespace folderlock
