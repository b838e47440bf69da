#include "HttpServer.h"

#include <microhttpd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace http {

std::string ReportInternalError(const std::string& details)
{
    unsigned char bytes[4];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        std::memset(bytes, 0, sizeof bytes);
    char id[9];
    std::snprintf(id, sizeof id, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    std::fprintf(stderr, "exam server: request %s failed: %s\n", id, details.c_str());
    return id;
}

size_t ConnectionCap(size_t wanted, uint64_t descriptorLimit)
{
    return static_cast<size_t>(std::min<uint64_t>(wanted, descriptorLimit / 2));
}

FileBody::~FileBody()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileBody::release()
{
    return std::exchange(m_fd, -1);
}

namespace {

using Clock = std::chrono::steady_clock;

// The soft descriptor limit raised to the hard one; returns what is in force.
uint64_t RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? uint64_t{1} << 20 : limit.rlim_cur;
}

} // namespace

// A connection's deadline. The library's own timeout counts idleness only, so a client sending
// a byte now and then, or reading one, would hold its connection for ever: past its deadline a
// connection is shut down and the library closes it.
struct Watch {
    int fd = -1;
    Clock::time_point deadline = Clock::time_point::max();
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
    bool dispatched = false;
    std::atomic<bool> answered{false}; // the lane set the response
    bool dropped = false;              // the server stops: closed without an answer
    Response response;
};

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
    std::vector<std::unique_ptr<LaneState>> lanes;
    std::map<std::pair<std::string, std::string>, RouteEntry> routes;
    std::function<std::string(int, const std::string&)> refusalBody = [](int, const std::string& m) { return m; };
    std::map<std::string, std::string> commonHeaders;

    MHD_Daemon* daemon = nullptr;
    int port = 0;
    size_t connectionCap = 0;

    std::mutex watchMutex;
    std::condition_variable watchWake;
    std::unordered_set<Watch*> watches;
    bool watchStopping = false;
    std::thread watchdog;

    void setDeadline(Watch* w, Clock::time_point deadline)
    {
        if (!w)
            return;
        std::lock_guard lock(watchMutex);
        w->deadline = deadline;
    }

    void watchLoop()
    {
        std::unique_lock lock(watchMutex);
        while (!watchStopping) {
            watchWake.wait_for(lock, std::chrono::milliseconds(200));
            const auto now = Clock::now();
            for (Watch* w : watches)
                if (now >= w->deadline) {
                    // The library sees the end of the stream and closes the connection; it tells
                    // us (and we forget the descriptor) under this lock before it closes it.
                    ::shutdown(w->fd, SHUT_RDWR);
                    w->deadline = Clock::time_point::max();
                }
        }
    }

    MHD_Result send(Exchange& x, Response& r)
    {
        MHD_Response* m = nullptr;
        if (r.file) {
            const uint64_t size = r.file->size();
            m = MHD_create_response_from_fd64(size, r.file->release());
        } else {
            m = MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
        }
        if (!m)
            return MHD_NO;
        MHD_add_response_header(m, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
        for (const auto& [name, value] : commonHeaders)
            MHD_add_response_header(m, name.c_str(), value.c_str());
        for (const auto& [name, value] : r.headers)
            MHD_add_response_header(m, name.c_str(), value.c_str());
        setDeadline(x.watch, Clock::now() + limits.answerDeadline);
        const MHD_Result queued = MHD_queue_response(x.connection, static_cast<unsigned>(r.status), m);
        MHD_destroy_response(m);
        return queued;
    }

    MHD_Result refuse(Exchange& x)
    {
        Response r{x.refusal, "application/json; charset=utf-8", refusalBody(x.refusal, x.refusalMessage), {}, nullptr};
        return send(x, r);
    }

    static void setRefusal(Exchange& x, int status, const char* message)
    {
        if (x.refusal == 0) {
            x.refusal = status;
            x.refusalMessage = message;
        }
    }

    // The head is complete: the request is read into the exchange and checked against the limits.
    void readHead(Exchange& x, const char* url, const char* method)
    {
        Request& req = x.request;
        req.method = method;
        req.path = url;
        MHD_get_connection_values(
            x.connection, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char* value) {
                std::string name(key);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
                std::string text(value ? value : "");
                text.erase(text.find_last_not_of(" \t") + 1); // the whitespace around a value is not part of it
                static_cast<Request*>(cls)->headers[name] = text;
                return MHD_YES;
            },
            &req);
        MHD_get_connection_values(
            x.connection, MHD_GET_ARGUMENT_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char* value) {
                static_cast<Request*>(cls)->query[key] = value ? value : "";
                return MHD_YES;
            },
            &req);
        if (const auto* info = MHD_get_connection_info(x.connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            info && info->client_addr && info->client_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
            req.peer = text;
        }
        const auto* size = MHD_get_connection_info(x.connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        const size_t lines = static_cast<size_t>(std::max(0, MHD_get_connection_values(x.connection, MHD_HEADER_KIND, nullptr, nullptr)));
        if ((size && size->header_size > limits.maxHeaderBytes) || lines > limits.maxHeaderLines)
            setRefusal(x, 431, "请求头过大");
        const std::string coding = req.header("transfer-encoding");
        if (!coding.empty() && coding != "chunked")
            setRefusal(x, 501, "不支持的传输编码");
        const std::string length = req.header("content-length");
        if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > limits.maxBodyBytes)
            setRefusal(x, 413, "请求体过大");
        if (x.watch && Clock::now() >= x.watch->deadline)
            setRefusal(x, 408, "请求超时");
        const auto route = routes.find({req.method, req.path});
        if (route == routes.end())
            setRefusal(x, 404, "没有这个接口");
        else
            x.route = &route->second;
    }

    MHD_Result dispatch(Exchange& x)
    {
        LaneState& lane = *lanes[x.route->lane];
        {
            std::lock_guard lock(lane.mutex);
            if (lane.stopping)
                return MHD_NO;
            if (lane.queue.size() < lane.config.maxQueued) {
                x.dispatched = true;
                setDeadline(x.watch, Clock::time_point::max()); // the lane's time is ours, not the client's
                MHD_suspend_connection(x.connection);
                lane.queue.push_back(&x);
                lane.wake.notify_one();
                return MHD_YES;
            }
        }
        setRefusal(x, 503, "服务器繁忙，请稍后重试");
        return refuse(x);
    }

    MHD_Result onRequest(MHD_Connection* c, const char* url, const char* method, const char* data, size_t* size, void** context)
    {
        auto* x = static_cast<Exchange*>(*context);
        if (!x) {
            x = new Exchange;
            *context = x;
            x->connection = c;
            if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
                x->watch = static_cast<Watch*>(info->socket_context);
            readHead(*x, url, method);
            // Refused on its head: answered at once when no body follows; else once the body
            // (read and dropped) has come, for a client still sending would miss the answer.
            const bool bodyFollows = x->request.header("transfer-encoding") == "chunked" ||
                                     std::strtoull(x->request.header("content-length").c_str(), nullptr, 10) > 0;
            return x->refusal && !bodyFollows ? refuse(*x) : MHD_YES;
        }
        if (*size > 0) {
            if (x->request.body.size() + *size > limits.maxBodyBytes)
                setRefusal(*x, 413, "请求体过大");
            // Past the limit the rest is read and dropped, to be refused once it ends: the library
            // takes an answer only then (a body that never ends is cut at the deadline).
            if (x->refusal == 0)
                x->request.body.append(data, *size);
            else
                x->request.body.clear();
            *size = 0;
            return MHD_YES;
        }
        if (x->dropped)
            return MHD_NO;
        if (x->answered)
            return send(*x, x->response);
        if (x->dispatched) // woken before its answer: wait on
            return MHD_YES;
        if (x->refusal == 0 && x->watch && Clock::now() >= x->watch->deadline)
            setRefusal(*x, 408, "请求超时");
        return x->refusal ? refuse(*x) : dispatch(*x);
    }

    void runLane(LaneState& state)
    {
        if (state.config.background) // the highest nice value a thread may give itself
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        for (;;) {
            Exchange* x = nullptr;
            {
                std::unique_lock lock(state.mutex);
                state.wake.wait(lock, [&] { return state.stopping || !state.queue.empty(); });
                if (state.stopping)
                    return;
                x = state.queue.front();
                state.queue.pop_front();
            }
            try {
                x->response = x->route->handler(x->request);
            } catch (const std::exception& e) {
                const std::string id = ReportInternalError(e.what());
                x->response = Response{500, "application/json; charset=utf-8", refusalBody(500, "服务器内部错误（" + id + "）"), {}, nullptr};
            }
            x->answered = true;
            MHD_resume_connection(x->connection);
        }
    }
};

Server::Server(std::vector<Lane> lanes, Limits limits) : m(std::make_unique<Impl>())
{
    m->limits = limits;
    for (Lane& lane : lanes) {
        auto state = std::make_unique<LaneState>();
        state->config = std::move(lane);
        m->lanes.push_back(std::move(state));
    }
}

Server::~Server()
{
    Stop();
}

void Server::Route(const std::string& method, const std::string& path, const std::string& lane, Handler handler)
{
    for (size_t i = 0; i < m->lanes.size(); ++i)
        if (m->lanes[i]->config.name == lane) {
            m->routes[{method, path}] = RouteEntry{i, std::move(handler)};
            return;
        }
    throw std::invalid_argument("no lane named " + lane);
}

void Server::SetRefusalBody(std::function<std::string(int, const std::string&)> body)
{
    m->refusalBody = std::move(body);
}

void Server::SetCommonHeaders(std::map<std::string, std::string> headers)
{
    m->commonHeaders = std::move(headers);
}

bool Server::Listening() const
{
    return m->daemon != nullptr;
}

int Server::Port() const
{
    return m->port;
}

size_t Server::ConnectionLimit() const
{
    return m->connectionCap;
}

namespace {

MHD_Result onRequestThunk(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char* data,
                          size_t* size, void** context)
{
    return static_cast<Server::Impl*>(cls)->onRequest(c, url, method, data, size, context);
}

void onCompleted(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode)
{
    auto* impl = static_cast<Server::Impl*>(cls);
    auto* x = static_cast<Exchange*>(*context);
    if (!x)
        return;
    // The next request on a kept-alive connection has the same time to arrive whole.
    impl->setDeadline(x->watch, Clock::now() + impl->limits.requestDeadline);
    delete x;
    *context = nullptr;
}

void onConnection(void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code)
{
    auto* impl = static_cast<Server::Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* w = new Watch;
        if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
            w->fd = info->connect_fd;
        w->deadline = Clock::now() + impl->limits.requestDeadline;
        std::lock_guard lock(impl->watchMutex);
        impl->watches.insert(w);
        *socketContext = w;
    } else if (auto* w = static_cast<Watch*>(*socketContext)) {
        std::lock_guard lock(impl->watchMutex);
        impl->watches.erase(w);
        delete w;
        *socketContext = nullptr;
    }
}

} // namespace

bool Server::Listen(int port)
{
    Stop();
    if (port < 0 || port > 65535) // 0: a port the system chooses, read with Port()
        return false;
    m->connectionCap = ConnectionCap(m->limits.maxConnections, RaiseDescriptorLimit());
    const auto idleSeconds = static_cast<unsigned>(std::max<long long>(1, (m->limits.requestDeadline.count() + 999) / 1000));
    m->daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, static_cast<uint16_t>(port), nullptr, nullptr, &onRequestThunk, m.get(),
        MHD_OPTION_THREAD_POOL_SIZE, 2u,                                                  //
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(m->connectionCap),             //
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(m->limits.maxConnectionsPerAddress), //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(m->limits.maxHeaderBytes * 2),          //
        MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,                                       //
        MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, m.get(),                               //
        MHD_OPTION_NOTIFY_CONNECTION, &onConnection, m.get(),                             //
        MHD_OPTION_END);
    if (!m->daemon)
        return false;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m->daemon, MHD_DAEMON_INFO_BIND_PORT);
    m->port = info ? info->port : port;
    {
        std::lock_guard lock(m->watchMutex);
        m->watchStopping = false;
    }
    m->watchdog = std::thread([impl = m.get()] { impl->watchLoop(); });
    for (auto& lane : m->lanes) {
        lane->stopping = false;
        for (int i = 0; i < lane->config.threads; ++i)
            lane->threads.emplace_back([impl = m.get(), state = lane.get()] { impl->runLane(*state); });
    }
    return true;
}

void Server::Stop()
{
    if (!m->daemon)
        return;
    for (auto& lane : m->lanes) {
        {
            std::lock_guard lock(lane->mutex);
            lane->stopping = true;
        }
        lane->wake.notify_all();
        for (std::thread& t : lane->threads)
            t.join();
        lane->threads.clear();
        for (Exchange* x : lane->queue) { // never started: the client hears nothing more
            x->dropped = true;
            MHD_resume_connection(x->connection);
        }
        lane->queue.clear();
    }
    MHD_stop_daemon(m->daemon);
    m->daemon = nullptr;
    {
        std::lock_guard lock(m->watchMutex);
        m->watchStopping = true;
    }
    m->watchWake.notify_all();
    if (m->watchdog.joinable())
        m->watchdog.join();
    m->port = 0;
}

} // namespace http
