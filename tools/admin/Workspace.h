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
    // Refuses when a console on the folder runs an exam on this slot (or on a slot it is just
    // starting and has not named yet).
    void RequireNoExamOn(int slotId) const;

private:
    QString m_folder;
    std::unique_ptr<folderlock::Lock> m_inUse;
    std::unique_ptr<TDataModule1> m_dm;
};

} // namespace cli
