/*
 * Takes the folder's in-use lock before connecting the data module and reports failures as
 * Refused; HoldSlot adds a lock on one slot.
 */
#include "Workspace.h"

#include "Cli.h"

namespace cli {

Workspace::Workspace(const QString& folder) : m_folder(folder)
{
    QString cannotOpen;
    m_inUse = folderlock::HoldInUse(folder, &cannotOpen);
    // No lock but a message: the lock file could not be opened. No lock and no message: a restore
    // holds the folder.
    if (!m_inUse && !cannotOpen.isEmpty())
        throw Refused(QStringLiteral("无法打开程序文件夹“%1”中的 %2：%3（文件夹只读，或该文件属于另一个用户）")
                          .arg(folder, folderlock::kInUseFile, cannotOpen));
    if (!m_inUse)
        throw Refused(QStringLiteral("程序文件夹“%1”正在恢复数据库，请稍后再试").arg(folder));
    try {
        m_dm = std::make_unique<TDataModule1>(folder);
    } catch (const std::exception& e) {
        throw Refused(QString::fromUtf8(e.what()));
    }
}

// Members are destroyed in reverse order, so the data module closes before the locks are released.
Workspace::~Workspace() = default;

void Workspace::HoldSlot(int slotId)
{
    m_slot = folderlock::HoldSlot(m_folder, slotId);
    if (!m_slot)
        throw Refused(QStringLiteral("控制台正在进行场次 %1 的考试：考试结束前不能修改这个场次").arg(slotId));
}

} // namespace cli
