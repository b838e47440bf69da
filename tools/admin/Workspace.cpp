#include "Workspace.h"

#include "Cli.h"

namespace cli {

Workspace::Workspace(const QString& folder) : m_folder(folder)
{
    m_inUse = folderlock::HoldInUse(folder);
    if (!m_inUse)
        throw Refused(QStringLiteral("程序文件夹“%1”正在恢复数据库，请稍后再试").arg(folder));
    QString failure;
    const auto report = TDataModule1::ReportError;
    TDataModule1::ReportError = [&failure](const QString& message) { failure = message; };
    m_dm = std::make_unique<TDataModule1>(folder);
    TDataModule1::ReportError = report;
    if (!m_dm->FDConnection1.connected())
        throw Refused(failure.isEmpty() ? QStringLiteral("无法打开程序文件夹“%1”的数据库").arg(folder) : failure);
}

Workspace::~Workspace() = default;

void Workspace::HoldSlot(int slotId)
{
    m_slot = folderlock::HoldSlot(m_folder, slotId);
    if (!m_slot)
        throw Refused(QStringLiteral("控制台正在进行场次 %1 的考试：考试结束前不能修改这个场次").arg(slotId));
}

} // namespace cli
