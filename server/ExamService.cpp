// The exam service's sessions: logins, heartbeats, logouts and the session list. Results are in
// ExamResults.cpp, the update files in UpdateFiles.cpp.
#include "ExamService.h"

#include "RequestFields.h"
#include "Scoring.h"
#include "SharedConnection.h"
#include "SlotSettings.h"
#include "WriteBatcher.h"
#include "data/Statement.h"

#include <QDateTime>
#include <optional>
#include <openssl/rand.h>
#include <sqlcipher/sqlite3.h>

namespace examserver {

// The batcher gets a function and not a connection, so it asks for the current one when it needs
// it instead of keeping the one from construction. The clock is passed in too, and session ages
// are measured on it alone.
ExamService::ExamService(std::function<Clock::time_point()> clock)
    : m_clock(std::move(clock)), m_writes(std::make_unique<WriteBatcher>([this] { return Connection(); }))
{
}

// Defined in this file, where WriteBatcher is a complete type, as the unique_ptr needs in order to
// delete it.
ExamService::~ExamService() = default;

void ExamService::SetTestSession(int slotId)
{
    {
        // A new exam reads its slot afresh (the console may have edited it in between).
        std::lock_guard lock(m_slotMutex);
        // Clearing drops only the cache's own references: a login still working with an older
        // entry holds it through its shared_ptr.
        m_slots.clear();
    }
    // A negative id means no exam is running: Login then refuses exam mode with 403, and there are
    // no desks to restore.
    m_liveSlot.store(slotId);
    if (slotId >= 0)
        restoreDesks(slotId);
}

// Looks in the cache alone and never reads the database; null means the slot has not been loaded
// since the cache was last cleared.
std::shared_ptr<const ExamService::SlotInfo> ExamService::cachedSlotInfo(int slotId)
{
    std::lock_guard lock(m_slotMutex);
    const auto it = m_slots.find(slotId);
    return it == m_slots.end() ? nullptr : it->second;
}

// Returns the slot's settings, name and article, read from the database on first use and shared
// read-only after that. The mutex is not held during the queries, so they don't block other
// readers of the cache.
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
    // Only the first article by _id is used. A slot without one leaves title and text empty and is
    // not an error here.
    if (article.step()) {
        info->articleTitle = article.column(0).toString();
        info->article = article.column(1).toString();
    }
    std::lock_guard lock(m_slotMutex);
    // Two threads may have loaded the same slot at once. emplace keeps the entry that came first
    // and drops the other, so both callers get the same object.
    return m_slots.emplace(slotId, std::move(info)).first->second;
}

// Sixteen random bytes become a token of 32 hex digits. It is the sole proof of a session in later
// requests, so a failing random source must end the login rather than give a predictable token.
std::string ExamService::newToken() const
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a session token"); // a 500 in the one form
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 gives "a7".
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

// Remembers a token pushed out by a newer login, so that its page is told why it stopped. The set
// answers lookups and the queue keeps the order of arrival. Call with m_mutex held.
void ExamService::noteReplaced(const std::string& token)
{
    // Queued only when newly inserted, so set and queue hold the same tokens and trimming one
    // trims the other.
    if (m_replaced.insert(token).second)
        m_replacedOrder.push_back(token);
    // Beyond the cap the oldest is forgotten; its page then gets the plain 401 instead of the 409.
    while (m_replacedOrder.size() > kMaxReplaced) {
        m_replaced.erase(m_replacedOrder.front());
        m_replacedOrder.pop_front();
    }
}

// Never returns: both paths throw, and sessionFor relies on that.
void ExamService::refuseUnknown(const std::string& token) const
{
    if (m_replaced.contains(token))
        throw ApiError(409, "该考生已在另一台计算机或另一个页面登录，本页面已停止：请在新登录的页面继续（已输入的内容仍保存在本页面所在的浏览器中）",
                       "replaced");
    throw ApiError(401, "会话无效或已过期，请重新登录");
}

// Finds the session for the body's token or throws. The caller must hold m_mutex for as long as it
// uses the reference, since another thread could otherwise erase the session. It leaves lastSeen
// alone; Heartbeat renews it.
ExamService::Session& ExamService::sessionFor(const json& body)
{
    const json& v = fields::Field(body, "token");
    if (!v.is_string())
        throw ApiError(400, "字段 token 必须是文本");
    const auto it = m_sessions.find(v.get<std::string>());
    // refuseUnknown throws, so below this point the iterator points to a session.
    if (it == m_sessions.end())
        refuseUnknown(v.get<std::string>());
    // An expired session is removed on the spot, without waiting for the next purge. One idle for
    // exactly kSessionLifetime still counts as valid.
    if (m_clock() - it->second.lastSeen > kSessionLifetime) {
        eraseSession(it);
        throw ApiError(401, "会话无效或已过期，请重新登录");
    }
    return it->second;
}

void ExamService::SetChangeListener(ChangeListener listener)
{
    std::lock_guard lock(m_listenerMutex);
    // Kept behind a shared_ptr so that tell can copy the pointer cheaply. An empty function
    // switches the notices off.
    m_listener = listener ? std::make_shared<const ChangeListener>(std::move(listener)) : nullptr;
}

// Copies the pointer under the lock and calls the listener outside it, so a listener may itself
// call SetChangeListener without deadlock. One replaced in the meantime stays alive until its call
// ends. Login, Heartbeat and Logout call this without holding m_mutex, which leaves a listener
// free to ask for Sessions().
void ExamService::tell(const SessionChange& change)
{
    std::shared_ptr<const ChangeListener> listener;
    {
        std::lock_guard lock(m_listenerMutex);
        listener = m_listener;
    }
    if (listener)
        (*listener)(change);
}

// Copies what the session itself knows. Pause, raised hand and the other desk values are not set
// here; addDesk fills them in where they are wanted.
SessionChange ExamService::changeOf(const Session& s, SessionChange::Kind kind)
{
    SessionChange c;
    c.kind = kind;
    c.exam = s.exam;
    c.slotId = s.slotId;
    c.examineeId = s.examineeId;
    c.rosterId = s.rosterId;
    c.number = s.number;
    c.state = s.state;
    c.computerName = s.computerName;
    c.submitted = s.submitted;
    c.typedCount = s.typedCount;
    c.leftWindow = s.leftWindow;
    c.wrongPasswords = s.wrongPasswords;
    return c;
}

// Goes through the batcher, where the caller may have to wait, so it is called only after m_mutex
// has been released.
void ExamService::writeState(int rosterId, const QString& state)
{
    m_writes->Run([&](sqlite3* db, StatementCache& statements) {
        Statement& st = statements.get(db, "update 场次档案 set 状态=? where _id=?");
        st.bindAll({state, rosterId});
        st.step();
    });
}

// Runs in stages: field checks, maintenance and throttle first, then the database under an
// exclusive connection, then the roster mark, and last the session itself under m_mutex. A refusal
// at any stage throws before a session is stored, so a failed login leaves the examinee's earlier
// session running.
json ExamService::Login(const json& body, const std::string& peer)
{
    const QString number = fields::Text(body, "examineeNumber", 64);
    const QString password = fields::Text(body, "password", 128, true);
    const QString computer = fields::Text(body, "computerName", 128, true);
    const QString mode = fields::Text(body, "mode", 16);
    if (mode != QLatin1String("exam") && mode != QLatin1String("practice"))
        throw ApiError(400, "字段 mode 只能是 exam 或 practice");
    if (Maintenance() != 0)
        throw ApiError(503, "服务器维护中，暂不接受登录");
    const QString attemptId = fields::AttemptIdOf(body);
    // Asked before the password is looked at, so during the wait even the right one is refused.
    if (const auto wait = m_throttle.Wait(number.toStdString(), peer, m_clock()))
        throw ApiError(429, "密码错误次数过多，请 " + std::to_string(*wait) + " 秒后再试");

    Session session;
    session.exam = mode == QLatin1String("exam");
    session.computerName = computer;
    json reply;
    {
        // Held for this block only. The roster mark further down goes through m_writes, which
        // works on the same Connection().
        ExclusiveConnection connection(Connection());
        sqlite3* db = Connection();
        Statement who(db, QStringLiteral("select _id, 考生号, 姓名, 密码 from 考生档案 where 考生号=? order by _id"));
        who.bindAll({number});
        bool found = false;
        // Several examinees may share a number; the password decides between them, and the first
        // matching row by _id wins.
        while (!found && who.step()) {
            if (fields::SameSecret(who.column(3).toString().toUtf8(), password.toUtf8())) {
                session.examineeId = who.column(0).toInt();
                session.number = who.column(1).toString();
                session.name = who.column(2).toString();
                found = true;
            }
        }
        if (!found) {
            // Recorded before FailuresOf is read below, so the count sent to the listener includes
            // this attempt. An unknown number takes the same path and gets the same answer as a
            // wrong password.
            m_throttle.Failed(number.toStdString(), peer, m_clock());
            SessionChange guessed;
            guessed.kind = SessionChange::Kind::WrongPassword;
            guessed.number = number;
            guessed.wrongPasswords = m_throttle.FailuresOf(number.toStdString(), m_clock());
            tell(guessed);
            throw ApiError(401, "考生号或密码错误");
        }
        m_throttle.Succeeded(number.toStdString(), peer);
        // What the throttle still counts for this number after the success; the session carries it
        // on to the listener.
        session.wrongPasswords = m_throttle.FailuresOf(number.toStdString(), m_clock());
        // Counted per examinee and only after the password matched, so nobody without the password
        // can use up an examinee's logins.
        if (const auto wait = m_loginRate.Take(session.examineeId, m_clock()))
            throw ApiError(429, "登录过于频繁，请 " + std::to_string(*wait) + " 秒后再试");
        reply["examinee"] = {{"id", session.examineeId},
                             {"number", session.number.toStdString()},
                             {"name", session.name.toStdString()}};
        if (session.exam) {
            // Read once and used throughout, so roster, settings and article belong to one slot
            // even if the exam is switched meanwhile.
            const int slot = LiveSlot();
            if (slot < 0)
                throw ApiError(403, "当前没有正在进行的考试");
            ensureSchema(db);
            Statement roster(db, QStringLiteral("select _id, 考试次数, 加时分钟, 时间倍数, 大字, 高对比度 from 场次档案 where _ccid=? and _ksid=? order by _id"));
            roster.bindAll({slot, session.examineeId});
            if (!roster.step())
                throw ApiError(403, "该考生不在本场考试的名单中");
            session.rosterId = roster.column(0).toInt();
            const int used = roster.column(1).toInt();
            // A negative entry counts as no extra time; it can't shorten the exam.
            session.extraMinutes = std::max(0, roster.column(2).toInt());
            // An empty, zero or negative factor means the normal time: 1.25 is kept, 0 becomes
            // 1.0.
            session.timeFactor = roster.column(3).toDouble() > 0 ? roster.column(3).toDouble() : 1.0;
            session.largeText = roster.column(4).toInt() != 0;
            session.highContrast = roster.column(5).toInt() != 0;
            const std::shared_ptr<const SlotInfo> info = slotInfo(db, slot);
            const SlotSettings& settings = *info->settings;
            // Used up, unless the client comes back for the stored result of one of its attempts.
            StatementCache once;
            // With 2 attempts allowed and 2 used, a login passes only if it names an attempt
            // already stored for this examinee in this slot; with 1 used it passes without that
            // lookup.
            if (used >= settings.Integer(QStringLiteral("考试次数")) &&
                (attemptId.isEmpty() || !storedAttempt(db, once, slot, session.examineeId, attemptId)))
                throw ApiError(403, "本场考试的考试次数已用完");
            const QString& slotName = info->name;
            const QString& title = info->articleTitle;
            const QString& content = info->article;
            session.slotId = slot;
            session.state = QStringLiteral("已登录");
            reply["slot"] = {{"id", slot}, {"name", slotName.toStdString()}, {"attemptsUsed", used}};
            const QString article = exam::ArticleForUnit(content, settings.Unit());
            if (settings.Boolean(QStringLiteral("不显示文本"))) {
                // Dictation: the page never holds the text (an examinee could read it in the
                // browser's inspector), only its length, for 打完字数自动结束: the characters
                // the page counts, line breaks left out.
                reply["article"] = {{"title", title.toStdString()}, {"length", exam::WithoutLineBreaks(article).size()}};
            } else {
                reply["article"] = {{"title", title.toStdString()}, {"text", article.toStdString()}};
            }
            reply["settings"] = settings.ToJson();
            session.slotMinutes = settings.Integer(QStringLiteral("测试限制时长"));
            reply["view"] = {{"largeText", session.largeText}, {"highContrast", session.highContrast}};
            // An attempt journalled at another desk (or in a browser that lost it) goes on here.
            if (std::optional<json> resume = resumable(db, slot, session.examineeId)) {
                // These values are copied into the session before reply["resume"] takes the object
                // by move, after which it can no longer be read.
                session.resumedAttempt = QString::fromStdString((*resume)["attemptId"].get<std::string>());
                session.resumedElapsedMs = (*resume)["elapsedMs"].get<long long>();
                // What is held of it (this page's after a console restart, or another desk's).
                session.storedSeq = (*resume)["seq"].get<int>();
                session.liveText = QString::fromStdString((*resume)["text"].get<std::string>()); // the live speed goes on from it
                session.liveTextAttempt = session.resumedAttempt;
                reply["resume"] = std::move(*resume);
            }
        }
    }
    // Only an exam login has a roster row to mark. If the write throws, the login fails and no
    // session is stored.
    if (session.exam) {
        m_writes->Run([&](sqlite3* db, StatementCache& statements) {
            Statement& mark = statements.get(db, "update 场次档案 set 状态=?, 计算机名=?, 登陆时间=? where _id=?");
            mark.bindAll({QStringLiteral("已登录"), computer, fields::Now(), session.rosterId});
            mark.step();
        });
    }
    // Ages and expiry are reckoned from m_clock; the wall-clock time is kept beside it and plays
    // no part in them.
    session.lastSeen = session.loggedIn = m_clock();
    session.loggedInWall = QDateTime::currentDateTime();
    const std::string token = newToken();
    {
        std::lock_guard lock(m_mutex);
        // Keyed by examinee and mode, so an exam login replaces an earlier exam login but leaves a
        // practice session alone. On a first login the entry is created as an empty string, which
        // matches no session, since tokens have 32 digits.
        std::string& current = m_tokenOf[{session.examineeId, session.exam}];
        if (const auto before = m_sessions.find(current); before != m_sessions.end()) {
            // Must come before the erase, which destroys the key that before->first refers to.
            noteReplaced(before->first); // replaced: its token is refused from now on, and says why
            m_sessions.erase(before);
        }
        current = token;
        // deskAnswer works on the stored session, so it is called while the lock is held; the
        // local copy serves the notice sent after unlocking.
        Session& stored = m_sessions[token] = session;
        if (session.exam) {
            json desk = deskAnswer(stored); // a pause, time added, messages not yet read: this desk's now
            reply["timing"] = std::move(desk["timing"]);
            reply["commands"] = std::move(desk["commands"]);
        }
    }
    tell(changeOf(session, SessionChange::Kind::Session));
    reply["token"] = token;
    reply["mode"] = mode.toStdString();
    return reply;
}

// Checks each optional field before taking the lock, then applies them together, so a beat refused
// for one bad field changes nothing. A field left out keeps its earlier value. Database writes and
// the notice are collected under the lock and carried out after it.
json ExamService::Heartbeat(const json& body)
{
    int rosterId = 0;
    QString newState;
    SessionChange seen;
    std::vector<long long> confirmed; // 操作记录 rows the page confirmed
    json answer{{"ok", true}, {"liveSlot", LiveSlot()}};
    {
        const auto typing = body.find("typing");
        if (typing != body.end() && !typing->is_boolean())
            throw ApiError(400, "字段 typing 必须是 true 或 false"); // a refused beat keeps nobody online
        const auto typed = body.find("typedCount");
        // The type is tested first because get throws on other types. An unsigned number too large
        // for long long turns negative in the conversion, as 18446744073709551615 becomes -1, and
        // is refused by the lower bound.
        if (typed != body.end() && (!typed->is_number_integer() || typed->get<long long>() < 0 || typed->get<long long>() > kMaxTextLength))
            throw ApiError(400, "字段 typedCount 必须是 0 到 200000 之间的整数");
        const auto left = body.find("leftWindow");
        if (left != body.end() && (!left->is_number_integer() || left->get<long long>() < 0 || left->get<long long>() > kMaxLeftWindow))
            throw ApiError(400, "字段 leftWindow 必须是 0 到 100000 之间的整数");
        const auto hand = body.find("hand");
        if (hand != body.end() && !hand->is_boolean())
            throw ApiError(400, "字段 hand 必须是 true 或 false");
        const auto pageSeq = body.find("journalSeq");
        if (pageSeq != body.end() && (!pageSeq->is_number_integer() || pageSeq->get<long long>() < 0 || pageSeq->get<long long>() > 1000000))
            throw ApiError(400, "字段 journalSeq 必须是 0 到 1000000 之间的整数");
        const auto acks = body.find("acks");
        if (acks != body.end() && (!acks->is_array() || acks->size() > kMaxAcks ||
                                   !std::all_of(acks->begin(), acks->end(), [](const json& a) { return a.is_number_integer(); })))
            throw ApiError(400, "字段 acks 必须是至多 100 个整数的数组");
        std::lock_guard lock(m_mutex);
        Session& s = sessionFor(body);
        s.lastSeen = m_clock();
        if (typed != body.end())
            s.typedCount = typed->get<int>();
        if (left != body.end())
            s.leftWindow = left->get<int>();
        if (pageSeq != body.end())
            s.pageSeq = pageSeq->get<int>();
        // Typing after the hand-in, or in a practice session, neither starts the clock nor changes
        // the state.
        const bool examTyping = s.exam && !s.submitted && typing != body.end() && typing->get<bool>();
        if (examTyping && !s.typingSince)
            s.typingSince = s.lastSeen; // where the server's measure of the duration starts
        // Only the change is written: later beats find the state already set, rosterId stays 0 and
        // the database is left alone.
        if (examTyping && s.state != QStringLiteral("考试中")) {
            s.state = QStringLiteral("考试中");
            rosterId = s.rosterId;
            newState = s.state;
        }
        seen = changeOf(s, SessionChange::Kind::Session);
        if (s.exam) {
            // Kept by slot and examinee and not by token, so a pause or a raised hand survives a
            // login at another computer. The entry is created on first use.
            DeskControl& desk = m_desks[{s.slotId, s.examineeId}];
            if (acks != body.end())
                confirmed = desk.Confirm(acks->get<std::vector<long long>>());
            // A raised hand stays raised until the invigilator answers it, whatever the page says after.
            if (hand != body.end() && hand->get<bool>() && !desk.handSince && !s.submitted)
                desk.handSince = s.lastSeen;
            // Built after the confirmations and the raised hand are taken in, so the answer shows
            // the desk as this beat leaves it.
            answer.update(deskAnswer(s));
            addDesk(seen, s);
        }
    }
    if (rosterId)
        writeState(rosterId, newState);
    confirmAudit(confirmed);
    tell(seen);
    return answer;
}

json ExamService::Logout(const json& body)
{
    Session session;
    {
        std::lock_guard lock(m_mutex);
        // A copy, because the next line erases the session and a reference into the map would
        // dangle. The token needs no further check there: sessionFor has just found it.
        session = sessionFor(body);
        eraseSession(m_sessions.find(body["token"].get<std::string>()));
    }
    // After a hand-in the roster keeps the state it has; leaving the page must not overwrite it.
    if (session.exam && !session.submitted)
        writeState(session.rosterId, QStringLiteral("已退出"));
    SessionChange ended = changeOf(session, SessionChange::Kind::Ended);
    // The copy still has the state from before the logout, so the notice is given the one just
    // written.
    if (session.exam && !session.submitted)
        ended.state = QStringLiteral("已退出");
    tell(ended);
    return {{"ok", true}};
}

// Removes a session together with its entry in m_tokenOf. Call with m_mutex held; references to
// the session are invalid afterwards.
void ExamService::eraseSession(Sessions_::iterator it)
{
    // The entry goes only if it still names this token; if it names another one, it belongs to a
    // different login and must stay.
    if (const auto of = m_tokenOf.find({it->second.examineeId, it->second.exam}); of != m_tokenOf.end() && of->second == it->first)
        m_tokenOf.erase(of);
    m_sessions.erase(it);
}

void ExamService::purgeExpired(Clock::time_point t)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // Taken before the erase, which invalidates the iterator to the removed element but not
        // the one to its successor.
        const auto next = std::next(it);
        if (t - it->second.lastSeen > kSessionLifetime)
            eraseSession(it);
        it = next;
    }
}

int ExamService::OnlineCount()
{
    std::lock_guard lock(m_mutex);
    const auto t = m_clock();
    // Expired sessions are dropped first. Those left may still be offline, so each is tested again
    // and only the online ones are counted.
    purgeExpired(t);
    int count = 0;
    for (const auto& [token, s] : m_sessions)
        count += online(s, t) ? 1 : 0;
    return count;
}

// Writes the state of each online examinee in the live slot back to the roster. States are
// gathered under the lock and written after it, so heartbeats don't wait for the database.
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
                // If two sessions share a roster row, one logged in at 10:00 and one at 10:05, the
                // row gets the state of the second.
                if (!kept || s.loggedIn > kept->loggedIn)
                    kept = &s;
            }
        // The pointers lead into m_sessions and hold only while the lock does, so ids and states
        // are copied out before it is released.
        for (const auto& [rosterId, s] : newest)
            states.emplace_back(rosterId, s->state);
    }
    if (states.empty() || !Connection())
        return;
    m_writes->Run([&](sqlite3* db, StatementCache& statements) {
        Statement& st = statements.get(db, "update 场次档案 set 状态=? where _id=?");
        for (const auto& [rosterId, state] : states) {
            // One statement serves all the rows, and SQLite refuses to bind values to a statement
            // that has been stepped and not reset.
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
    for (const auto& [token, s] : m_sessions) {
        // The durations are cut to whole seconds, so 59.9 seconds idle is shown as 59.
        json entry{{"examineeNumber", s.number.toStdString()},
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
                        {"idleSeconds", std::chrono::duration_cast<std::chrono::seconds>(t - s.lastSeen).count()}};
        // A practice session has no desk, so its entry lacks these keys altogether; a reader of
        // the list must not expect them.
        if (s.exam) {
        // A scratch object, there only for addDesk to fill; its other fields stay at their
        // defaults and are not read.
        SessionChange c;
        addDesk(c, s);
        entry["paused"] = c.paused;
        entry["handRaised"] = c.handRaised;
        entry["netSpeed"] = c.netSpeed;
        entry["extraMinutes"] = c.extraMinutes;
        entry["timeFactor"] = c.timeFactor;
        entry["limitMs"] = limitMsOf(s);
        entry["journalBehind"] = c.behind;
        // -1 stands for nothing saved yet, which 0 could not, as that means saved within the last
        // second.
        entry["lastSavedSecondsAgo"] = s.lastSaved ? std::chrono::duration_cast<std::chrono::seconds>(t - *s.lastSaved).count() : -1;
        entry["attemptId"] = attemptOf(s).toStdString();
        }
        list.push_back(std::move(entry));
    }
    // Numbers someone is guessing, for the room view's tiles (whether or not anyone logged in).
    json guessed = json::object();
    for (const auto& [number, failures] : m_throttle.Failures(t))
        guessed[number] = failures;
    return {{"sessions", list}, {"liveSlot", LiveSlot()}, {"wrongPasswords", guessed}};
}

} // namespace examserver
