#pragma once
#include "data/DataModule.h"
#include "data/FolderLock.h"

#include <memory>

namespace cli {

// A program folder opened for work: held in use (a restore waits for us to finish), the data
// module connected as the console connects it.
class Workspace {
public:
    // Throws Refused when a restore holds the folder or the database cannot be opened.
    explicit Workspace(const QString& folder);
    ~Workspace();
    TDataModule1& dm() { return *m_dm; }
    const QString& folder() const { return m_folder; }
    // Holds the slot against an exam until the workspace closes (a console cannot start one on
    // it meanwhile); refuses when a console on the folder runs this slot's exam.
    void HoldSlot(int slotId);

private:
    QString m_folder;
    std::unique_ptr<folderlock::Lock> m_inUse;
    std::unique_ptr<folderlock::ExamLock> m_slot;
    std::unique_ptr<TDataModule1> m_dm;
};

} // namespace cli
