#pragma once
#include "util/ServerSettings.h"
#include "ExamService.h"

#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace http {
class Server;
}

namespace examserver {

// The headers every answer carries (the page's content policy among them).
std::map<std::string, std::string> SecurityHeaders();

// Whether an Authorization header value carries HTTP Basic credentials equal to these.
bool BasicCredentialsMatch(const std::string& header, const std::string& user, const std::string& credential);

// The HTTP face of the exam service: JSON over HTTP/1.1 (see PROTOCOL.md). Restarting on
// another port keeps the sessions, which live in the service.
//
// Requests run in three lanes, so that no kind of work waits behind another: logins,
// heartbeats, logouts, updates and the administrator's list; exam results; practice results
// (any examinee may send these, with texts of their own: one runs at a time, at the lowest
// priority, and few wait).
class ExamServer {
public:
    static constexpr size_t kMaxBodyBytes = 1 << 20;
    static constexpr int kFastThreads = 8;
    // Exam texts are bounded by their article, so their scoring is short: enough threads that
    // concurrent results share one commit.
    static constexpr int kExamThreads = 16;
    // Journal batches wait for their group commit, as results do; a lane of their own, so a
    // centre's once-a-second batches never queue a hand-in behind them.
    static constexpr int kJournalThreads = 16;
    static constexpr int kPracticeThreads = 1;
    static constexpr size_t kPracticeQueue = 8; // practice results waiting beyond these: 503

    ExamServer(ExamService& service, QString adminUser, QString adminCredential);
    ~ExamServer();

    // Connections open at once from one client address (closed at once beyond); before Start.
    // By default enough for a room of 60 browsers behind one address (a NAT, a proxy), each
    // keeping up to six.
    static constexpr size_t kDefaultPerAddress = serversettings::kDefaultConnectionsPerAddress;
    void SetMaxConnectionsPerAddress(size_t n) { m_perAddress = n; }
    // Connections refused at a cap since Start, by client address.
    std::map<std::string, unsigned long long> RefusedConnections() const;
    // The service's session list with `refusedConnections` (address → count) beside it.
    nlohmann::json Sessions() const;
    // The time an answer may take to be read whole (tests shorten it); before Start.
    void SetAnswerDeadline(std::chrono::milliseconds d) { m_answerDeadline = d; }

    // Serves on all interfaces (port 0: one the system chooses); false when it cannot be bound.
    bool Start(int port);
    // Stops listening and joins every thread.
    void Stop();
    int Port() const { return m_port; } // the bound port, 0 when stopped

private:
    void routes(http::Server& server);
    void staticRoutes(http::Server& server);

    ExamService& m_service;
    QString m_user;
    QString m_credential;
    std::unique_ptr<http::Server> m_server;
    int m_port = 0;
    size_t m_perAddress = kDefaultPerAddress;
    std::chrono::milliseconds m_answerDeadline{0};
};

} // namespace examserver
