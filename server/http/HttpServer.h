#pragma once
#include "HttpRequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http {

// An internal failure told to a client: the details (SQL, paths, exception texts) go to standard
// error only, under a short request id that the answer carries instead. Returns the id.
std::string ReportInternalError(const std::string& details);

// A small HTTP/1.1 server for a handful of JSON routes, built to stay up under hostile clients.
// One thread reads every connection without blocking, each within a deadline for the whole
// request; a complete request goes to the lane its route names, a pool of threads with a
// bounded queue of its own, so slow work in one lane never delays another. One request per
// connection ("Connection: close").
class Server {
public:
    using Handler = std::function<Response(const Request&)>;

    struct Lane {
        std::string name;
        int threads = 1;
        size_t maxQueued = 1024; // waiting requests beyond this are answered 503 at once
        bool background = false; // its threads yield the processor to every other lane
    };

    struct Limits {
        std::chrono::milliseconds requestDeadline{10000}; // the whole request must arrive in this: 408
        size_t maxConnections = 1024;                     // at once, in all: 503
        size_t maxConnectionsPerAddress = 32;             // at once, from one client address: 503
        size_t maxBodyBytes = 1 << 20;                    // 413
        std::chrono::milliseconds writeTimeout{5000};     // an answer not taken in this is dropped
    };

    Server(std::vector<Lane> lanes, Limits limits);
    ~Server();

    // A route: its method and exact path, and the lane that runs its handler.
    void Route(const std::string& method, const std::string& path, const std::string& lane, Handler handler);
    // Answers refusals (limits, unknown routes) in the routes' format.
    void SetRefusalBody(std::function<std::string(int status, const std::string& message)> body);

    bool Listen(int port); // on all interfaces (0: any free port); false when it cannot be bound
    void Stop();           // stops reading and answering, joins every thread
    bool Listening() const { return m_listenFd >= 0; }
    int Port() const { return m_port; } // the bound port while listening

private:
    struct Connection;
    struct LaneState;
    void ioLoop();
    void accept();
    void readFrom(Connection& c);
    void dispatch(std::unique_ptr<Connection> c);
    void refuse(Connection& c, int status, const std::string& message);
    void answer(int fd, const Response& response);
    void release(const std::string& peer);

    Limits m_limits;
    std::vector<std::unique_ptr<LaneState>> m_lanes;
    struct RouteEntry {
        size_t lane;
        Handler handler;
    };
    std::map<std::pair<std::string, std::string>, RouteEntry> m_routes;
    std::function<std::string(int, const std::string&)> m_refusalBody;

    int m_listenFd = -1;
    int m_port = 0;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_io;
    std::vector<std::unique_ptr<Connection>> m_reading; // owned by the I/O thread
    std::mutex m_peerMutex;
    std::map<std::string, size_t> m_perPeer;
    std::atomic<size_t> m_open{0};
};

} // namespace http
