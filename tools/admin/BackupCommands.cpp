/*
 * Provides the backup and restore commands and joins the command lists of all groups into one.
 * Both handlers turn their argument into an absolute path, refuse unsuitable files by throwing
 * Refused before any copying, and then leave the work to dbbackup. A backup goes through the
 * connection of an opened Workspace, whereas a restore needs the folder to itself and takes a lock
 * instead.
 */
#include "Commands.h"
#include "Output.h"
#include "Workspace.h"

#include "data/Backup.h"

#include <QFileInfo>

namespace cli {

namespace {

void backup(Invocation& inv)
{
    const QString target = QFileInfo(inv.arguments[0]).absoluteFilePath();
    Workspace ws(inv.folder);
    const TDataModule1::DbFile db = TDataModule1::DatabaseFile(inv.folder);
    // Canonical paths resolve symbolic links, so a link to the database is recognized too. They
    // are empty for a missing file, hence the exists() test. This check does not look at --force,
    // so the option cannot make a backup overwrite the database.
    if (QFileInfo(target).exists() && QFileInfo(target).canonicalFilePath() == QFileInfo(db.path).canonicalFilePath())
        throw Refused(QStringLiteral("备份文件不能是数据库本身：“%1”").arg(target));
    if (QFileInfo::exists(target) && !inv.has(QStringLiteral("force")))
        throw Refused(QStringLiteral("备份文件“%1”已存在：换一个文件名，或用 --force 覆盖它").arg(target));
    dbbackup::Backup(ws.dm().FDConnection1, db.key, target);
    Out(QStringLiteral("已把“%1”备份到“%2”，完整性检查通过").arg(db.path, target));
}

void restore(Invocation& inv)
{
    const QString copy = QFileInfo(inv.arguments[0]).absoluteFilePath();
    if (!QFileInfo(copy).isFile())
        throw Refused(QStringLiteral("备份文件“%1”不存在").arg(copy));
    // Held until the copy is in place: no console or other ravlin-admin opens the folder meanwhile.
    const auto alone = folderlock::HoldForRestore(inv.folder);
    if (!alone)
        throw Refused(QStringLiteral("控制台或另一个 ravlin-admin 正在使用程序文件夹“%1”：请先关闭控制台再恢复").arg(inv.folder));
    const TDataModule1::DbFile db = TDataModule1::DatabaseFile(inv.folder);
    // The database may be missing when a restore is needed; then there is nothing to compare with
    // and the restore goes on.
    if (QFileInfo(db.path).exists() && QFileInfo(copy).canonicalFilePath() == QFileInfo(db.path).canonicalFilePath())
        throw Refused(QStringLiteral("备份文件就是数据库本身：“%1”").arg(copy));
    const QString kept = dbbackup::Restore(copy, db.path, db.key);
    Out(QStringLiteral("已用“%1”恢复“%2”").arg(copy, db.path));
    // An empty name means that no earlier database was kept, so there is nothing to report.
    if (!kept.isEmpty())
        Out(QStringLiteral("原来的数据库保留为“%1”").arg(kept));
}

} // namespace

std::vector<Command> BackupCommands()
{
    // The two numbers are the least and greatest argument counts. Run checks them before it calls
    // a handler, which is why the handlers read arguments[0] without a test.
    return {
        {{}, QStringLiteral("backup"), QStringLiteral("FILE"), 1, 1, QStringLiteral("备份数据库（控制台正在考试时也可以）"),
         QStringLiteral("用 SQLite 的在线备份一次复制整个数据库：复制开始前已保存的成绩都在备份中。备份用与数据库相同的密码加密，"
                        "通过完整性检查后才以 FILE 为名保存。FILE 已存在时不覆盖，除非给出 --force。"),
         {{QStringLiteral("force"), {}, QStringLiteral("覆盖已存在的 FILE")}}, backup},
        {{}, QStringLiteral("restore"), QStringLiteral("FILE"), 1, 1, QStringLiteral("用备份替换数据库（控制台须已关闭）"),
         QStringLiteral("备份须能用 db.ini 中的密码打开并通过完整性检查。被替换的数据库保留在旁边，名为 <数据库>.replaced-<时间>。"),
         {}, restore},
    };
}

std::vector<Command> AllCommands()
{
    std::vector<Command> all;
    // The order matters for users: the help overview lists commands in the order of this vector,
    // and Run takes the first match.
    for (auto part : {ExamineeCommands(), SlotCommands(), ResultCommands(), LiveCommands(), BackupCommands()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace cli
