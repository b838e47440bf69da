#pragma once
// What the server keeps of its connections and requests, shared by HttpServer.cpp (starting,
// stopping, lanes, deadlines) and HttpRequests.cpp (reading a request, answering it).
#include "ConnectionCount.h"
#include "HttpServer.h"
#include "SharedFileAnswers.h"

#include <microhttpd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace http {

using Clock = std::chrono::steady_clock;

// A connection's deadline. The library's own timeout counts idleness only, so a client sending
// a byte now and then, or reading one, would hold its connection for ever: past its deadline a
// connection is shut down and the library closes it.
struct Watch {
    int fd = -1;
    std::string address; // ConnectionCount's key, given back when the connection closes
    // Written under watchMutex (the watchdog and the library's threads), read by the library's
    // threads without it: atomic, so a read never sees half of a write.
    std::atomic<Clock::time_point> deadline{Clock::time_point::max()};
};

struct RouteEntry {
    size_t lane;
    Server::Handler handler;
};

// One request, from its head to its answer (the library's per-request context).
struct Exchange {
    MHD_Connection* connection = nullptr;
    Watch* watch = nullptr;
    Request request;
    const RouteEntry* route = nullptr;
    int refusal = 0;
    std::string refusalMessage;
    bool bodyFollows = false; // the head announces a body (a length or chunks)
    bool closeAfter = false;  // the connection cannot carry another request after this answer
    bool dispatched = false;
    std::atomic<bool> answered{false}; // the lane set the response
    bool dropped = false;              // the server stops: closed without an answer
    Response response;
};

// The locks, in the order they may be taken: a lane's mutex, then watchMutex (a request put in
// its lane clears its deadline); ConnectionCount's is a leaf. The library's own are taken under a
// lane's (suspending a connection); the thread sanitizer's stage checks the order, theirs too.
struct LaneState {
    Server::Lane config;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Exchange*> queue;
    std::vector<std::thread> threads;
    bool stopping = false;
};

struct Server::Impl {
    Limits limits;
    std::function<Clock::time_point()> now; // the deadlines' clock
    std::vector<std::unique_ptr<LaneState>> lanes;
    std::map<std::pair<std::string, std::string>, RouteEntry> routes;
    std::function<std::string(int, const std::string&)> refusalBody = [](int, const std::string& m) { return m; };
    std::function<std::string(const std::string&)> internalErrorBody = [](const std::string& id) { return "internal error " + id; };
    std::map<std::string, std::string> commonHeaders;
    SharedFileAnswers files; // one answer per update file, for all its readers

    MHD_Daemon* daemon = nullptr;
    int port = 0;

    // Connections are accepted here, not by the library: out of descriptors, the library retries
    // at once for ever when it holds no connection yet, spinning a processor per thread.
    int listenFd = -1;
    int wakeFd = -1; // an eventfd: stops the acceptor
    std::thread acceptor;
    std::atomic<unsigned long long> acceptCalls{0}; // tests count them: out of descriptors, none spins
    std::unique_ptr<ConnectionCount> connections; // the caps, counted before the library sees a connection

    mutable std::mutex watchMutex;
    std::condition_variable watchWake;
    std::unordered_set<Watch*> watches;
    bool watchStopping = false;
    std::thread watchdog;

    // HttpServer.cpp: the deadlines and the lanes.
    void setDeadline(Watch* w, Clock::time_point deadline);
    void watchLoop();
    void cutOverdue(); // under watchMutex
    void runLane(LaneState& state);
    void acceptLoop();
    bool openListener(int onPort); // sets port
    void closeListener();

    // HttpRequests.cpp: a request from its head to its answer.
    MHD_Result onRequest(MHD_Connection* c, const char* url, const char* method, const char* version, const char* data, size_t* size,
                         void** context);
    // The head is complete: the request is read into the exchange and checked against the limits.
    void readHead(Exchange& x, const char* url, const char* method, const char* version);
    MHD_Result dispatch(Exchange& x);
    MHD_Result send(Exchange& x, Response& r);
    MHD_Result refuse(Exchange& x);
    static void setRefusal(Exchange& x, int status, const char* message);
};

} // namespace http
