#pragma once
#include "HttpRequest.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace http {

// An internal failure told to a client: the details (SQL, paths, exception texts) go to standard
// error only, under a short request id that the answer carries instead. Returns the id.
std::string ReportInternalError(const std::string& details);

// The cap on connections open at once: the one asked for, kept to half the descriptors the
// process may open, so the console keeps the rest for its database, exports and dialogs.
size_t ConnectionCap(size_t wanted, uint64_t descriptorLimit);

// HTTP/1.1 for a handful of routes, on libmicrohttpd: the library reads and writes every
// connection without blocking and enforces the connection caps; a complete request goes to the
// lane its route names, a pool of threads with a bounded queue of its own, while its connection
// is suspended, so slow work in one lane never delays another and no library thread waits.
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
        std::chrono::milliseconds requestDeadline{10000}; // the whole request must arrive in this
        std::chrono::milliseconds answerDeadline{300000}; // and its answer be taken in this
        size_t maxConnections = 16384;                    // at once, in all (see ConnectionCap)
        size_t maxConnectionsPerAddress = 400;            // at once, from one client address (a room behind a NAT)
        size_t maxHeaderBytes = 16 * 1024;                // request line and headers: 431
        size_t maxHeaderLines = 64;                       // 431
        size_t maxBodyBytes = 1 << 20;                    // plain or chunked: 413
    };

    using Clock = std::chrono::steady_clock;
    // now: the clock of the deadlines (a test's own, to reach a deadline without waiting for it).
    Server(std::vector<Lane> lanes, Limits limits, std::function<Clock::time_point()> now = Clock::now);
    ~Server();

    // A route: its method and exact path, and the lane that runs its handler.
    void Route(const std::string& method, const std::string& path, const std::string& lane, Handler handler);
    // Answers refusals (limits, unknown routes) in the routes' format.
    void SetRefusalBody(std::function<std::string(int status, const std::string& message)> body);
    // The body of a 500 for a handler that threw (the error is reported under requestId).
    void SetInternalErrorBody(std::function<std::string(const std::string& requestId)> body);
    // Headers sent with every answer, refusals included.
    void SetCommonHeaders(std::map<std::string, std::string> headers);

    bool Listen(int port); // on all interfaces (0: any free port); false when it cannot be bound
    void Stop();           // stops reading and answering, joins every thread
    int Port() const; // the bound port while listening
    unsigned long long AcceptCalls() const; // accept(2) calls made so far
    // One of the watchdog's rounds at once (it runs one every 200 ms): cuts up to 256
    // connections past their deadline by the server's clock.
    void CutOverdue();
    size_t OpenConnections() const; // those the library holds (each with its deadline)
    // Connections refused at a cap since Listen, by client address ("10.0.0.7").
    std::map<std::string, unsigned long long> RefusedConnections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace http
