#include "HttpServer.h"

#include "RequestParser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/rand.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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

using Clock = std::chrono::steady_clock;

struct Server::Connection {
    int fd = -1;
    std::string peer;
    RequestParser parser;
    Clock::time_point deadline;
    bool draining = false; // refused: what the client still sends is read and dropped, then closed
    Connection(int f, std::string p, size_t maxBody, Clock::time_point d) : fd(f), peer(std::move(p)), parser(maxBody), deadline(d) {}
};

struct Server::LaneState {
    Lane config;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<Connection>> queue;
    std::vector<std::thread> threads;
    bool stopping = false;
};

namespace {

void setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

constexpr std::chrono::milliseconds kDrainTime{2000};

} // namespace

Server::Server(std::vector<Lane> lanes, Limits limits) : m_limits(limits)
{
    for (Lane& lane : lanes) {
        auto state = std::make_unique<LaneState>();
        state->config = std::move(lane);
        m_lanes.push_back(std::move(state));
    }
    m_refusalBody = [](int, const std::string& message) { return message; };
}

Server::~Server()
{
    Stop();
}

void Server::Route(const std::string& method, const std::string& path, const std::string& lane, Handler handler)
{
    for (size_t i = 0; i < m_lanes.size(); ++i)
        if (m_lanes[i]->config.name == lane) {
            m_routes[{method, path}] = RouteEntry{i, std::move(handler)};
            return;
        }
    throw std::invalid_argument("no lane named " + lane);
}

void Server::SetRefusalBody(std::function<std::string(int, const std::string&)> body)
{
    m_refusalBody = std::move(body);
}

bool Server::Listen(int port)
{
    Stop();
    if (port < 0 || port > 65535) // 0: a port the system chooses, read with Port()
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_listenFd = fd;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stopping = false;
    for (auto& lane : m_lanes) {
        lane->stopping = false;
        for (int i = 0; i < lane->config.threads; ++i)
            lane->threads.emplace_back([this, state = lane.get()] {
                if (state->config.background) // the highest nice value a thread may give itself
                    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
                for (;;) {
                    std::unique_ptr<Connection> c;
                    {
                        std::unique_lock lock(state->mutex);
                        state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
                        if (state->queue.empty())
                            return;
                        c = std::move(state->queue.front());
                        state->queue.pop_front();
                    }
                    Request& request = c->parser.request();
                    request.peer = c->peer;
                    Response response;
                    try {
                        response = m_routes.at({request.method, request.path}).handler(request);
                    } catch (const std::exception& e) {
                        const std::string id = ReportInternalError(e.what());
                        response = Response{500, "application/json; charset=utf-8", m_refusalBody(500, "服务器内部错误（" + id + "）"), {}};
                    }
                    answer(c->fd, response);
                    ::close(c->fd);
                    release(c->peer);
                }
            });
    }
    m_io = std::thread([this] { ioLoop(); });
    return true;
}

void Server::Stop()
{
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
    if (m_io.joinable())
        m_io.join();
    for (auto& lane : m_lanes) {
        {
            std::lock_guard lock(lane->mutex);
            lane->stopping = true;
        }
        lane->wake.notify_all();
        for (std::thread& t : lane->threads)
            t.join();
        lane->threads.clear();
        for (auto& c : lane->queue) { // never started: the client hears nothing more
            ::close(c->fd);
            release(c->peer);
        }
        lane->queue.clear();
    }
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
    m_port = 0;
}

void Server::release(const std::string& peer)
{
    std::lock_guard lock(m_peerMutex);
    if (const auto it = m_perPeer.find(peer); it != m_perPeer.end() && --it->second == 0)
        m_perPeer.erase(it);
    --m_open;
}

void Server::answer(int fd, const Response& response)
{
    setBlocking(fd, true);
    timeval timeout{};
    timeout.tv_sec = m_limits.writeTimeout.count() / 1000;
    timeout.tv_usec = static_cast<suseconds_t>((m_limits.writeTimeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += response.body;
    size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the client went, or took longer than the write timeout
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

void Server::refuse(Connection& c, int status, const std::string& message)
{
    answer(c.fd, Response{status, "application/json; charset=utf-8", m_refusalBody(status, message), {}});
    // Read what the client still sends before closing, or it would get a reset instead of the answer.
    setBlocking(c.fd, false);
    c.draining = true;
    c.deadline = Clock::now() + kDrainTime;
}

void Server::dispatch(std::unique_ptr<Connection> c)
{
    Request& request = c->parser.request();
    const auto route = m_routes.find({request.method, request.path});
    if (route == m_routes.end()) {
        refuse(*c, 404, "没有这个接口");
        m_reading.push_back(std::move(c));
        return;
    }
    LaneState& lane = *m_lanes[route->second.lane];
    {
        std::lock_guard lock(lane.mutex);
        if (lane.queue.size() < lane.config.maxQueued) {
            lane.queue.push_back(std::move(c));
            lane.wake.notify_one();
            return;
        }
    }
    refuse(*c, 503, "服务器繁忙，请稍后重试");
    m_reading.push_back(std::move(c));
}

void Server::accept()
{
    for (;;) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes); // an answer goes out at once
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        auto c = std::make_unique<Connection>(fd, text, m_limits.maxBodyBytes, Clock::now() + m_limits.requestDeadline);
        bool tooMany = false;
        {
            std::lock_guard lock(m_peerMutex);
            tooMany = m_open >= m_limits.maxConnections || m_perPeer[c->peer] >= m_limits.maxConnectionsPerAddress;
            ++m_perPeer[c->peer];
            ++m_open;
        }
        if (tooMany)
            refuse(*c, 503, "连接过多，请稍后重试");
        m_reading.push_back(std::move(c));
    }
}

void Server::readFrom(Connection& c)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            c.deadline = Clock::time_point::min(); // gone: closed below
            c.draining = true;
            return;
        }
        if (c.draining)
            continue;
        const RequestParser::State state = c.parser.Feed(buffer, static_cast<size_t>(n));
        if (state == RequestParser::State::Failed) {
            refuse(c, c.parser.errorStatus(), c.parser.errorMessage());
            return;
        }
        if (state == RequestParser::State::Complete)
            return;
    }
}

void Server::ioLoop()
{
    std::vector<pollfd> fds;
    while (!m_stopping) {
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        auto next = Clock::now() + std::chrono::seconds(1);
        for (const auto& c : m_reading) {
            fds.push_back({c->fd, POLLIN, 0});
            next = std::min(next, c->deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, 1000)));
        if (m_stopping)
            break;
        for (size_t i = 0; i < m_reading.size(); ++i)
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))
                readFrom(*m_reading[i]);
        const auto now = Clock::now();
        std::vector<std::unique_ptr<Connection>> still;
        std::vector<std::unique_ptr<Connection>> complete;
        for (auto& c : m_reading) {
            if (!c->draining && c->parser.state() == RequestParser::State::Complete) {
                complete.push_back(std::move(c));
            } else if (c->draining && now >= c->deadline) {
                ::close(c->fd);
                release(c->peer);
            } else if (!c->draining && now >= c->deadline) {
                refuse(*c, 408, "请求超时");
                still.push_back(std::move(c));
            } else {
                still.push_back(std::move(c));
            }
        }
        m_reading = std::move(still);
        for (auto& c : complete)
            dispatch(std::move(c));
        if (fds[1].revents & POLLIN)
            accept();
    }
    for (auto& c : m_reading) {
        ::close(c->fd);
        release(c->peer);
    }
    m_reading.clear();
}

} // namespace http
