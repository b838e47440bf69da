// The attempt journal: appending batches (ExamService::AppendJournal) and replaying them.
#include "AttemptJournal.h"

#include "ExamService.h"
#include "RequestFields.h"
#include "SharedConnection.h"
#include "WriteBatcher.h"
#include "data/Schema.h"
#include "data/Statement.h"

namespace examserver {
namespace journal {

Events Parse(const std::vector<std::string>& batches)
{
    Events out;
    out.batches = batches.size();
    for (const std::string& batch : batches) {
        const json events = json::parse(batch, nullptr, false);
        if (!events.is_array()) {
            out.broken = true;
            continue;
        }
        for (const json& e : events) {
            if (!e.is_object())
                continue;
            const auto integer = [&](const char* name, long long& into) {
                const auto it = e.find(name);
                if (it == e.end() || !it->is_number_integer())
                    return false;
                into = it->get<long long>();
                return true;
            };
            const auto text = [&](const char* name) {
                const auto it = e.find(name);
                return it != e.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
            };
            Event ev;
            integer("t", ev.t);
            ev.kind = text("e").value_or(std::string());
            ev.via = text("v").value_or(std::string());
            long long trusted = 1;
            integer("u", trusted);
            ev.trusted = trusted != 0;
            const std::optional<std::string> inserted = text("s");
            if (inserted)
                ev.inserted = QString::fromStdString(*inserted);
            const bool placed = integer("p", ev.at) & integer("d", ev.removed);
            if (ev.kind == "c" && (!placed || !inserted))
                out.broken = true;
            out.list.push_back(std::move(ev));
        }
    }
    return out;
}

std::optional<QString> Replay(const Events& events)
{
    if (events.broken)
        return std::nullopt;
    QString text;
    for (const Event& e : events.list) {
        if (e.kind != "c")
            continue;
        if (e.at < 0 || e.removed < 0 || e.at + e.removed > text.size())
            return std::nullopt;
        text.replace(static_cast<qsizetype>(e.at), static_cast<qsizetype>(e.removed), e.inserted);
    }
    return text;
}

QString Verdict(const Events& events, int lastSeq, const QString& typedText)
{
    if (static_cast<int>(events.batches) < lastSeq)
        return QStringLiteral("不全");
    const std::optional<QString> replayed = Replay(events);
    if (!replayed)
        return QStringLiteral("不一致");
    // The page sends its line breaks as CR LF (typing.js forServer); the journal has the area's.
    QString sent = *replayed;
    sent.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    return sent == typedText ? QStringLiteral("一致") : QStringLiteral("不一致");
}

} // namespace journal

namespace {

const char* const kLastSeqSql = "select max(批号) from 答题日志 where 模式=? and _ccid=? and _ksid=? and 尝试号=?";

} // namespace

std::vector<std::string> ExamService::journalBatches(sqlite3* db, StatementCache& statements, const QString& mode, int slotId,
                                                     int examineeId, const QString& attemptId, int upTo)
{
    ensureSchema(db);
    Statement& read = statements.get(db, "select 批号, 事件 from 答题日志 where 模式=? and _ccid=? and _ksid=? and 尝试号=? "
                                         "and 批号<=? order by 批号");
    read.bindAll({mode, slotId, examineeId, attemptId, upTo});
    std::vector<std::string> batches;
    while (read.step()) {
        if (read.column(0).toInt() != static_cast<int>(batches.size()) + 1)
            break; // a hole: what follows it does not count
        batches.push_back(read.column(1).toString().toStdString());
    }
    return batches;
}

std::optional<json> ExamService::resumable(sqlite3* db, int slotId, int examineeId)
{
    ensureSchema(db);
    // The newest journalled attempt of the examinee in the slot that has no result yet.
    Statement newest(db, QStringLiteral("select 尝试号, max(批号), max(收到时间), min(收到时间) from 答题日志 j where 模式='exam' and _ccid=? and _ksid=? "
                                        "and not exists (select 1 from 联网考试尝试 a where a._ccid=j._ccid and a._ksid=j._ksid and a.尝试号=j.尝试号) "
                                        "group by 尝试号 order by max(收到时间) desc, max(批号) desc limit 1"));
    newest.bindAll({slotId, examineeId});
    if (!newest.step())
        return std::nullopt;
    const QString attemptId = newest.column(0).toString();
    const int held = newest.column(1).toInt();
    const QDateTime lastReceived = QDateTime::fromString(newest.column(2).toString(), fields::kTimeFormat);
    const QDateTime firstReceived = QDateTime::fromString(newest.column(3).toString(), fields::kTimeFormat);
    StatementCache once;
    const journal::Events events = journal::Parse(journalBatches(db, once, QStringLiteral("exam"), slotId, examineeId, attemptId, held));
    const std::optional<QString> text = journal::Replay(events);
    if (!text || static_cast<int>(events.batches) != held)
        return std::nullopt; // a journal that does not replay is evidence, not a text to go on from
    long long lastEvent = 0;
    for (const journal::Event& e : events.list)
        lastEvent = std::max(lastEvent, e.t);
    // The time between the last event the server had and this login is not counted against the
    // examinee, up to the bound: a desk that died took that time, not the examinee.
    const long long gap = lastReceived.isValid() ? std::max<qint64>(0, lastReceived.msecsTo(QDateTime::currentDateTime())) : 0;
    bool unbounded = false; // the invigilator's 允许换机: the whole wait, once
    {
        std::lock_guard lock(m_mutex);
        if (const auto desk = m_desks.find({slotId, examineeId}); desk != m_desks.end() && desk->second.allowMove) {
            unbounded = true;
            desk->second.allowMove = false;
        }
    }
    const long long credit = unbounded ? gap : std::min<long long>(gap, m_resumeCreditMs.load());
    // The events' times are the page's; the span the server saw the batches arrive in is its
    // own, and the attempt took at least that.
    const long long seen = firstReceived.isValid() && lastReceived.isValid() ? firstReceived.msecsTo(lastReceived) : 0;
    return json{{"attemptId", attemptId.toStdString()}, {"text", text->toStdString()}, {"seq", held},
                {"elapsedMs", std::max(lastEvent, seen) + gap - credit}, {"creditMs", credit}};
}

json ExamService::AppendJournal(const json& body)
{
    const QString attemptId = fields::AttemptIdOf(body);
    if (attemptId.isEmpty())
        throw ApiError(400, "缺少字段 attemptId");
    const int seq = fields::Integer(body, "seq");
    if (seq < 1 || seq > journal::kMaxSeq)
        throw ApiError(400, "字段 seq 必须是 1 到 1000000 之间的整数");
    const json& events = fields::Field(body, "events");
    if (!events.is_array())
        throw ApiError(400, "字段 events 必须是数组");
    const std::string batch = events.dump();
    if (events.size() > static_cast<size_t>(journal::kMaxBatchEvents) || batch.size() > journal::kMaxBatchBytes)
        throw ApiError(413, "一批输入记录过大");
    Session session;
    {
        // One login journals one attempt: a batch of another (another tab's, a forged one) is refused.
        std::lock_guard lock(m_mutex);
        Session& s = sessionFor(body);
        session = s;
        if (s.journalAttempt.isEmpty())
            s.journalAttempt = attemptId;
        else if (s.journalAttempt != attemptId)
            throw ApiError(409, "本次登录的输入记录属于另一次作答", "otherAttempt");
        if (s.exam && s.submitted)
            throw ApiError(409, "本次考试已交卷，不再接收输入记录", "handedIn");
    }
    const QString mode = session.exam ? QStringLiteral("exam") : QStringLiteral("practice");
    const int slot = session.exam ? session.slotId : 0;
    int stored = 0;
    int expected = 0;
    bool inserted = false; // new, not a batch sent again

    m_writes->Run([&](sqlite3* db, StatementCache& statements) {
        ensureSchema(db);
        if (session.exam) {
            // An attempt whose result is stored (from any login) takes nothing more.
            Statement& handedIn = statements.get(db, "select 1 from 联网考试尝试 where _ccid=? and _ksid=? and 尝试号=?");
            handedIn.bindAll({slot, session.examineeId, attemptId});
            if (handedIn.step())
                throw ApiError(409, "本次考试已交卷，不再接收输入记录", "handedIn");
        }
        Statement& last = statements.get(db, kLastSeqSql);
        last.bindAll({mode, slot, session.examineeId, attemptId});
        const int held = last.step() ? last.column(0).toInt() : 0;
        if (seq <= held) { // sent again (its answer was lost): stored once, if it is the same batch
            Statement& same = statements.get(db, "select 事件 from 答题日志 where 模式=? and _ccid=? and _ksid=? and 尝试号=? and 批号=?");
            same.bindAll({mode, slot, session.examineeId, attemptId, seq});
            if (same.step() && same.column(0).toString().toStdString() != batch)
                throw ApiError(409, "该批输入记录与已保存的不同", "conflict");
            stored = held;
            return;
        }
        if (seq > held + 1) {
            expected = held + 1;
            return;
        }
        Statement& insert = statements.get(db, "insert into 答题日志 (模式,_ccid,_ksid,尝试号,批号,事件,收到时间) values (?,?,?,?,?,?,?)");
        insert.bindAll({mode, slot, session.examineeId, attemptId, seq, QString::fromStdString(batch), fields::Now()});
        insert.step();
        stored = seq;
        inserted = true;
    });
    if (m_afterJournalCommit)
        m_afterJournalCommit();
    if (inserted)
        liveJournal(body["token"].get<std::string>(), events, seq);
    if (expected)
        throw ApiError(409, "输入记录缺少前面的批次", "gap", {{"expected", expected}});
    return {{"stored", stored}};
}

} // namespace examserver
