#pragma once
#include "ExamService.h"

#include <QString>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace examserver {

// Whether an Authorization header value carries HTTP Basic credentials equal to these.
bool BasicCredentialsMatch(const std::string& header, const std::string& user, const std::string& credential);

// The HTTP face of the exam service: JSON over HTTP/1.1 (see PROTOCOL.md). Restarting on
// another port keeps the sessions, which live in the service.
class ExamServer {
public:
    static constexpr size_t kMaxBodyBytes = 1 << 20;

    ExamServer(ExamService& service, QString adminUser, QString adminCredential);
    ~ExamServer();

    // Serves on all interfaces; false when the port cannot be bound.
    bool Start(int port);
    // Stops listening and joins every thread.
    void Stop();
    int Port() const { return m_port; }

private:
    void routes(httplib::Server& server);

    ExamService& m_service;
    QString m_user;
    QString m_credential;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace examserver
