#include "ExamService.h"

#include "Scoring.h"
#include "SharedConnection.h"
#include "SlotSettings.h"
#include "WriteBatcher.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "util/CodePage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <optional>
#include <openssl/crypto.h>
#include <sqlcipher/sqlite3.h>
#include <openssl/rand.h>

namespace examserver {
namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString now()
{
    return QDateTime::currentDateTime().toString(kTimeFormat);
}

const json& field(const json& body, const char* name)
{
    if (!body.is_object())
        throw ApiError(400, "请求体必须是 JSON 对象");
    const auto it = body.find(name);
    if (it == body.end() || it->is_null())
        throw ApiError(400, std::string("缺少字段 ") + name);
    return *it;
}

QString text(const json& body, const char* name, int maxLength, bool allowEmpty = false)
{
    const json& v = field(body, name);
    if (!v.is_string())
        throw ApiError(400, std::string("字段 ") + name + " 必须是文本");
    const QString s = QString::fromStdString(v.get<std::string>());
    if (s.size() > maxLength)
        throw ApiError(400, std::string("字段 ") + name + " 过长");
    if (!allowEmpty && s.isEmpty())
        throw ApiError(400, std::string("字段 ") + name + " 不能为空");
    return s;
}

int integer(const json& body, const char* name)
{
    const json& v = field(body, name);
    if (!v.is_number_integer())
        throw ApiError(400, std::string("字段 ") + name + " 必须是整数");
    const auto n = v.get<long long>();
    if (n < INT_MIN || n > INT_MAX)
        throw ApiError(400, std::string("字段 ") + name + " 超出范围");
    return static_cast<int>(n);
}

QDateTime timeField(const json& body, const char* name)
{
    const QString s = text(body, name, 19);
    const QDateTime t = QDateTime::fromString(s, kTimeFormat);
    if (!t.isValid() || t.toString(kTimeFormat) != s)
        throw ApiError(400, std::string("字段 ") + name + " 必须是 YYYY-MM-DD hh:mm:ss 格式的时间");
    return t;
}

struct AttemptTimes {
    QDateTime start;
    QDateTime end;
    int seconds = 0;
};

// The client's start and end, bounded by the server's own clock: the start not before the login,
// the end not after the receipt, each with kClockTolerance for clocks that differ. What falls
// outside is clamped, not refused; an end before the start is refused. The duration is the
// longer of the bounded one and the one the server measured (measuredSeconds).
AttemptTimes boundedTimes(const QDateTime& start, const QDateTime& end, const QDateTime& login, const QDateTime& receipt,
                          qint64 measuredSeconds)
{
    if (start.secsTo(end) < 0)
        throw ApiError(400, "结束时间早于开始时间");
    const qint64 tolerance = ExamService::kClockTolerance.count();
    AttemptTimes t{start, end, 0};
    if (t.start < login.addSecs(-tolerance) || t.start > receipt.addSecs(tolerance))
        t.start = std::clamp(t.start, login, receipt);
    if (t.end < t.start || t.end > receipt.addSecs(tolerance))
        t.end = std::clamp(t.end, t.start, std::max(t.start, receipt));
    // The duration is the server's to measure: a client's shorter one (a changed client, a
    // clock set back) would raise the speed; so would cutting a long one to the slot's limit
    // while every typed character counts. The tolerance above is for the times alone.
    t.seconds = static_cast<int>(std::max(t.start.secsTo(t.end), measuredSeconds));
    return t;
}

// An attempt id chosen by the client, kept with its result so that a resubmission (after a
// lost answer or a restart of the console) is recognised; empty when the client sends none.
QString attemptIdOf(const json& body)
{
    const auto it = body.find("attemptId");
    if (it == body.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw ApiError(400, "字段 attemptId 必须是文本");
    const QString id = QString::fromStdString(it->get<std::string>());
    if (id.isEmpty() || id.size() > ExamService::kMaxAttemptIdLength)
        throw ApiError(400, "字段 attemptId 的长度必须在 1 到 64 之间");
    for (const QChar c : id)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_')))
            throw ApiError(400, "字段 attemptId 只能含字母、数字、- 和 _");
    return id;
}

// Refuses a typed text far longer than its article before any work is spent on it.
void checkTypedLength(const QString& article, const QString& typed)
{
    if (typed.size() > ExamService::kTypedFactor * article.size() + ExamService::kTypedMargin)
        throw ApiError(413, "输入文本远长于文章，不予评分");
}

Score scored(const QString& article, const QString& typed, int seconds, int formula, int minimumCorrect)
{
    const auto s = ScoreAttempt(article, typed, seconds, formula, minimumCorrect, Clock::now() + ExamService::kScoringTime);
    if (!s)
        throw ApiError(422, "输入文本与文章相差太大，无法在限定时间内评分");
    return *s;
}

bool sameSecret(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), static_cast<size_t>(x.size())) == 0;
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

ExamService::ExamService(std::function<Clock::time_point()> clock)
    : m_clock(std::move(clock)), m_writes(std::make_unique<WriteBatcher>([this] { return Connection(); }))
{
}

ExamService::~ExamService() = default;

void ExamService::SetTestSession(int slotId)
{
    {
        // A new exam reads its slot afresh (the console may have edited it in between).
        std::lock_guard lock(m_slotMutex);
        m_slots.clear();
    }
    m_liveSlot.store(slotId);
}

std::shared_ptr<const ExamService::SlotInfo> ExamService::slotInfo(sqlite3* db, int slotId)
{
    {
        std::lock_guard lock(m_slotMutex);
        if (const auto it = m_slots.find(slotId); it != m_slots.end())
            return it->second;
    }
    auto info = std::make_shared<SlotInfo>();
    info->settings = std::make_shared<const SlotSettings>(SlotSettings::Read(db, slotId));
    Statement names(db, QStringLiteral("select 场次名称 from 考试场次 where _id=?"));
    names.bindAll({slotId});
    if (names.step())
        info->name = names.column(0).toString();
    Statement article(db, QStringLiteral("select 文章名称, 考试文章 from 考试文章 where _ccid=? order by _id"));
    article.bindAll({slotId});
    if (article.step()) {
        info->articleTitle = article.column(0).toString();
        info->article = article.column(1).toString();
    }
    std::lock_guard lock(m_slotMutex);
    return m_slots.emplace(slotId, std::move(info)).first->second;
}

std::string ExamService::newToken() const
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw ApiError(500, "无法生成会话令牌");
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

ExamService::Session& ExamService::sessionFor(const json& body)
{
    const json& v = field(body, "token");
    if (!v.is_string())
        throw ApiError(400, "字段 token 必须是文本");
    const auto it = m_sessions.find(v.get<std::string>());
    if (it == m_sessions.end())
        throw ApiError(401, "会话无效或已过期，请重新登录");
    if (m_clock() - it->second.lastSeen > kSessionLifetime) {
        m_sessions.erase(it);
        throw ApiError(401, "会话无效或已过期，请重新登录");
    }
    return it->second;
}

void ExamService::writeState(int rosterId, const QString& state)
{
    m_writes->Run([&](sqlite3* db) {
        Statement st(db, QStringLiteral("update 场次档案 set 状态=? where _id=?"));
        st.bindAll({state, rosterId});
        st.step();
    });
}

json ExamService::Login(const json& body, const std::string& peer)
{
    const QString number = text(body, "examineeNumber", 64);
    const QString password = text(body, "password", 128, true);
    const QString computer = text(body, "computerName", 128, true);
    const QString mode = text(body, "mode", 16);
    if (mode != QLatin1String("exam") && mode != QLatin1String("practice"))
        throw ApiError(400, "字段 mode 只能是 exam 或 practice");
    if (Maintenance() != 0)
        throw ApiError(503, "服务器维护中，暂不接受登录");
    const QString attemptId = attemptIdOf(body);
    if (const auto wait = m_throttle.Wait(number.toStdString(), peer, m_clock()))
        throw ApiError(429, "密码错误次数过多，请 " + std::to_string(*wait) + " 秒后再试");

    Session session;
    session.exam = mode == QLatin1String("exam");
    session.computerName = computer;
    json reply;
    {
        ExclusiveConnection connection(Connection());
        sqlite3* db = Connection();
        Statement who(db, QStringLiteral("select _id, 考生号, 姓名, 密码 from 考生档案 where 考生号=? order by _id"));
        who.bindAll({number});
        bool found = false;
        while (!found && who.step()) {
            if (sameSecret(who.column(3).toString(), password)) {
                session.examineeId = who.column(0).toInt();
                session.number = who.column(1).toString();
                session.name = who.column(2).toString();
                found = true;
            }
        }
        if (!found) {
            m_throttle.Failed(number.toStdString(), peer, m_clock());
            throw ApiError(401, "考生号或密码错误");
        }
        m_throttle.Succeeded(number.toStdString(), peer);
        reply["examinee"] = {{"id", session.examineeId},
                             {"number", session.number.toStdString()},
                             {"name", session.name.toStdString()}};
        if (session.exam) {
            const int slot = LiveSlot();
            if (slot < 0)
                throw ApiError(403, "当前没有正在进行的考试");
            Statement roster(db, QStringLiteral("select _id, 考试次数 from 场次档案 where _ccid=? and _ksid=? order by _id"));
            roster.bindAll({slot, session.examineeId});
            if (!roster.step())
                throw ApiError(403, "该考生不在本场考试的名单中");
            session.rosterId = roster.column(0).toInt();
            const int used = roster.column(1).toInt();
            const std::shared_ptr<const SlotInfo> info = slotInfo(db, slot);
            const SlotSettings& settings = *info->settings;
            // Used up, unless the client comes back for the stored result of one of its attempts.
            if (used >= settings.Integer(QStringLiteral("考试次数")) &&
                (attemptId.isEmpty() || !storedAttempt(db, slot, session.examineeId, attemptId)))
                throw ApiError(403, "本场考试的考试次数已用完");
            const QString& slotName = info->name;
            const QString& title = info->articleTitle;
            const QString& content = info->article;
            session.slotId = slot;
            session.state = QStringLiteral("已登录");
            reply["slot"] = {{"id", slot}, {"name", slotName.toStdString()}, {"attemptsUsed", used}};
            reply["article"] = {
                {"title", title.toStdString()},
                {"text", ArticleForUnit(content, settings.Unit()).toStdString()}};
            reply["settings"] = settings.ToJson();
        }
    }
    if (session.exam) {
        m_writes->Run([&](sqlite3* db) {
            Statement mark(db, QStringLiteral("update 场次档案 set 状态=?, 计算机名=?, 登陆时间=? where _id=?"));
            mark.bindAll({QStringLiteral("已登录"), computer, now(), session.rosterId});
            mark.step();
        });
    }
    session.lastSeen = session.loggedIn = m_clock();
    session.loggedInWall = QDateTime::currentDateTime();
    const std::string token = newToken();
    {
        std::lock_guard lock(m_mutex);
        m_sessions[token] = session;
    }
    reply["token"] = token;
    reply["mode"] = mode.toStdString();
    return reply;
}

json ExamService::Heartbeat(const json& body)
{
    int rosterId = 0;
    QString newState;
    {
        const auto typing = body.find("typing");
        if (typing != body.end() && !typing->is_boolean())
            throw ApiError(400, "字段 typing 必须是 true 或 false"); // a refused beat keeps nobody online
        const auto typed = body.find("typedCount");
        if (typed != body.end() && (!typed->is_number_integer() || typed->get<long long>() < 0 || typed->get<long long>() > kMaxTextLength))
            throw ApiError(400, "字段 typedCount 必须是 0 到 200000 之间的整数");
        const auto left = body.find("leftWindow");
        if (left != body.end() && (!left->is_number_integer() || left->get<long long>() < 0 || left->get<long long>() > kMaxLeftWindow))
            throw ApiError(400, "字段 leftWindow 必须是 0 到 100000 之间的整数");
        std::lock_guard lock(m_mutex);
        Session& s = sessionFor(body);
        s.lastSeen = m_clock();
        if (typed != body.end())
            s.typedCount = typed->get<int>();
        if (left != body.end())
            s.leftWindow = left->get<int>();
        const bool examTyping = s.exam && !s.submitted && typing != body.end() && typing->get<bool>();
        if (examTyping && !s.typingSince)
            s.typingSince = s.lastSeen; // where the server's measure of the duration starts
        if (examTyping && s.state != QStringLiteral("考试中")) {
            s.state = QStringLiteral("考试中");
            rosterId = s.rosterId;
            newState = s.state;
        }
    }
    if (rosterId)
        writeState(rosterId, newState);
    return {{"ok", true}, {"liveSlot", LiveSlot()}};
}

void ExamService::ensureAttemptTable(sqlite3* db)
{
    if (m_attemptTableOn.load() == db)
        return;
    // A connection the console did not open (a test host) may be on a folder made before the
    // table was in the schema.
    schema::addMissingTables(db);
    m_attemptTableOn.store(db);
}

void ExamService::markSubmitted(const std::string& token)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_sessions.find(token); it != m_sessions.end()) {
        it->second.submitted = true;
        it->second.state = QStringLiteral("已交卷");
    }
}

std::optional<json> ExamService::storedAttempt(sqlite3* db, int slotId, int examineeId, const QString& attemptId)
{
    ensureAttemptTable(db);
    Statement find(db, QStringLiteral("select 联网考试_id from 联网考试尝试 where _ccid=? and _ksid=? and 尝试号=?"));
    find.bindAll({slotId, examineeId, attemptId});
    if (!find.step())
        return std::nullopt;
    Statement row(db, QString::fromUtf8(kStoredResultSql));
    row.bindAll({find.column(0)});
    if (!row.step())
        return std::nullopt;
    json reply = {{"总字数", row.column(0).toInt()},     {"所用时间", row.column(1).toInt()}, {"未完成字数", row.column(2).toInt()},
                  {"正确字数", row.column(3).toInt()},   {"错误字数", row.column(4).toInt()}, {"多打数", row.column(5).toInt()},
                  {"少打数", row.column(6).toInt()},     {"正确率", row.column(7).toDouble()}, {"正确速度", row.column(8).toDouble()},
                  {"分数", row.column(9).toDouble()},    {"分数公式", row.column(10).toString().toStdString()},
                  {"resultId", row.column(11).toLongLong()}, {"repeated", true}};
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
    if (integer(body, "slotId") != session.slotId)
        throw ApiError(409, "会话不属于该考试场次");
    const QDateTime clientStart = timeField(body, "startTime"), clientEnd = timeField(body, "endTime");
    const QString typed = text(body, "typedText", kMaxTextLength, true);
    const QString attemptId = attemptIdOf(body);

    // Read what the scoring needs, and an earlier answer to this attempt, then score without
    // holding the connection.
    std::shared_ptr<const SlotInfo> info;
    std::optional<json> stored;
    {
        ExclusiveConnection reading(Connection());
        info = slotInfo(Connection(), session.slotId);
        if (!attemptId.isEmpty())
            stored = storedAttempt(Connection(), session.slotId, session.examineeId, attemptId);
    }
    if (stored) { // a resubmission: answered with what was stored, nothing counted again
        markSubmitted(token); // the login has its result: logging out does not make it "已退出"
        writeState(session.rosterId, QStringLiteral("已交卷"));
        return *stored;
    }
    if (session.submitted)
        throw ApiError(409, "本次登录的成绩已经提交");
    const SlotSettings* settings = info->settings.get();
    const QString article = ArticleForUnit(info->article, settings->Unit());
    checkTypedLength(article, typed);
    const AttemptTimes times =
        boundedTimes(clientStart, clientEnd, session.loggedInWall, receipt,
                     std::chrono::duration_cast<std::chrono::seconds>(m_clock() - session.typingSince.value_or(session.loggedIn)).count());
    const int formula = std::clamp(settings->Integer(QStringLiteral("分数公式")), 0, kFormulaCount - 1);
    const Score s = scored(article, typed, times.seconds, formula, settings->Integer(QStringLiteral("最少字数")));
    {
        // Marked first: a second submission of the same login is refused even while this one writes.
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(token);
        if (it == m_sessions.end() || it->second.submitted)
            throw ApiError(409, "本次登录的成绩已经提交");
        it->second.submitted = true;
    }
    try {
        qint64 id = 0;
        std::optional<json> repeated;
        const bool keepText = settings->Boolean(QStringLiteral("上传考生测试文本"));
        const int allowed = settings->Integer(QStringLiteral("考试次数"));
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        m_writes->Run([&](sqlite3* db) {
            // Checked and counted in the transaction that stores the result: concurrent logins
            // and submissions of one examinee never pass the slot's limit, nor store one attempt twice.
            if (!attemptId.isEmpty() && (repeated = storedAttempt(db, session.slotId, session.examineeId, attemptId))) {
                Statement state(db, QStringLiteral("update 场次档案 set 状态=? where _id=?"));
                state.bindAll({QStringLiteral("已交卷"), session.rosterId});
                state.step();
                return;
            }
            Statement used(db, QStringLiteral("select 考试次数 from 场次档案 where _id=?"));
            used.bindAll({session.rosterId});
            if (used.step() && used.column(0).toInt() >= allowed)
                throw ApiError(403, "本场考试的考试次数已用完");
            Statement insert(db, QStringLiteral(
                                     "insert into 联网考试 (_ccid,_ksid,开始时间,结束时间,总字数,所用时间,未完成字数,正确字数,错误字数,"
                                     "正确率,正确速度,分数,分数公式,多打数,少打数,输入文本) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            insert.bindAll({session.slotId, session.examineeId, times.start.toString(format), times.end.toString(format), s.total,
                            s.seconds, s.unfinished, s.correct, s.wrong, s.accuracy, s.speed, s.score, FormulaName(formula), s.extra,
                            s.missing, keepText ? QVariant(typed) : QVariant()});
            insert.step();
            id = sqlite3_last_insert_rowid(db);
            if (!attemptId.isEmpty()) {
                // Replacing: a row left by a reset made before resets removed them names no result.
                Statement attempt(db, QStringLiteral("insert or replace into 联网考试尝试 (_ccid,_ksid,尝试号,联网考试_id) values (?,?,?,?)"));
                attempt.bindAll({session.slotId, session.examineeId, attemptId, id});
                attempt.step();
            }
            Statement roster(db, QStringLiteral("update 场次档案 set 考试次数=考试次数+1, 状态=? where _id=?"));
            roster.bindAll({QStringLiteral("已交卷"), session.rosterId});
            roster.step();
        });
        if (m_afterCommit)
            m_afterCommit();
        markSubmitted(token);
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
    return {{"title", "练习文章"}, {"text", m_practiceArticles.Draw().toStdString()}};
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
    const QDateTime clientStart = timeField(body, "startTime"), clientEnd = timeField(body, "endTime");
    const QString article = text(body, "articleText", kMaxTextLength);
    const QString typed = text(body, "typedText", kMaxTextLength, true);
    checkTypedLength(article, typed);
    const AttemptTimes times = boundedTimes(clientStart, clientEnd, session.loggedInWall, receipt, 0);
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const Score s = scored(article, typed, times.seconds, 0, 0);
    qint64 id = 0;
    m_writes->Run([&](sqlite3* db) {
        Statement insert(db, QStringLiteral("insert into 联网练习 (_ksid,开始时间,结束时间,总字数,所用时间,未完成字数,正确字数,错误字数,"
                                            "正确率,正确速度) values (?,?,?,?,?,?,?,?,?,?)"));
        insert.bindAll({session.examineeId, times.start.toString(format), times.end.toString(format), s.total, s.seconds, s.unfinished,
                        s.correct, s.wrong, s.accuracy, s.speed});
        insert.step();
        id = sqlite3_last_insert_rowid(db);
    });
    json reply = scoreJson(s);
    reply["resultId"] = id;
    return reply;
}

json ExamService::Logout(const json& body)
{
    Session session;
    {
        std::lock_guard lock(m_mutex);
        session = sessionFor(body);
        m_sessions.erase(body["token"].get<std::string>());
    }
    if (session.exam && !session.submitted)
        writeState(session.rosterId, QStringLiteral("已退出"));
    return {{"ok", true}};
}

void ExamService::purgeExpired(Clock::time_point t)
{
    std::erase_if(m_sessions, [&](const auto& entry) { return t - entry.second.lastSeen > kSessionLifetime; });
}

int ExamService::OnlineCount()
{
    std::lock_guard lock(m_mutex);
    const auto t = m_clock();
    purgeExpired(t);
    int count = 0;
    for (const auto& [token, s] : m_sessions)
        count += online(s, t) ? 1 : 0;
    return count;
}

void ExamService::UpdateOnLineState()
{
    std::map<int, const Session*> newest; // per roster row: the session logged in last
    std::vector<std::pair<int, QString>> states;
    {
        std::lock_guard lock(m_mutex);
        const auto t = m_clock();
        for (const auto& [token, s] : m_sessions)
            if (s.exam && s.slotId == LiveSlot() && online(s, t)) {
                const Session*& kept = newest[s.rosterId];
                if (!kept || s.loggedIn > kept->loggedIn)
                    kept = &s;
            }
        for (const auto& [rosterId, s] : newest)
            states.emplace_back(rosterId, s->state);
    }
    if (states.empty() || !Connection())
        return;
    m_writes->Run([&](sqlite3* db) {
        Statement st(db, QStringLiteral("update 场次档案 set 状态=? where _id=?"));
        for (const auto& [rosterId, state] : states) {
            st.reset();
            st.bindAll({state, rosterId});
            st.step();
        }
    });
}

json ExamService::Sessions()
{
    std::lock_guard lock(m_mutex);
    const auto t = m_clock();
    purgeExpired(t);
    json list = json::array();
    for (const auto& [token, s] : m_sessions)
        list.push_back({{"examineeNumber", s.number.toStdString()},
                        {"name", s.name.toStdString()},
                        {"mode", s.exam ? "exam" : "practice"},
                        {"slotId", s.slotId},
                        {"computerName", s.computerName.toStdString()},
                        {"state", s.state.toStdString()},
                        {"online", online(s, t)},
                        {"rosterId", s.rosterId},
                        {"submitted", s.submitted},
                        {"typedCount", s.typedCount},
                        {"leftWindow", s.leftWindow},
                        {"loggedInSecondsAgo", std::chrono::duration_cast<std::chrono::seconds>(t - s.loggedIn).count()},
                        {"idleSeconds", std::chrono::duration_cast<std::chrono::seconds>(t - s.lastSeen).count()}});
    // Numbers someone is guessing, for the room view's tiles (whether or not anyone logged in).
    json guessed = json::object();
    for (const auto& [number, failures] : m_throttle.Failures(t))
        guessed[number] = failures;
    return {{"sessions", list}, {"liveSlot", LiveSlot()}, {"wrongPasswords", guessed}};
}

QByteArray ExamService::Manifest() const
{
    QFile f(m_updateFolder + QStringLiteral("/UpdateFile.md5"));
    if (!f.open(QIODevice::ReadOnly))
        throw ApiError(404, "没有更新清单");
    return f.readAll();
}

QByteArray ExamService::UpdateFile(const QString& relativePath) const
{
    QFile f(UpdateFilePath(relativePath));
    if (!f.open(QIODevice::ReadOnly))
        throw ApiError(404, "文件不存在");
    return f.readAll();
}

QString ExamService::UpdateFilePath(const QString& relativePath) const
{
    // Only a path exactly as the manifest lists it ("\\sub\\name"), and only inside the folder.
    if (relativePath.isEmpty() || relativePath.contains(u'/') || relativePath.split(u'\\').contains(QStringLiteral("..")))
        throw ApiError(403, "不允许的路径");
    bool listed = false;
    for (const QByteArray& line : Manifest().split('\n')) {
        const QString entry = cp936::toUnicode(line).trimmed();
        if (entry.section(u'|', 0, -2) == relativePath)
            listed = true;
    }
    if (!listed)
        throw ApiError(404, "清单中没有该文件");
    const QString relative = QString(relativePath).replace(u'\\', u'/');
    // The name on disk is UTF-8, or code page 936 where a Windows tool wrote it.
    QByteArray native = QFile::encodeName(m_updateFolder + relative);
    if (!QFileInfo::exists(m_updateFolder + relative))
        native = QFile::encodeName(m_updateFolder) + cp936::fromUnicode(relative);
    char folderReal[PATH_MAX], pathReal[PATH_MAX];
    if (!::realpath(QFile::encodeName(m_updateFolder).constData(), folderReal) || !::realpath(native.constData(), pathReal))
        throw ApiError(404, "文件不存在");
    const QByteArray folder(folderReal), path(pathReal);
    if (!path.startsWith(folder + '/'))
        throw ApiError(403, "不允许的路径");
    return QFile::decodeName(path);
}

} // namespace examserver
