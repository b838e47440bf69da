#pragma once
#include "DeskControl.h"
#include "LoginRate.h"
#include "LoginThrottle.h"
#include "PracticeArticles.h"
#include "SessionChange.h"
#include "data/StatementCache.h"
#include "exam/Timing.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <deque>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace examserver {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A refused request: the HTTP status and the message the client is shown.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& message, std::string code = {}, json details = json::object())
        : std::runtime_error(message), m_status(status), m_code(std::move(code)), m_details(std::move(details)) {}
    int status() const { return m_status; }
    const std::string& code() const { return m_code; } // for the page to tell cases apart ("replaced")
    const json& details() const { return m_details; }  // more fields of the answer ("expected")

private:
    int m_status;
    std::string m_code;
    json m_details;
};

// What the exam server does, without HTTP: sessions, logins, heartbeats, results, states.
// Every database operation holds the console's connection for its whole length (see
// ExclusiveConnection). Thread-safe.
class ExamService {
public:
    static constexpr std::chrono::seconds kOnlineTimeout{exam::kOnlineTimeoutSeconds}; // no heartbeat for this long: offline
    static constexpr std::chrono::hours kSessionLifetime{12}; // unused for this long: token expired
    static constexpr int kMaxTextLength = 200000;            // characters of a typed text or article
    static constexpr int kMaxLeftWindow = 100000;            // a heartbeat's count of leaving the page
    // A typed text may be at most this many times its article's length, plus kTypedMargin:
    // anything longer is refused (413) before it is scored.
    static constexpr int kTypedFactor = 2;
    static constexpr int kTypedMargin = 200;
    // Scoring one text takes at most this long; beyond it the result is refused (422).
    static constexpr std::chrono::seconds kScoringTime{5};
    // Client clocks may differ from the server's by this much before times are clamped.
    static constexpr std::chrono::seconds kClockTolerance{120};
    static constexpr int kMaxAttemptIdLength = 64;
    static constexpr size_t kMaxAcks = 100; // commands a heartbeat confirms

    explicit ExamService(std::function<Clock::time_point()> clock = &Clock::now);
    ~ExamService();

    void SetConnection(sqlite3* db) { m_db.store(db); }
    sqlite3* Connection() const { return m_db.load(); }
    void SetTestSession(int slotId);
    int LiveSlot() const { return m_liveSlot.load(); }
    void SetMaintenance(int tag) { m_maintenance.store(tag); }
    int Maintenance() const { return m_maintenance.load(); }
    void SetUpdateFolder(const QString& folder) { m_updateFolder = folder; }

    int OnlineCount();
    void UpdateOnLineState();

    // peer: the client's address, for the throttling of wrong passwords.
    json Login(const json& body, const std::string& peer = {});
    json Heartbeat(const json& body);
    json SubmitExam(const json& body);
    json SubmitPractice(const json& body);
    // A batch of the attempt journal: appended once, in order (server/PROTOCOL.md).
    json AppendJournal(const json& body);
    // An article for a practice login: `title`, `text`, drawn from the word library.
    json PracticeArticle(const json& body);
    void SetWordLibrary(const QString& path, const QString& key) { m_practiceArticles.SetWordLibrary(path, key); }
    json Logout(const json& body);
    // What an invigilator does to a desk of the live exam (server/PROTOCOL.md, Invigilation):
    // action, examineeNumber (or all), operator, text, minutes. Written to 操作记录 before the
    // answer; the page hears of it with its next heartbeat.
    json Act(const json& body);
    json Sessions(); // for the administrator and the console's room view: no tokens in it

    // The host told of each change (an empty listener: nobody is told).
    void SetChangeListener(ChangeListener listener);

    // Runs right after a result's commit, before its answer (tests stop the process there).
    void SetAfterCommit(std::function<void()> hook) { m_afterCommit = std::move(hook); }
    // Runs right after each journal batch's commit, before its answer (the same, for journals).
    void SetAfterJournalCommit(std::function<void()> hook) { m_afterJournalCommit = std::move(hook); }
    // An attempt going on at another desk is not charged the wait since its last batch, up to this
    // (系统设置 换机不计时分钟; 5 minutes unless told).
    void SetResumeCredit(std::chrono::milliseconds bound) { m_resumeCreditMs.store(bound.count()); }

    QByteArray Manifest() const;
    // The real path of a file the manifest lists, checked to lie inside the update folder, in
    // the file system's own bytes.
    QByteArray UpdateFilePath(const QString& relativePath) const;

private:
    struct Session {
        int examineeId = 0;
        QString number;
        QString name;
        bool exam = false;
        int slotId = -1;
        int rosterId = 0;
        QString computerName;
        QString state;
        bool submitted = false;
        QString submittedAttempt; // the attempt id its result was stored under (empty: none given)
        int typedCount = -1; // characters typed so far, as the last heartbeat said (-1: never said)
        int leftWindow = 0;  // times the examinee left the exam's page, as the client counts them
        int wrongPasswords = 0; // wrong passwords for the number in the quarter hour before this login
        Clock::time_point lastSeen;
        Clock::time_point loggedIn; // the newer of two sessions of one examinee wins
        std::optional<Clock::time_point> typingSince; // the first heartbeat that said typing
        QDateTime loggedInWall;     // the server's wall clock at login, bounds the start time
        QString practiceArticle;    // the last article drawn for this practice login: results are scored against it
        QString journalAttempt;     // the attempt this login journals (the first batch names it)
        QString resumedAttempt;     // an attempt begun before this login (at another desk), and
        long long resumedElapsedMs = 0; // the time it had taken by then: its result counts that too
        // The examinee's accommodations in the slot, read at login, and the slot's limit.
        int slotMinutes = 0;
        int extraMinutes = 0;
        double timeFactor = 1.0;
        bool largeText = false, highContrast = false;
        std::optional<Clock::time_point> lastSaved; // the last journal batch stored
        int storedSeq = 0; // the highest batch of this login's attempt the server holds
        int pageSeq = 0;   // the last batch the page numbered, as its heartbeat says
        QString liveText;           // the journal's replay so far, for the live speed
        QString liveTextAttempt;    // the attempt liveText is of (one gone on with starts from its journal)
        bool liveTextBroken = false;
        int liveCorrect = -1;       // correct characters of liveText, recounted now and then
        Clock::time_point liveCorrectAt;
    };

    // What every login and result of a slot reads: kept while the slot stays live.
    struct SlotInfo {
        QString name;
        QString articleTitle;
        QString article;
        std::shared_ptr<const class SlotSettings> settings;
    };
    std::shared_ptr<const SlotInfo> slotInfo(sqlite3* db, int slotId); // with the connection held
    std::shared_ptr<const SlotInfo> cachedSlotInfo(int slotId);        // null until slotInfo read it

    Session& sessionFor(const json& body); // under m_mutex
    std::string newToken() const;
    bool online(const Session& s, Clock::time_point now) const { return now - s.lastSeen <= kOnlineTimeout; }
    void writeState(int rosterId, const QString& state);
    void purgeExpired(Clock::time_point now); // under m_mutex
    using Sessions_ = std::map<std::string, Session>;
    void eraseSession(Sessions_::iterator it); // under m_mutex
    // The stored result of this attempt id of the examinee in the slot, if any (connection held).
    std::optional<json> storedAttempt(sqlite3* db, StatementCache& statements, int slotId, int examineeId, const QString& attemptId);
    // The examinee's unfinished journalled attempt in the slot, to go on with at another desk:
    // attemptId, text, seq, elapsedMs, creditMs (connection held).
    std::optional<json> resumable(sqlite3* db, int slotId, int examineeId);
    // The journal's batches 1 … upTo of an attempt, as far as they run without a hole (connection held).
    std::vector<std::string> journalBatches(sqlite3* db, StatementCache& statements, const QString& mode, int slotId, int examineeId,
                                            const QString& attemptId, int upTo);
    void ensureSchema(sqlite3* db);
    static SessionChange changeOf(const Session& s, SessionChange::Kind kind);
    // The attempt the login journals, or the one it went on with before its first batch.
    static QString attemptOf(const Session& s) { return s.journalAttempt.isEmpty() ? s.resumedAttempt : s.journalAttempt; }
    void tell(const SessionChange& change); // with no lock of ours held
    void markSubmitted(const std::string& token, const QString& attemptId); // the login's result is stored: state "已交卷"
    // Invigilation (DeskActions.cpp), under m_mutex unless said.
    using DeskKey = std::pair<int, int>; // slot, examinee
    long long limitMsOf(const Session& s);
    json deskAnswer(Session& s); // what the page is told with each answer: commands, timing
    void addDesk(SessionChange& change, const Session& s); // the pause, the hand, the speed, the time
    int netSpeed(const Session& s, Clock::time_point now);
    void liveJournal(const std::string& token, const json& events, int seq); // a batch stored: the live text, its save time
    // What the invigilators did to the slot's unfinished attempts, from 操作记录, when this
    // process holds nothing of the slot (the console restarted): time added, pauses, and the
    // messages and 收卷 their pages have not confirmed (connection not held).
    void restoreDesks(int slotId);
    // Confirmation times of these 操作记录 rows (with no lock of ours held).
    void confirmAudit(const std::vector<long long>& auditIds);

    std::function<Clock::time_point()> m_clock;
    std::atomic<sqlite3*> m_db{nullptr};
    std::atomic<int> m_liveSlot{-1};
    std::atomic<int> m_maintenance{0};
    QString m_updateFolder;
    // The locks, in the order they may be taken (never a later one's holder taking an earlier):
    // the SQLite connection's (ExclusiveConnection, or the write batch's transaction), then
    // m_slotMutex, or a leaf: m_mutex, the throttle's, the login rate's, the word library's and
    // the write queue's are each held alone, for a few lines, never while waiting on another.
    // A write (m_writes->Run) is never started under m_mutex or m_slotMutex: it waits for the
    // connection.
    std::mutex m_mutex;
    Sessions_ m_sessions;
    std::map<DeskKey, DeskControl> m_desks; // under m_mutex
    // One live session per examinee and mode: a new login replaces the one before (as a change
    // of desk does), so logins with a known password cannot pile sessions up.
    std::map<std::pair<int, bool>, std::string> m_tokenOf;
    // Tokens a newer login of the same examinee replaced, the latest kMaxReplaced: their page is
    // told so (409 "replaced") and gives way, instead of logging in again and taking it back.
    static constexpr size_t kMaxReplaced = 20000;
    std::unordered_set<std::string> m_replaced;
    std::deque<std::string> m_replacedOrder;
    void noteReplaced(const std::string& token); // under m_mutex
    [[noreturn]] void refuseUnknown(const std::string& token) const; // under m_mutex
    std::mutex m_slotMutex;
    std::map<int, std::shared_ptr<const SlotInfo>> m_slots;
    LoginThrottle m_throttle;
    LoginRate m_loginRate;
    PracticeArticles m_practiceArticles;
    std::function<void()> m_afterCommit;
    std::function<void()> m_afterJournalCommit;
    std::atomic<long long> m_resumeCreditMs{5 * 60 * 1000};
    std::mutex m_listenerMutex; // a leaf
    std::shared_ptr<const ChangeListener> m_listener;
    std::atomic<sqlite3*> m_migratedDb{nullptr};
    std::unique_ptr<class WriteBatcher> m_writes; // last: its thread stops first
};

} // namespace examserver
