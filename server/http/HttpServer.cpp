// The server's life: the listening socket and its acceptor, the library and the lanes, the
// connections' deadlines, stopping.
// Requests themselves are read and answered in HttpRequests.cpp.
#include "ServerImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace http {

// The id is four random bytes as eight hex digits, the ninth char holding the terminator: 0a ff 00
// 1c gives "0aff001c". Without random bytes it is all zeros, and the details are still logged.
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

// With 16384 wanted, a descriptor limit of 1024 gives 512, while 65536 leaves the 16384 as it is.
size_t ConnectionCap(size_t wanted, uint64_t descriptorLimit)
{
    return static_cast<size_t>(std::min<uint64_t>(wanted, descriptorLimit / 2));
}

FileBody::~FileBody()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Leaves -1 behind, so the destructor closes nothing and a second call returns -1.
int FileBody::release()
{
    return std::exchange(m_fd, -1);
}

namespace {

constexpr unsigned kLibraryThreads = 4;
// Asked for as large as a room opening its pages at once needs (64,000 connects in a burst
// overflowed 4,096 and waited for SYN retransmits); the kernel keeps it to net.core.somaxconn.
constexpr int kListenBacklog = 65535;

// The soft descriptor limit raised to the hard one; returns what is in force.
uint64_t RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If raising is refused, limit keeps the soft value read above, and that is what gets
        // returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // An unlimited count is reported as 1048576, which ConnectionCap halves to 524288.
    return limit.rlim_cur == RLIM_INFINITY ? uint64_t{1} << 20 : limit.rlim_cur;
}

} // namespace

bool Server::Impl::openListener(int onPort)
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    wakeFd = ::eventfd(0, EFD_CLOEXEC);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(onPort));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (listenFd < 0 || wakeFd < 0 || ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd, kListenBacklog) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeListener();
        return false;
    }
    port = ntohs(address.sin_port);
    return true;
}

void Server::Impl::closeListener()
{
    for (int* fd : {&listenFd, &wakeFd})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
}

// Takes watchMutex because the watchdog reads deadlines from its own thread; callers must not hold
// it already. A null watch is ignored.
void Server::Impl::setDeadline(Watch* w, Clock::time_point deadline)
{
    if (!w)
        return;
    std::lock_guard lock(watchMutex);
    w->deadline = deadline;
}

void Server::Impl::watchLoop()
{
    ::pthread_setname_np(::pthread_self(), "ravlin-watch"); // named so a profile or a benchmark can tell the server's threads
    std::unique_lock lock(watchMutex);
    while (!watchStopping) {
        watchWake.wait_for(lock, std::chrono::milliseconds(200));
        cutOverdue();
    }
}

void Server::Impl::cutOverdue()
{
    // At most so many cut a round (1,280 a second): connections opened at once reach their
    // deadline at once, and thousands closed and opened again in one round kept the library's
    // threads from the examinees' requests (a flood, idle kept-alive connections); the rest
    // are cut in the rounds after.
    constexpr int kCutsPerRound = 256;
    const auto t = now();
    int cuts = 0;
    for (Watch* w : watches)
        if (t >= w->deadline.load() && cuts++ < kCutsPerRound) {
            // The library sees the end of the stream and closes the connection; it tells
            // us (and we forget the descriptor) under this lock before it closes it.
            ::shutdown(w->fd, SHUT_RDWR);
            w->deadline = Clock::time_point::max();
        }
}

size_t Server::OpenConnections() const
{
    std::lock_guard lock(m->watchMutex);
    return m->watches.size();
}

void Server::CutOverdue()
{
    std::lock_guard lock(m->watchMutex);
    m->cutOverdue();
}

void Server::Impl::acceptLoop()
{
    ::pthread_setname_np(::pthread_self(), "ravlin-accept");
    bool starved = false; // out of descriptors (or another failure that would recur at once)
    bool told = false;
    for (;;) {
        // A starved listening socket stays readable: it is left alone a while, and the clients
        // wait in its backlog until descriptors are back.
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (::poll(fds, starved ? 1 : 2, starved ? 100 : -1) < 0) {
            // Never given up while the server runs (an exam would stop without a word): told
            // once, tried again in 100 ms; only Stop ends this loop.
            if (errno != EINTR && !told)
                std::fprintf(stderr, "exam server: cannot wait for connections (%s); trying again\n", std::strerror(errno));
            told = told || errno != EINTR;
            starved = errno != EINTR;
            continue;
        }
        if (fds[0].revents != 0)
            return;
        starved = false;
        for (;;) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            ++acceptCalls;
            if (fd >= 0) {
                told = false;
                const auto* from = reinterpret_cast<sockaddr*>(&address);
                const std::string key = ConnectionCount::AddressKey(from);
                if (!connections->Admit(key))
                    ::close(fd); // over a cap: closed at once, before the library sees it
                else if (MHD_add_connection(daemon, fd, from, length) != MHD_YES)
                    connections->Release(key); // the library closed it
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                starved = true;
                if (!told)
                    std::fprintf(stderr, "exam server: cannot accept connections (%s); they wait\n", std::strerror(errno));
                told = true;
            }
            break;
        }
    }
}

void Server::Impl::runLane(LaneState& state)
{
    ::pthread_setname_np(::pthread_self(), "ravlin-lane");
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
            x->response = Response{500, "application/json; charset=utf-8", internalErrorBody(id), {}, nullptr};
        }
        x->answered = true;
        MHD_resume_connection(x->connection);
    }
}


Server::Server(std::vector<Lane> lanes, Limits limits, std::function<Clock::time_point()> now) : m(std::make_unique<Impl>())
{
    m->limits = limits;
    m->now = std::move(now);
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

// The lane's name is resolved to its index here, so dispatch can index lanes directly and an
// unknown name throws at registration. Registering the same method and path again replaces the
// entry. Library threads look routes up without a lock, so all must be in place before Listen.
void Server::Route(const std::string& method, const std::string& path, const std::string& lane, Handler handler)
{
    for (size_t i = 0; i < m->lanes.size(); ++i)
        if (m->lanes[i]->config.name == lane) {
            m->routes[{method, path}] = RouteEntry{i, std::move(handler)};
            return;
        }
    throw std::invalid_argument("no lane named " + lane);
}

// Set before Listen, as it is read without a lock. Library threads call it for refusals and lane
// threads for handlers that threw, so the function must bear concurrent calls.
void Server::SetRefusalBody(std::function<std::string(int, const std::string&)> body)
{
    m->refusalBody = std::move(body);
}

void Server::SetInternalErrorBody(std::function<std::string(const std::string& requestId)> body)
{
    m->internalErrorBody = std::move(body);
}

void Server::SetCommonHeaders(std::map<std::string, std::string> headers)
{
    m->commonHeaders = std::move(headers);
}

int Server::Port() const
{
    return m->port;
}

unsigned long long Server::AcceptCalls() const
{
    return m->acceptCalls.load();
}

std::map<std::string, unsigned long long> Server::RefusedConnections() const
{
    std::map<std::string, unsigned long long> out;
    if (!m->connections)
        return out;
    for (const auto& [key, count] : m->connections->Refused()) {
        char text[INET6_ADDRSTRLEN] = {};
        const int family = key.size() == 4 ? AF_INET : AF_INET6;
        if ((key.size() == 4 || key.size() == 16) && ::inet_ntop(family, key.data(), text, sizeof text))
            out[text] += count;
    }
    return out;
}

namespace {

MHD_Result onRequestThunk(void* cls, MHD_Connection* c, const char* url, const char* method, const char* version, const char* data,
                          size_t* size, void** context)
{
    return static_cast<Server::Impl*>(cls)->onRequest(c, url, method, version, data, size, context);
}

void onCompleted(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode)
{
    auto* impl = static_cast<Server::Impl*>(cls);
    auto* x = static_cast<Exchange*>(*context);
    if (!x)
        return;
    // The next request on a kept-alive connection has the same time to arrive whole.
    impl->setDeadline(x->watch, impl->now() + impl->limits.requestDeadline);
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
        if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            w->address = ConnectionCount::AddressKey(info->client_addr);
        w->deadline = impl->now() + impl->limits.requestDeadline;
        std::lock_guard lock(impl->watchMutex);
        impl->watches.insert(w);
        *socketContext = w;
    } else if (auto* w = static_cast<Watch*>(*socketContext)) {
        impl->connections->Release(w->address);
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
    const uint64_t descriptors = RaiseDescriptorLimit();
    const size_t connectionCap = ConnectionCap(m->limits.maxConnections, descriptors);
    if (connectionCap < m->limits.maxConnections)
        std::fprintf(stderr,
                     "exam server: at most %zu connections at once, as the process may open %llu descriptors; "
                     "%zu need a limit of %zu (ulimit -n)\n",
                     connectionCap, static_cast<unsigned long long>(descriptors), m->limits.maxConnections, 2 * m->limits.maxConnections);
    m->connections = std::make_unique<ConnectionCount>(connectionCap, m->limits.maxConnectionsPerAddress);
    // The deadlines are the watchdog's. The library's idle timeout is only a backstop past both:
    // it counts the wait for a full send buffer to drain by a third as idleness, and so cut
    // steady readers of a large file slower than the server (a desk's share of the network).
    const auto longest = std::max(m->limits.requestDeadline, m->limits.answerDeadline);
    const auto idleSeconds = static_cast<unsigned>(std::max<long long>(1, (longest.count() + 999) / 1000 + 1));
    if (!m->openListener(port))
        return false;
    // The caps are ours (see ConnectionCount); the library's is set where it is never reached: it
    // splits it among its threads, and a thread may be handed every connection, and count a
    // closed one a little longer than we do.
    const auto libraryCap = static_cast<unsigned>(std::min<uint64_t>(uint64_t{connectionCap} * kLibraryThreads * 2, UINT32_MAX / 2));
    // Four library threads: a flood cut at its deadline closes and reopens thousands of
    // connections at once, and with two the examinees' requests waited behind that burst (the
    // load bench's heartbeat p99 under a flood: 3.4–4.9 times calm with two, 1.3–2.3 with four).
    m->daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC, 0, nullptr, nullptr,
        &onRequestThunk, m.get(),
        MHD_OPTION_THREAD_POOL_SIZE, kLibraryThreads,                                     //
        MHD_OPTION_CONNECTION_LIMIT, libraryCap,                                          //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(m->limits.maxHeaderBytes * 2),          //
        MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,                                       //
        MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, m.get(),                               //
        MHD_OPTION_NOTIFY_CONNECTION, &onConnection, m.get(),                             //
        MHD_OPTION_END);
    if (!m->daemon) {
        m->closeListener();
        m->port = 0;
        return false;
    }
    {
        std::lock_guard lock(m->watchMutex);
        m->watchStopping = false;
    }
    m->watchdog = std::thread([impl = m.get()] { impl->watchLoop(); });
    m->acceptor = std::thread([impl = m.get()] { impl->acceptLoop(); });
    for (auto& lane : m->lanes) {
        lane->stopping = false;
        for (int i = 0; i < lane->config.threads; ++i)
            lane->threads.emplace_back([impl = m.get(), state = lane.get()] { impl->runLane(*state); });
    }
    return true;
}

// The order matters: the acceptor ends before its descriptors are closed and before the daemon it
// feeds goes away, and the lanes end before the library does. It waits for handlers already
// running, and must not be called from one, since it would join its own thread.
void Server::Stop()
{
    // A null daemon means not listening, so a repeated Stop, or one after a failed Listen, does
    // nothing.
    if (!m->daemon)
        return;
    const uint64_t one = 1;
    // The acceptor never reads the counter, so the descriptor stays readable and the signal is not
    // lost if it is busy accepting.
    if (::write(m->wakeFd, &one, sizeof one) < 0)
        std::perror("exam server: waking the acceptor");
    m->acceptor.join();
    m->closeListener();
    for (auto& lane : m->lanes) {
        {
            std::lock_guard lock(lane->mutex);
            // Set under the lane's mutex, so a thread between testing its condition and sleeping
            // cannot miss the notification.
            lane->stopping = true;
        }
        lane->wake.notify_all();
        for (std::thread& t : lane->threads)
            t.join();
        lane->threads.clear();
        for (Exchange* x : lane->queue) { // never started: the client hears nothing more
            // Set before the resume, so that onRequest returns MHD_NO and the library closes the
            // connection.
            x->dropped = true;
            MHD_resume_connection(x->connection);
        }
        lane->queue.clear();
    }
    // The library requires suspended connections to be resumed before it is stopped, which the
    // loop above has done.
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
