#pragma once
// A typing client for the exam server: logs in, fetches the article, "types" it at a given
// speed and error rate, sends heartbeats and submits; and a load mode running many at once.
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace httplib {
class Client;
}

namespace simclient {

using json = nlohmann::json;

// Request latencies by kind ("login", "heartbeat", "result", "logout"), in milliseconds.
class LatencyLog {
public:
    void add(const std::string& kind, double ms);
    double percentile(const std::string& kind, double p) const;
    size_t count(const std::string& kind) const;
    std::vector<std::string> kinds() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<double>> m_samples;
};

struct Reply {
    int status = 0; // 0: no answer at all
    json body;
};

class Client {
public:
    Client(const std::string& host, int port, LatencyLog* log = nullptr);
    ~Client();

    Reply Login(const QString& number, const QString& password, const QString& computer, bool exam);
    Reply Heartbeat(bool typing, int typedCount = -1); // typedCount: characters so far, when >= 0
    // attemptId: kept with the result, so that sending it again never stores it twice.
    Reply SubmitExam(const QString& start, const QString& end, const QString& typed, const std::string& attemptId = {});
    Reply SubmitPractice(const QString& start, const QString& end, const QString& article, const QString& typed);
    Reply Logout();
    Reply Post(const std::string& kind, const std::string& path, const json& body);

    const std::string& Token() const { return m_token; }
    int SlotId() const { return m_slotId; }
    const QString& Article() const { return m_article; }

private:
    std::unique_ptr<httplib::Client> m_http;
    LatencyLog* m_log;
    std::string m_token;
    int m_slotId = -1;
    QString m_article;
};

struct TypingOptions {
    double charsPerMinute = 60;
    double errorRate = 0.02; // substitutions, omissions and extra characters, a third each
    double stopFraction = 1.0; // how much of the article is typed
};

// The typed text and the seconds it took.
std::pair<QString, int> Type(const QString& article, const TypingOptions& options, std::mt19937& rng);

struct ExamineeOptions {
    QString number;
    QString password;
    QString computer = QStringLiteral("SIM-PC");
    bool exam = true;
    int heartbeats = 3;
    std::chrono::milliseconds heartbeatInterval{0}; // compressed time
    std::chrono::milliseconds startDelay{0};        // before the login
    TypingOptions typing;
    unsigned seed = 1;
    // In dictation the server hands out no text: what the examinee hears read out to type.
    QString dictated;
};

struct Outcome {
    bool loggedIn = false;
    bool stored = false;
    int errors = 0;
    QString error;
    json result;
};

// One examinee's whole exam (or practice): login, heartbeats while typing, result, logout.
Outcome RunExaminee(const std::string& host, int port, const ExamineeOptions& options, LatencyLog* log);

struct LoadReport {
    int clients = 0;
    int logins = 0;
    int stored = 0;
    int errors = 0;
    std::vector<QString> errorSamples;
    double seconds = 0;
};

// Runs every examinee at once, one thread each.
LoadReport RunLoad(const std::string& host, int port, const std::vector<ExamineeOptions>& examinees, LatencyLog* log);

} // namespace simclient
