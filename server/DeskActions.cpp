// What an invigilator does to the desks of the live exam, and what the pages are told of it.
#include "ExamService.h"

#include "RequestFields.h"
#include "SharedConnection.h"
#include "data/Statement.h"
#include "diff/Diff.h"
#include "exam/AttemptComparison.h"
#include "exam/ExamText.h"
#include "SlotSettings.h"
#include "WriteBatcher.h"

#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <algorithm>
#include <cstdio>

namespace examserver {
namespace {

// The actions by the names the console, the tool and 操作记录 use.
struct ActionName {
    // The key is what a request carries. The word is stored in 操作记录 and compared again in
    // restoreDesks, so a word changed here must be changed there too.
    const char* key;
    const char* word;
    bool needsDesk;   // a logged-in, unfinished attempt
    bool toPage;      // the page is told (and confirms)
};
// extend needs no login because the desk is keyed by slot and examinee, so the added time waits
// for them. allowMove and unlock change only server state and queue nothing for the page.
constexpr ActionName kActions[] = {
    {"message", "发送消息", true, true}, {"pause", "暂停", true, true},       {"resume", "继续", true, true},
    {"extend", "延时", false, true},     {"collect", "收卷", true, true},     {"allowMove", "允许换机", false, false},
    {"unlock", "解除锁定", false, false}, {"handled", "已处理", true, true},
};

// The reference returned points into the static table, so it stays valid after the call. A new
// action needs its row in the table, its name in the error text below, and a branch in Act if it
// changes the desk.
const ActionName& actionNamed(const QString& key)
{
    for (const ActionName& a : kActions)
        if (key == QLatin1String(a.key))
            return a;
    throw ApiError(400, "字段 action 只能是 message、pause、resume、extend、collect、allowMove、unlock 或 handled");
}

constexpr int kMaxMessage = 500;
// The error text in Act spells out the range 1 to 120, so the two must change together.
constexpr int kMaxExtendMinutes = 120;
constexpr auto kSpeedRecount = std::chrono::seconds(5); // the live speed is counted again at most this often

struct Target {
    int examineeId = 0;
    QString number;
};

// Only message and extend carry a value, each under its own field name; the other kinds are sent
// as id and kind alone.
json commandJson(const DeskControl::Command& c)
{
    json j{{"id", c.id}, {"kind", c.kind}};
    if (c.kind == "message")
        j["text"] = c.value;
    else if (c.kind == "extend")
        j["minutes"] = c.value;
    return j;
}

} // namespace

// Looks the desk up without creating it: an examinee for whom nothing was done simply has no added
// time. The caller must hold m_mutex, as m_desks is shared.
long long ExamService::limitMsOf(const Session& s)
{
    const auto desk = m_desks.find({s.slotId, s.examineeId});
    return AttemptLimitMs(s.slotMinutes, s.timeFactor, s.extraMinutes, desk == m_desks.end() ? 0 : desk->second.extraMs);
}

// Pending commands are copied into the answer, not taken off, so an answer that gets lost costs
// nothing. Unlike limitMsOf this creates the desk when there is none, so it too needs m_mutex
// held.
json ExamService::deskAnswer(Session& s)
{
    DeskControl& desk = m_desks[{s.slotId, s.examineeId}];
    json commands = json::array();
    for (const DeskControl::Command& c : desk.pending)
        commands.push_back(commandJson(c));
    return {{"commands", std::move(commands)}, {"timing", TimingJson(limitMsOf(s), desk, m_clock())}};
}

// Correct characters per minute of unpaused typing, or -1 when there is nothing to show yet. With
// 120 correct, 90 s since typing began and 30 s paused, 60000 ms are active and the speed is 120.
// Time from an earlier desk is added only while the live text belongs to that resumed attempt;
// otherwise text and time would not match.
int ExamService::netSpeed(const Session& s, Clock::time_point now)
{
    if (s.liveCorrect < 0 || !s.typingSince)
        return -1;
    const auto desk = m_desks.find({s.slotId, s.examineeId});
    const long long paused = desk == m_desks.end() ? 0 : desk->second.PausedMs(now);
    const long long active = std::chrono::duration_cast<std::chrono::milliseconds>(now - *s.typingSince).count() - paused +
                             (!s.resumedAttempt.isEmpty() && s.liveTextAttempt == s.resumedAttempt ? s.resumedElapsedMs : 0);
    // Requiring a full second avoids a division by zero and absurd speeds right after the start.
    return active >= 1000 ? static_cast<int>(s.liveCorrect * 60000LL / active) : -1;
}

// Replays the page's edits on a server-side copy of the text and, now and then, counts its correct
// characters for the live speed. The lock is released between the steps, so the session is looked
// up by token again each time: it may be gone by then.
void ExamService::liveJournal(const std::string& token, const json& events, int seq)
{
    QString text;
    int slotId = -1;
    SessionChange saved;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_sessions.find(token);
        if (it == m_sessions.end())
            return;
        Session& s = it->second;
        s.lastSaved = m_clock();
        // A batch that arrives late must not lower the highest number already stored.
        s.storedSeq = std::max(s.storedSeq, seq);
        saved = changeOf(s, SessionChange::Kind::Session);
        saved.saved = true; // the room shows how long ago each desk's work was saved
        if (s.exam)
            addDesk(saved, s);
    }
    tell(saved);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_sessions.find(token);
        if (it == m_sessions.end())
            return;
        Session& s = it->second;
        if (!s.exam)
            return;
        if (s.liveTextAttempt != s.journalAttempt) { // not the attempt the login went on with: from nothing
            s.liveText.clear();
            s.liveTextAttempt = s.journalAttempt;
            s.liveTextBroken = false;
        }
        // Once an edit did not fit, the copy stays unusable until the login turns to another
        // attempt; liveCorrect keeps its last value.
        if (s.liveTextBroken)
            return;
        for (const json& e : events) {
            if (!e.is_object() || e.value("e", "") != "c")
                continue;
            // An edit removes d characters at position p and inserts s there: p=1, d=2, s="X"
            // turns "abcd" into "aXd".
            const json p = e.value("p", json()), d = e.value("d", json()), ins = e.value("s", json());
            // An edit that reaches past the end of the copy shows that it no longer matches the
            // page's text, so replaying stops instead of counting a wrong text.
            if (!p.is_number_integer() || !d.is_number_integer() || !ins.is_string() || p.get<long long>() < 0 || d.get<long long>() < 0 ||
                p.get<long long>() + d.get<long long>() > s.liveText.size()) {
                s.liveTextBroken = true;
                break;
            }
            s.liveText.replace(p.get<qsizetype>(), d.get<qsizetype>(), QString::fromStdString(ins.get<std::string>()));
        }
        // Edits are applied on every call; only the costly comparison is held back.
        if (s.liveTextBroken || m_clock() - s.liveCorrectAt < kSpeedRecount)
            return;
        // Set before the comparison runs, so that another batch arriving meanwhile does not start
        // a second one.
        s.liveCorrectAt = m_clock();
        text = s.liveText;
        slotId = s.slotId;
    }
    const std::shared_ptr<const SlotInfo> info = cachedSlotInfo(slotId);
    if (!info)
        return;
    // Counted by the scoring's own rule, outside every lock.
    const QString article = exam::WithoutLineBreaks(exam::ArticleForUnit(info->article, info->settings->Unit()));
    // The article has lost its line breaks, so the typed text must lose them too or each would
    // count as a difference.
    text.remove(u'\n');
    TDiff diff;
    // The comparison gets 200 ms; without a result the previous liveCorrect stands.
    const std::optional<exam::AttemptCounts> counts =
        exam::CompareAttempt(diff, article, text, Clock::now() + std::chrono::milliseconds(200));
    if (!counts)
        return;
    std::lock_guard lock(m_mutex);
    if (const auto it = m_sessions.find(token); it != m_sessions.end())
        it->second.liveCorrect = counts->correct;
}

// Rebuilds the desks of a slot from 操作记录 when this process holds none for it. Added time, pauses
// and unconfirmed messages and collections come back; raised hands and allowMove do not.
void ExamService::restoreDesks(int slotId)
{
    if (!Connection())
        return;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [key, desk] : m_desks)
            if (key.first == slotId)
                return; // this process has run the slot: what it holds is newer than any row
    }
    // Rows are read completely first and applied later, so the database connection is released
    // before m_mutex is taken for the desks.
    struct Row {
        int examineeId;
        long long id;
        QString action, value, confirmed;
        QDateTime at;
    };
    std::vector<Row> rows;
    try {
        ExclusiveConnection connection(Connection());
        ensureSchema(Connection());
        // The rows since each examinee's latest result in the slot, and since the latest reset of
        // their results: those of the attempt going on.
        Statement st(Connection(), QStringLiteral("select _ksid, _id, 操作, 值, ifnull(确认时间, ''), 时间 from 操作记录 a where _ccid=? and 时间 > "
                                                  "ifnull((select max(结束时间) from 联网考试 r where r._ccid=a._ccid and r._ksid=a._ksid), '') "
                                                  "and _id > ifnull((select max(_id) from 操作记录 z where z._ccid=a._ccid and z._ksid=a._ksid "
                                                  "and z.操作='重置'), 0) order by _id"));
        // An examinee with neither a result nor a reset has no lower bound, so all their rows in
        // the slot are read. The order by _id matters: the replay below pairs each pause with the
        // row that ended it.
        st.bindAll({slotId});
        while (st.step())
            rows.push_back({st.column(0).toInt(), st.column(1).toLongLong(), st.column(2).toString(), st.column(3).toString(),
                            st.column(4).toString(), QDateTime::fromString(st.column(5).toString(), fields::kTimeFormat)});
    } catch (const std::exception& e) {
        // A failed read is only logged, and the slot goes on without the earlier actions.
        std::fprintf(stderr, "exam server: the invigilators' actions of slot %d cannot be read again: %s\n", slotId, e.what());
        return;
    }
    const auto now = m_clock();
    // The rows hold wall-clock times while pausedSince is on the steady clock. Taking both clocks
    // together lets an open pause be carried from one to the other.
    const QDateTime wallNow = QDateTime::currentDateTime();
    std::lock_guard lock(m_mutex);
    std::map<int, QDateTime> pausedAt; // an open pause's wall time, per examinee
    for (const Row& r : rows) {
        DeskControl& desk = m_desks[{slotId, r.examineeId}];
        if (r.action == QStringLiteral("延时")) {
            desk.extraMs += r.value.toLongLong() * 60000;
        } else if (r.action == QStringLiteral("暂停")) {
            pausedAt[r.examineeId] = r.at;
        } else if (r.action == QStringLiteral("继续") || r.action == QStringLiteral("收卷")) {
            // A pause at 10:00:00 ended at 10:02:30 adds 150000 ms. A wall clock set back in
            // between would give a negative span, which counts as 0.
            if (const auto open = pausedAt.find(r.examineeId); open != pausedAt.end()) {
                desk.pausedMs += std::max<qint64>(0, open->second.msecsTo(r.at));
                pausedAt.erase(open);
            }
        }
        // A message not yet read and a 收卷 not yet carried out go to the page again.
        if (r.confirmed.isEmpty() && r.action == QStringLiteral("发送消息"))
            desk.Queue("message", r.value.toStdString(), r.id);
        else if (r.confirmed.isEmpty() && r.action == QStringLiteral("收卷"))
            desk.Queue("collect", nullptr, r.id);
    }
    // What is left was never ended. A pause begun three minutes ago gets a pausedSince 180000 ms
    // before now, so time during which the server was down counts as paused too.
    for (const auto& [examineeId, at] : pausedAt)
        m_desks[{slotId, examineeId}].pausedSince = now - std::chrono::milliseconds(std::max<qint64>(0, at.msecsTo(wallNow)));
}

void ExamService::confirmAudit(const std::vector<long long>& auditIds)
{
    if (auditIds.empty() || !Connection())
        return;
    // The null check in the update keeps the first confirmation time if the same row is confirmed
    // again.
    m_writes->Run([&](sqlite3* db, StatementCache& statements) {
        Statement& st = statements.get(db, "update 操作记录 set 确认时间=? where _id=? and 确认时间 is null");
        for (const long long id : auditIds) {
            // SQLite needs a statement reset before it can be bound again.
            st.reset();
            st.bindAll({fields::Now(), id});
            st.step();
        }
    });
}

// Validates the request, finds the examinees, changes their desks in memory, then writes one 操作记录
// row for each. Only after that write are the rooms told and a lock lifted, so a failed write
// leaves nothing to announce.
json ExamService::Act(const json& body)
{
    const ActionName& action = actionNamed(fields::Text(body, "action", 16));
    const QString operatorName = fields::Text(body, "operator", 64);
    // Anything but a JSON true, even the string "true", counts as not set.
    const bool all = body.contains("all") && body["all"].is_boolean() && body["all"].get<bool>();
    if (all && std::string(action.key) != "message")
        throw ApiError(400, "只有发送消息可以发给全部考生");
    // value goes to the page and shown to the audit row; both stay empty for actions without a
    // parameter.
    json value;
    QString shown; // 操作记录.值
    if (std::string(action.key) == "message") {
        const QString text = fields::Text(body, "text", kMaxMessage);
        value = text.toStdString();
        shown = text;
    } else if (std::string(action.key) == "extend") {
        const int minutes = fields::Integer(body, "minutes");
        if (minutes < 1 || minutes > kMaxExtendMinutes)
            throw ApiError(400, "字段 minutes 必须是 1 到 120 之间的整数");
        value = minutes;
        shown = QString::number(minutes);
    }
    const int slot = LiveSlot();
    if (slot < 0)
        throw ApiError(409, "当前没有正在进行的考试");

    std::vector<Target> targets;
    if (all) {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, s] : m_sessions)
            if (s.exam && s.slotId == slot && !s.submitted)
                targets.push_back({s.examineeId, s.number});
        if (targets.empty())
            throw ApiError(409, "本场考试没有正在作答的考生");
    } else {
        // The examinee is looked up in the slot's roster, not among the logins, so that extend,
        // allowMove and unlock work for someone who is not logged in.
        const QString number = fields::Text(body, "examineeNumber", 64);
        ExclusiveConnection connection(Connection());
        Statement who(Connection(), QStringLiteral("select k._id, k.考生号 from 考生档案 k join 场次档案 c on c._ksid=k._id "
                                                   "where c._ccid=? and k.考生号=? order by c._id limit 1"));
        who.bindAll({slot, number});
        if (!who.step())
            throw ApiError(404, "该考生不在本场考试的名单中");
        targets.push_back({who.column(0).toInt(), who.column(1).toString()});
    }

    // Applied under the lock (checked and done at once, so two invigilators pausing one desk
    // pause it once), then written; a write that fails takes the action back.
    struct Done {
        Target target;
        QString attemptId;
        // Stays 0 when no command is queued. Real ids start at 1, so 0 matches none of them later.
        long long commandId = 0;
        DeskControl before;
    };
    std::vector<Done> done;
    const std::string kind = action.key;
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_clock();
        for (const Target& t : targets) {
            Session* live = nullptr;
            // A login in another slot does not count as live here.
            if (const auto of = m_tokenOf.find({t.examineeId, true}); of != m_tokenOf.end())
                if (const auto it = m_sessions.find(of->second); it != m_sessions.end() && it->second.slotId == slot)
                    live = &it->second;
            // unlock concerns the login itself, so it is still allowed after the hand-in.
            if (live && live->submitted && kind != "unlock")
                throw ApiError(409, "该考生已交卷");
            if (action.needsDesk && !live)
                throw ApiError(409, "该考生没有登录本场考试");
            DeskControl& desk = m_desks[{slot, t.examineeId}];
            // The desk is copied before anything changes, for the catch block below.
            Done d{t, live ? attemptOf(*live) : QString(), 0, desk};
            if (kind == "pause") {
                if (desk.Paused())
                    throw ApiError(409, "该考生已经暂停");
                desk.Pause(now);
            } else if (kind == "resume") {
                if (!desk.Paused())
                    throw ApiError(409, "该考生没有暂停");
                desk.Resume(now);
            } else if (kind == "extend") {
                desk.extraMs += value.get<long long>() * 60000;
            } else if (kind == "allowMove") {
                desk.allowMove = true;
            } else if (kind == "handled") {
                if (!desk.handSince)
                    throw ApiError(409, "该考生没有举手");
                desk.handSince.reset();
            } else if (kind == "message") {
                desk.handSince.reset(); // a message answers a raised hand
            } else if (kind == "collect") {
                desk.Resume(now); // the pause ends with the attempt
            }
            // The audit row does not exist yet, hence 0; its id is filled in after the write.
            if (action.toPage)
                d.commandId = desk.Queue(kind, value, 0).id;
            done.push_back(std::move(d));
        }
    }
    std::vector<long long> auditIds;
    try {
        m_writes->Run([&](sqlite3* db, StatementCache& statements) {
            ensureSchema(db);
            Statement& insert = statements.get(db, "insert into 操作记录 (时间,操作员,_ccid,_ksid,考生号,尝试号,操作,值) values (?,?,?,?,?,?,?,?)");
            // auditIds[i] must belong to done[i], so the list starts empty with each run of this
            // callback.
            auditIds.clear();
            for (const Done& d : done) {
                insert.reset();
                insert.bindAll({fields::Now(), operatorName, slot, d.target.examineeId, d.target.number, d.attemptId,
                                QString::fromUtf8(action.word), shown});
                insert.step();
                auditIds.push_back(sqlite3_last_insert_rowid(db));
            }
        });
    } catch (...) {
        std::lock_guard lock(m_mutex);
        for (const Done& d : done) {
            DeskControl& desk = m_desks[{slot, d.target.examineeId}];
            // Commands may have been queued or confirmed while the lock was free, so the present
            // list is kept and only this action's command leaves it. If it had id 3, nextId stays
            // 4, since the page may already have seen 3.
            const long long nextId = desk.nextId;
            std::vector<DeskControl::Command> pending = desk.pending;
            std::erase_if(pending, [&](const DeskControl::Command& c) { return c.id == d.commandId; });
            desk = d.before;
            desk.nextId = nextId; // ids are never given twice
            desk.pending = std::move(pending);
        }
        throw;
    }
    json answer = json::array();
    std::vector<SessionChange> changes;
    {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < done.size(); ++i) {
            DeskControl& desk = m_desks[{slot, done[i].target.examineeId}];
            // Confirm returns this id, by which confirmAudit finds the row to mark.
            for (DeskControl::Command& c : desk.pending)
                if (c.id == done[i].commandId)
                    c.auditId = auditIds[i];
            answer.push_back({{"examineeNumber", done[i].target.number.toStdString()}, {"auditId", auditIds[i]}});
            // Changes are collected under the lock but sent after it is released. An examinee
            // without a login has no session to report.
            if (const auto of = m_tokenOf.find({done[i].target.examineeId, true}); of != m_tokenOf.end())
                if (const auto it = m_sessions.find(of->second); it != m_sessions.end()) {
                    SessionChange c = changeOf(it->second, SessionChange::Kind::Session);
                    addDesk(c, it->second);
                    changes.push_back(c);
                }
        }
    }
    // Lifting the lock means clearing the failures counted under the examinee's number; no desk
    // field is involved.
    if (kind == "unlock")
        for (const Done& d : done)
            m_throttle.Clear(d.target.number.toStdString());
    for (const SessionChange& c : changes)
        tell(c);
    return {{"ok", true}, {"actions", answer}};
}

// Adds the desk's state to a change for the room. Without a desk, paused and handRaised keep their
// defaults. It reads m_desks, so the caller holds m_mutex.
void ExamService::addDesk(SessionChange& c, const Session& s)
{
    const auto now = m_clock();
    const auto desk = m_desks.find({s.slotId, s.examineeId});
    if (desk != m_desks.end()) {
        c.paused = desk->second.Paused();
        c.handRaised = desk->second.handSince.has_value();
    }
    c.netSpeed = netSpeed(s, now);
    // True while the page has reported a later batch than the last one stored.
    c.behind = s.pageSeq > s.storedSeq;
    // Personal and added minutes are shown as one sum: 5 of the examinee's own and 600000 ms added
    // give 15.
    c.extraMinutes = s.extraMinutes + static_cast<int>((desk == m_desks.end() ? 0 : desk->second.extraMs) / 60000);
    c.timeFactor = s.timeFactor;
}

} // namespace examserver
