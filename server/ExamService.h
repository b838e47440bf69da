#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

struct sqlite3;

namespace examserver {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A refused request: the HTTP status and the message the client is shown.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// What the exam server does, without HTTP: sessions, logins, heartbeats, results, states.
// Every database operation holds the console's connection for its whole length (see
// ExclusiveConnection). Thread-safe.
class ExamService {
public:
    static constexpr std::chrono::seconds kOnlineTimeout{30};  // no heartbeat for this long: offline
    static constexpr std::chrono::hours kSessionLifetime{12}; // unused for this long: token expired
    static constexpr int kMaxTextLength = 200000;            // characters of a typed text or article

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

    json Login(const json& body);
    json Heartbeat(const json& body);
    json SubmitExam(const json& body);
    json SubmitPractice(const json& body);
    json Logout(const json& body);
    json Sessions(); // for the administrator: no tokens in it

    QByteArray Manifest() const;
    QByteArray UpdateFile(const QString& relativePath) const;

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
        Clock::time_point lastSeen;
    };

    // What every login and result of a slot reads: kept while the slot stays live.
    struct SlotInfo {
        QString name;
        QString articleTitle;
        QString article;
        std::shared_ptr<const class SlotSettings> settings;
    };
    std::shared_ptr<const SlotInfo> slotInfo(sqlite3* db, int slotId); // with the connection held

    Session& sessionFor(const json& body); // under m_mutex
    std::string newToken() const;
    bool online(const Session& s, Clock::time_point now) const { return now - s.lastSeen <= kOnlineTimeout; }
    void writeState(int rosterId, const QString& state);
    void purgeExpired(Clock::time_point now); // under m_mutex

    std::function<Clock::time_point()> m_clock;
    std::atomic<sqlite3*> m_db{nullptr};
    std::atomic<int> m_liveSlot{-1};
    std::atomic<int> m_maintenance{0};
    QString m_updateFolder;
    std::mutex m_mutex;
    std::map<std::string, Session> m_sessions;
    std::mutex m_slotMutex;
    std::map<int, std::shared_ptr<const SlotInfo>> m_slots;
    std::unique_ptr<class WriteBatcher> m_writes; // last: its thread stops first
};

} // namespace examserver
