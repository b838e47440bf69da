// The exam service's results: scoring, attempts and their storage, practice.
#include "ExamService.h"

#include "AttemptJournal.h"
#include "AttemptTimes.h"
#include "JournalFlags.h"
#include "RequestFields.h"
#include "Scoring.h"
#include "SharedConnection.h"
#include "SlotSettings.h"
#include "WriteBatcher.h"
#include "data/Schema.h"
#include "data/Statement.h"

#include <QDateTime>
#include <cstdio>
#include <optional>
#include <sqlcipher/sqlite3.h>

namespace examserver {
namespace {

Score scored(const QString& article, const QString& typed, int seconds, int formula, int minimumCorrect)
{
    const auto s = ScoreAttempt(article, typed, seconds, formula, minimumCorrect, Clock::now() + ExamService::kScoringTime);
    if (!s)
        throw ApiError(422, "输入文本与文章相差太大，无法在限定时间内评分");
    return *s;
}

const char* const kStoredResultSql =
    "select 总字数,所用时间,未完成字数,正确字数,错误字数,多打数,少打数,正确率,正确速度,分数,分数公式,_id from 联网考试 where _id=?";

json scoreJson(const Score& s)
{
    return {{"总字数", s.total},   {"所用时间", s.seconds}, {"未完成字数", s.unfinished}, {"正确字数", s.correct},
            {"错误字数", s.wrong}, {"多打数", s.extra},     {"少打数", s.missing},        {"正确率", s.accuracy},
            {"正确速度", s.speed}};
}

} // namespace

void ExamService::ensureSchema(sqlite3* db)
{
    if (m_migratedDb.load() == db)
        return;
    // A connection the console did not open (a test host) may be on a folder of an earlier version.
    schema::migrate(db);
    m_migratedDb.store(db);
}

void ExamService::markSubmitted(const std::string& token, const QString& attemptId)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_sessions.find(token); it != m_sessions.end()) {
        it->second.submitted = true;
        it->second.submittedAttempt = attemptId;
        it->second.state = QStringLiteral("已交卷");
    }
}

std::optional<json> ExamService::storedAttempt(sqlite3* db, StatementCache& statements, int slotId, int examineeId, const QString& attemptId)
{
    ensureSchema(db);
    Statement& find = statements.get(db, "select 联网考试_id from 联网考试尝试 where _ccid=? and _ksid=? and 尝试号=?");
    find.bindAll({slotId, examineeId, attemptId});
    if (!find.step())
        return std::nullopt;
    Statement& row = statements.get(db, kStoredResultSql);
    row.bindAll({find.column(0)});
    if (!row.step())
        return std::nullopt;
    Score stored;
    stored.total = row.column(0).toInt();
    stored.seconds = row.column(1).toInt();
    stored.unfinished = row.column(2).toInt();
    stored.correct = row.column(3).toInt();
    stored.wrong = row.column(4).toInt();
    stored.extra = row.column(5).toInt();
    stored.missing = row.column(6).toInt();
    stored.accuracy = row.column(7).toDouble();
    stored.speed = row.column(8).toDouble();
    json reply = scoreJson(stored);
    reply["分数"] = row.column(9).toDouble();
    reply["分数公式"] = row.column(10).toString().toStdString();
    reply["resultId"] = row.column(11).toLongLong();
    reply["repeated"] = true;
    return reply;
}

json ExamService::SubmitExam(const json& body)
{
    const QDateTime receipt = QDateTime::currentDateTime();
    Session session;
    std::string token;
    {
        std::lock_guard lock(m_mutex);
        Session& s = sessionFor(body);
        if (!s.exam)
            throw ApiError(403, "练习会话不能提交考试成绩");
        token = body["token"].get<std::string>();
        session = s;
    }
    if (fields::Integer(body, "slotId") != session.slotId)
        throw ApiError(409, "会话不属于该考试场次");
    const QDateTime clientStart = fields::TimeField(body, "startTime"), clientEnd = fields::TimeField(body, "endTime");
    const QString typed = fields::Text(body, "typedText", kMaxTextLength, true);
    const QString attemptId = fields::AttemptIdOf(body);
    const auto left = body.find("leftWindow");
    if (left != body.end() && (!left->is_number_integer() || left->get<long long>() < 0 || left->get<long long>() > kMaxLeftWindow))
        throw ApiError(400, "字段 leftWindow 必须是 0 到 100000 之间的整数");
    // The page's own count is the newer one; a heartbeat's count is the floor (the hand-in may
    // come from a page that lost its storage).
    const int leftWindow = std::max(session.leftWindow, left != body.end() ? left->get<int>() : 0);
    const int wrongPasswords = std::max(session.wrongPasswords, m_throttle.FailuresOf(session.number.toStdString(), m_clock()));

    // Read what the scoring needs, then score without holding the connection. Skipping the
    // connection when the slot is cached, and looking for an earlier answer to the attempt here
    // only when this login has sent its result already, saves every result a wait behind the
    // commit of the batch being written; a repeated attempt from a new login is still found, in
    // the write's own transaction below.
    std::shared_ptr<const SlotInfo> info = cachedSlotInfo(session.slotId);
    std::optional<json> stored;
    if (!info || (session.submitted && !attemptId.isEmpty())) {
        ExclusiveConnection reading(Connection());
        info = slotInfo(Connection(), session.slotId);
        StatementCache once;
        if (session.submitted && !attemptId.isEmpty())
            stored = storedAttempt(Connection(), once, session.slotId, session.examineeId, attemptId);
    }
    if (stored) { // a resubmission: answered with what was stored, nothing counted again
        markSubmitted(token, attemptId); // the login has its result: logging out does not make it "已退出"
        writeState(session.rosterId, QStringLiteral("已交卷"));
        return *stored;
    }
    // The login's own attempt, sent again after a reset took its result away, is stored afresh
    // (the text was never acknowledged); any other second result of a login is refused.
    const auto resentAfterReset = [&](const Session& s) { return !attemptId.isEmpty() && attemptId == s.submittedAttempt; };
    if (session.submitted && !resentAfterReset(session))
        throw ApiError(409, "本次登录的成绩已经提交");
    const SlotSettings* settings = info->settings.get();
    const QString article = exam::ArticleForUnit(info->article, settings->Unit());
    fields::CheckTypedLength(article, typed);
    // The journal the page says it sent (batches 1 … journalSeq) against the text: kept with the
    // result as a flag, never a reason to refuse it. No journalSeq: a page without a journal.
    QVariant journalCheck, journalFlags;
    if (const auto seq = body.find("journalSeq"); seq != body.end()) {
        if (!seq->is_number_integer() || seq->get<long long>() < 0 || seq->get<long long>() > journal::kMaxSeq)
            throw ApiError(400, "字段 journalSeq 必须是 0 到 1000000 之间的整数");
        const int lastSeq = seq->get<int>();
        std::vector<std::string> batches;
        if (lastSeq > 0 && !attemptId.isEmpty()) {
            ExclusiveConnection reading(Connection());
            StatementCache once;
            batches = journalBatches(Connection(), once, QStringLiteral("exam"), session.slotId, session.examineeId, attemptId, lastSeq);
        }
        const journal::Events events = journal::Parse(batches); // read once for the check and the hints
        journalCheck = journal::Verdict(events, attemptId.isEmpty() ? lastSeq + 1 : lastSeq, typed);
        const QString hints = journal::FlagsText(journal::Flags(events, journalCheck.toString()));
        if (!hints.isEmpty())
            journalFlags = hints;
    }
    // An attempt begun at another desk started before this login, by the time it had taken then.
    const qint64 before = !attemptId.isEmpty() && attemptId == session.resumedAttempt ? session.resumedElapsedMs / 1000 : 0;
    // Paused by the invigilator: neither clock counts that (a pause going on ends with the result).
    long long pausedMs = 0;
    QVariant adjustments;
    {
        std::lock_guard lock(m_mutex);
        const auto desk = m_desks.find({session.slotId, session.examineeId});
        pausedMs = desk == m_desks.end() ? 0 : desk->second.PausedMs(m_clock());
        const QString told = TimeAdjustments(session.timeFactor, session.extraMinutes, desk == m_desks.end() ? 0 : desk->second.extraMs, pausedMs);
        if (!told.isEmpty())
            adjustments = told;
    }
    const AttemptTimes times =
        BoundedTimes(clientStart, clientEnd, session.loggedInWall.addSecs(-before), receipt,
                     before + std::chrono::duration_cast<std::chrono::seconds>(m_clock() - session.typingSince.value_or(session.loggedIn)).count(),
                     pausedMs / 1000);
    const int formula = std::clamp(settings->Integer(QStringLiteral("分数公式")), 0, kFormulaCount - 1);
    const Score s = scored(article, typed, times.seconds, formula, settings->Integer(QStringLiteral("最少字数")));
    {
        // Marked first: a second submission of the same login is refused even while this one writes.
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(token);
        if (it == m_sessions.end()) // replaced by a newer login meanwhile (or gone): nothing stored
            refuseUnknown(token);
        if (it->second.submitted && !resentAfterReset(it->second))
            throw ApiError(409, "本次登录的成绩已经提交");
        it->second.submitted = true;
    }
    try {
        qint64 id = 0;
        std::optional<json> repeated;
        const bool keepText = settings->Boolean(QStringLiteral("上传考生测试文本"));
        const int allowed = settings->Integer(QStringLiteral("考试次数"));
        const QString& format = fields::kTimeFormat;
        m_writes->Run([&](sqlite3* db, StatementCache& statements) {
            ensureSchema(db);
            // Checked and counted in the transaction that stores the result: concurrent logins
            // and submissions of one examinee never pass the slot's limit, nor store one attempt twice.
            if (!attemptId.isEmpty() && (repeated = storedAttempt(db, statements, session.slotId, session.examineeId, attemptId))) {
                Statement& state = statements.get(db, "update 场次档案 set 状态=? where _id=?");
                state.bindAll({QStringLiteral("已交卷"), session.rosterId});
                state.step();
                return;
            }
            Statement& used = statements.get(db, "select 考试次数 from 场次档案 where _id=?");
            used.bindAll({session.rosterId});
            if (used.step() && used.column(0).toInt() >= allowed)
                throw ApiError(403, "本场考试的考试次数已用完");
            Statement& insert = statements.get(db, "insert into 联网考试 (_ccid,_ksid,开始时间,结束时间,总字数,所用时间,未完成字数,正确字数,错误字数,"
                                                   "正确率,正确速度,分数,分数公式,多打数,少打数,输入文本,离开次数,密码错误次数,日志核对,标记,时间调整) "
                                                   "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            insert.bindAll({session.slotId, session.examineeId, times.start.toString(format), times.end.toString(format), s.total,
                            s.seconds, s.unfinished, s.correct, s.wrong, s.accuracy, s.speed, s.score, FormulaName(formula), s.extra,
                            s.missing, keepText ? QVariant(typed) : QVariant(), leftWindow, wrongPasswords, journalCheck, journalFlags, adjustments});
            insert.step();
            id = sqlite3_last_insert_rowid(db);
            // The outbox: each stored result named in its own transaction, for a later copy.
            Statement& outbox = statements.get(db, "insert into 变更记录 (种类,_ccid,_ksid,结果_id) values ('联网考试',?,?,?)");
            outbox.bindAll({session.slotId, session.examineeId, id});
            outbox.step();
            if (!attemptId.isEmpty()) {
                // Replacing: a row left by a reset made before resets removed them names no result.
                Statement& attempt = statements.get(db, "insert or replace into 联网考试尝试 (_ccid,_ksid,尝试号,联网考试_id) values (?,?,?,?)");
                attempt.bindAll({session.slotId, session.examineeId, attemptId, id});
                attempt.step();
            }
            Statement& roster = statements.get(db, "update 场次档案 set 考试次数=考试次数+1, 状态=? where _id=?");
            roster.bindAll({QStringLiteral("已交卷"), session.rosterId});
            roster.step();
        });
        if (m_afterCommit)
            m_afterCommit();
        markSubmitted(token, attemptId);
        std::vector<long long> collected; // a 收卷 the stored result carried out
        {
            std::lock_guard lock(m_mutex);
            if (const auto desk = m_desks.find({session.slotId, session.examineeId}); desk != m_desks.end()) {
                for (const DeskControl::Command& c : desk->second.pending)
                    if (c.kind == "collect")
                        collected.push_back(c.auditId);
                m_desks.erase(desk); // what was done to this attempt ends with it
            }
        }
        confirmAudit(collected);
        SessionChange stored = changeOf(session, SessionChange::Kind::Result);
        stored.resultId = repeated ? 0 : id;
        stored.state = QStringLiteral("已交卷");
        stored.submitted = true;
        stored.leftWindow = leftWindow;
        stored.wrongPasswords = wrongPasswords;
        tell(stored);
        if (repeated)
            return *repeated;
        json reply = scoreJson(s);
        reply["resultId"] = id;
        reply["分数"] = s.score;
        reply["分数公式"] = FormulaName(formula).toStdString();
        return reply;
    } catch (...) {
        std::lock_guard lock(m_mutex);
        if (auto it = m_sessions.find(token); it != m_sessions.end())
            it->second.submitted = false; // nothing was stored: the client may send it again
        throw;
    }
}

json ExamService::PracticeArticle(const json& body)
{
    {
        std::lock_guard lock(m_mutex);
        if (sessionFor(body).exam)
            throw ApiError(403, "考试会话不能取练习文章");
    }
    QString text;
    try {
        text = m_practiceArticles.Draw();
    } catch (const PracticeArticles::Unreadable& e) {
        std::fprintf(stderr, "exam server: the word library cannot be read: %s\n", e.what());
        throw ApiError(503, "词库暂时无法读取，不能生成练习文章，请稍后再试");
    }
    {
        // Kept with the login: its result is scored against what was handed out, not against
        // whatever article the client sends back.
        std::lock_guard lock(m_mutex);
        sessionFor(body).practiceArticle = text;
    }
    return {{"title", "练习文章"}, {"text", text.toStdString()}};
}

json ExamService::SubmitPractice(const json& body)
{
    const QDateTime receipt = QDateTime::currentDateTime();
    Session session;
    {
        std::lock_guard lock(m_mutex);
        session = sessionFor(body);
    }
    if (session.exam)
        throw ApiError(403, "考试会话不能提交练习成绩");
    const QDateTime clientStart = fields::TimeField(body, "startTime"), clientEnd = fields::TimeField(body, "endTime");
    // A client that drew no article from the server practises on its own text (that is all it
    // can be scored against); one that did is scored against the drawn one.
    const QString sent = fields::Text(body, "articleText", kMaxTextLength);
    const QString article = session.practiceArticle.isEmpty() ? sent : session.practiceArticle;
    const QString typed = fields::Text(body, "typedText", kMaxTextLength, true);
    fields::CheckTypedLength(article, typed);
    const AttemptTimes times = BoundedTimes(clientStart, clientEnd, session.loggedInWall, receipt, 0);
    const QString& format = fields::kTimeFormat;
    const Score s = scored(article, typed, times.seconds, 0, 0);
    const QString attemptId = fields::AttemptIdOf(body); // names the practice's journal, for its replay
    qint64 id = 0;
    m_writes->Run([&](sqlite3* db, StatementCache& statements) {
        ensureSchema(db);
        Statement& insert = statements.get(db, "insert into 联网练习 (_ksid,开始时间,结束时间,总字数,所用时间,未完成字数,正确字数,错误字数,"
                                               "正确率,正确速度,尝试号) values (?,?,?,?,?,?,?,?,?,?,?)");
        insert.bindAll({session.examineeId, times.start.toString(format), times.end.toString(format), s.total, s.seconds, s.unfinished,
                        s.correct, s.wrong, s.accuracy, s.speed, attemptId.isEmpty() ? QVariant() : QVariant(attemptId)});
        insert.step();
        id = sqlite3_last_insert_rowid(db);
        Statement& outbox = statements.get(db, "insert into 变更记录 (种类,_ccid,_ksid,结果_id) values ('联网练习',NULL,?,?)");
        outbox.bindAll({session.examineeId, id});
        outbox.step();
    });
    json reply = scoreJson(s);
    reply["resultId"] = id;
    return reply;
}

} // namespace examserver
