/*
 * Drives one console's exam: it starts the exam server, opens the roster of a chosen slot, and
 * begins, ends and refreshes the exam shown in the grid. ChooseSlot sets FKSCC_ID, which BeginExam
 * then locks, copies to m_liveSlot and hands to the server, so a slot must be chosen first.
 * FDQuery1 feeds the grid, while Roster reads the same slot afresh. The server pointer may be
 * null, and the methods that use it check for that.
 */
#include "app/ExamControl.h"

#include "app/RestSvrDLL.h"
#include "data/DataModule.h"
#include "data/Dataset.h"
#include "data/Statement.h"
#include "util/SettingText.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

ExamControl::ExamControl(TDataModule1& dm, std::shared_ptr<IRestSvr> server, QObject* parent)
    : QObject(parent), FDQuery1(new Dataset(&dm.FDConnection1, this)), m_dm(dm), m_server(std::move(server))
{
    FDQuery1->setObjectName(QStringLiteral("FDQuery1"));
    FDQuery1->setUpdateTable(QStringLiteral("场次档案"), QStringLiteral("_id")); // key for refreshes; never written
}

// Lists every examinee of a slot with the latest attempt only: the inner select keeps the highest
// _id per examinee, so attempts 4 and 9 show as 9. The left join keeps those who have no attempt
// yet, with empty result columns. Both placeholders take the same slot id, the first for the
// attempts and the second for the roster.
QString ExamControl::LiveRosterSql()
{
    return QStringList{QStringLiteral("select a._id,a.姓名,a.考生号,状态,计算机名,登陆时间, b.开始时间,b.结束时间,b.总字数,"),
                       QStringLiteral("b.所用时间,b.未完成字数,b.正确字数,b.错误字数,b.正确率,b.正确速度,b.分数,b.分数公式,b.多打数,b.少打数,b.标记"),
                       QStringLiteral("from 场次档案 a"),
                       QStringLiteral("left join "),
                       QStringLiteral("(select * from 联网考试 where _id in ("),
                       QStringLiteral("select max(_id) as _id from 联网考试"),
                       QStringLiteral("where _ccid = ?"),
                       QStringLiteral("group by _ccid,_ksid "),
                       QStringLiteral(")) b on a._ccid = b._ccid and a._ksid = b._ksid"),
                       QStringLiteral("where a._ccid = ?")}
        .join(u'\n');
}

void ExamControl::ShowEmptyRoster()
{
    // -1 stands for no slot here, so the grid gets its columns without rows.
    m_dm.OpenFDQuery2(*FDQuery1, LiveRosterSql(), {-1, -1});
}

bool ExamControl::StartServer(int port, const QString& user, const QString& credential)
{
    m_port = port;
    // The requested port is stored first and stays when the start fails, so ServerState can name
    // the port that was tried.
    m_listening = m_server && m_server->CreateServer(port, user, credential) != 0;
    if (m_listening && m_server->ServerPort() > 0) // port 0 asks the system for one
        m_port = m_server->ServerPort();
    if (m_server)
        m_server->SetFdConnection(m_dm.FDConnection1.handle());
    return m_listening;
}

QString ExamControl::BrowserAddressText(const QStringList& ipv4Addresses, int port)
{
    QStringList shown, loopback;
    for (const QString& a : ipv4Addresses)
        (a.startsWith(QLatin1String("127.")) ? loopback : shown) << QStringLiteral("http://%1:%2/").arg(a).arg(port);
    if (shown.isEmpty())
        shown = loopback;
    return shown.isEmpty() ? QString() : QStringLiteral("考生机浏览器打开：") + shown.join(QStringLiteral("  "));
}

QString ExamControl::BrowserAddressText(const QStringList& ipv4Addresses) const
{
    return ServerListening() && m_port > 0 ? BrowserAddressText(ipv4Addresses, m_port) : QString();
}

QString ExamControl::ServerState() const
{
    if (!m_server)
        return QStringLiteral("考试服务器未加载");
    if (!m_listening)
        return QStringLiteral("考试服务器未运行（端口 %1）").arg(m_port);
    return QStringLiteral("考试服务器：端口 %1").arg(m_port);
}

std::vector<room::RosterRow> ExamControl::Roster() const
{
    // Read afresh: the grid's query waits for its own refresh interval, the room view does not.
    if (FKSCC_ID < 0 || !m_dm.FDConnection1.connected())
        return {};
    return room::ReadRoster(m_dm.FDConnection1, FKSCC_ID);
}

// Returns whether the slot's 不显示文本 setting is true; a slot without that setting counts as false,
// and text that is no boolean throws. The article length leaves out CR LF pairs, so "ab", a line
// break and "cd" count 4, but a lone CR or LF is still counted.
bool ExamControl::ChooseSlot(int slotId)
{
    Dataset temp(&m_dm.FDConnection1); // fq_temp
    m_dm.OpenFDQuery2(temp, QStringLiteral("select Value from 系统设置 where Name ='不显示文本' and _ccid=?"), {slotId});
    bool extraColumns = false;
    if (!temp.isEmpty()) {
        const QString value = temp.value(QStringLiteral("Value")).toString();
        const auto converted = BooleanFromText(value);
        if (!converted)
            throw ConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(value).toStdString());
        extraColumns = *converted;
    }
    // Everything that can fail before anything changes: a choice is taken whole or not at all
    // (the grid on the new slot with the label and the length of the old one misled).
    const int articleLength =
        m_dm.FDConnection1
            .scalar(QStringLiteral("select length(replace(考试文章, char(13)||char(10), '')) from 考试文章 where _ccid=? order by _id"), {slotId})
            .toInt();
    // The last step that can throw, which is why the two members are assigned only after it.
    m_dm.OpenFDQuery2(*FDQuery1, LiveRosterSql(), {slotId, slotId});
    FKSCC_ID = slotId;
    m_articleLength = articleLength;
    return extraColumns;
}

QString ExamControl::slotNamed(int slotId) const
{
    if (slotId <= 0)
        return QStringLiteral("一个场次");
    const QString name = m_dm.FDConnection1.scalar(QStringLiteral("select 场次名称 from 考试场次 where _id=?"), {slotId}).toString();
    return name.isEmpty() ? QStringLiteral("场次 %1").arg(slotId) : QStringLiteral("场次“%1”（编号 %2）").arg(name).arg(slotId);
}

std::optional<QString> ExamControl::OtherConsoleNote() const
{
    const auto other = folderlock::OtherConsole(m_dm.ProgramFolder());
    if (!other)
        return std::nullopt;
    const QString folder = QDir::toNativeSeparators(m_dm.ProgramFolder());
    // A process number that is not positive is shown as "?".
    const QString process = *other > 0 ? QString::number(*other) : QStringLiteral("?");
    const auto exam = folderlock::RunningExam(m_dm.ProgramFolder());
    const QString doing = exam ? QStringLiteral("，正在进行%1的考试").arg(slotNamed(*exam)) : QString();
    return QStringLiteral("程序文件夹“%1”已由另一个控制台（进程 %2）打开%3。考试由那个控制台的考试服务器进行："
                          "请在那里开始和结束考试，本控制台只用于查看和管理。")
        .arg(folder, process, doing);
}

std::optional<QString> ExamControl::BeginExam()
{
    // ravlin-admin reads it: no change to this slot while its exam runs.
    folderlock::ExamRefusal refusal{};
    // The lock comes before the live slot and the server's session are set, so a refusal leaves
    // both as they were.
    m_examLock = folderlock::HoldExam(m_dm.ProgramFolder(), FKSCC_ID, &refusal);
    if (!m_examLock) {
        const QString folder = QDir::toNativeSeparators(m_dm.ProgramFolder());
        switch (refusal.reason) {
        case folderlock::ExamRefusal::Reason::CannotOpen:
            return QStringLiteral("无法在程序文件夹“%1”中建立考试锁 %2：%3，不能开始考试。")
                .arg(folder, folderlock::kExamFile, refusal.detail);
        case folderlock::ExamRefusal::Reason::OtherConsole:
            return QStringLiteral("程序文件夹“%1”中另一个控制台（进程 %2）正在进行%3的考试，不能同时开始考试。")
                .arg(folder, refusal.detail.isEmpty() ? QStringLiteral("?") : refusal.detail, slotNamed(refusal.otherSlot));
        case folderlock::ExamRefusal::Reason::SlotBeingChanged:
            return QStringLiteral("程序文件夹“%1”中的场次 %2 正被 ravlin-admin 修改，请稍后再开始考试。").arg(folder).arg(FKSCC_ID);
        }
    }
    // A copy, because ChooseSlot may move FKSCC_ID to another slot for viewing while this exam
    // runs.
    m_liveSlot = FKSCC_ID;
    if (m_server)
        m_server->SetTestSession(m_liveSlot);
    return std::nullopt;
}

void ExamControl::EndExam()
{
    m_liveSlot = -1;
    m_examLock.reset();
    if (m_server)
        m_server->SetTestSession(-1);
}

// Without a where clause this clears the rows of every slot, not only the chosen one.
// ClearStatesAtEnd spans all slots too, but spares 已交卷.
void ExamControl::ClearStates()
{
    m_dm.ExecSql(QStringLiteral("UPDATE 场次档案 set 状态= ''"));
}

void ExamControl::ClearStatesAtEnd()
{
    // Who handed in stays shown (and stored) once the exam ends: only the states of a running
    // exam (logged in, typing, left) lose their meaning.
    m_dm.ExecSql(QStringLiteral("UPDATE 场次档案 set 状态= '' where 状态 is not null and 状态 <> '已交卷'"));
}

void ExamControl::UpdateOnLineState()
{
    if (m_server)
        m_server->UpdateOnLineState();
}

void ExamControl::RefreshGrid(const std::function<void()>& beginUpdate, const std::function<void()>& endUpdate)
{
    // A refresh of this query is already under way, perhaps further up this call stack, since the
    // wait below runs events. The call then does nothing, and neither callback runs.
    if (FDQuery1->Tag == 1)
        return;
    if (beginUpdate)
        beginUpdate();
    try {
        // Tag 1 marks the connection as busy. Events are processed while waiting, so that a holder
        // on this thread can finish and the window keeps responding.
        while (m_dm.FDConnection1.Tag == 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        FDQuery1->Tag = 1;
        m_dm.FDConnection1.Tag = 1;
        if (FDQuery1->active())
            FDQuery1->refresh();
    } catch (...) {
        // Both marks must be cleared on failure as well: a query left at 1 would turn each later
        // refresh away at the first test, and a connection left at 1 would keep the wait loop
        // turning. endUpdate runs here too, to match the beginUpdate already made.
        FDQuery1->Tag = 0;
        m_dm.FDConnection1.Tag = 0;
        if (endUpdate)
            endUpdate();
        throw;
    }
    FDQuery1->Tag = 0;
    m_dm.FDConnection1.Tag = 0;
    if (endUpdate)
        endUpdate();
}

int ExamControl::OnlineCount() const
{
    return m_server ? m_server->GetOnlineUserCount() : 0;
}
