#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// Locks other programs on the same program folder can see: the console and ravlin-admin hold
// "in use" shared while they work on the folder (a restore takes it exclusively), and the
// console holds the exam lock while an exam runs, the slot's id written in it. They are flock(2)
// locks: the kernel drops them when the process ends, so a crashed console blocks nothing.
namespace folderlock {

inline const QString kInUseFile = QStringLiteral("inuse.lock");
inline const QString kExamFile = QStringLiteral("exam.lock");

class Lock {
public:
    enum class Mode { Shared, Exclusive };
    // Tries once without waiting; held() tells whether it got the lock.
    Lock(const QString& path, Mode mode);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return m_fd >= 0; }
    // Replaces the file's content (the lock must be held).
    void write(const QByteArray& content);

private:
    int m_fd = -1;
};

// folder ends with '/'.
std::unique_ptr<Lock> HoldInUse(const QString& folder);
// Nothing when another program holds the folder for a restore.
std::unique_ptr<Lock> HoldForRestore(const QString& folder);

// Nothing when another console already runs an exam on the folder.
std::unique_ptr<Lock> HoldExam(const QString& folder, int slotId);
// The slot under exam by a console on the folder: nothing when none runs; -1 when one runs but
// its slot cannot be read (it is just starting).
std::optional<int> RunningExam(const QString& folder);

} // namespace folderlock
