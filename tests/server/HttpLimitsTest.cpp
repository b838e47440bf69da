#include "http/ConnectionCount.h"
#include "http/HttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct Answer {
    int status = 0; // 0: the connection ended with no answer
    std::string body;
};

// Reads one answer: its head, then as many body bytes as it announces.
Answer readAnswer(int fd)
{
    std::string in;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t need = std::string::npos;
    for (;;) {
        if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
            const auto at = in.find("Content-Length: ");
            need = headEnd + 4 + (at < headEnd ? std::stoul(in.substr(at + 16)) : 0);
        }
        if (need != std::string::npos && in.size() >= need)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, static_cast<size_t>(n));
    }
    Answer a;
    if (need != std::string::npos && in.size() >= need && in.compare(0, 9, "HTTP/1.1 ") == 0) {
        a.status = std::stoi(in.substr(9, 3));
        a.body = in.substr(headEnd + 4, need - headEnd - 4);
    }
    return a;
}

// A server with quick routes and one slow one, and raw sockets as clients. The slow route waits
// until the test opens its gate, so the order of events is the test's, not the clock's.
class HttpLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short, for the tests that wait for a cut; long beside any quick exchange, even on a
        // loaded machine.
        limits.requestDeadline = std::chrono::milliseconds(4000);
        limits.answerDeadline = std::chrono::milliseconds(4000);
        limits.maxConnectionsPerAddress = 6;
        limits.maxBodyBytes = 64;
    }
    void start()
    {
        server = std::make_unique<http::Server>(std::vector<http::Server::Lane>{{"fast", 2, 100}, {"slow", 1, 2}}, limits,
                                                [this] { return http::Server::Clock::now() + std::chrono::milliseconds(skew.load()); });
        server->Route("GET", "/quick", "fast", [](const http::Request&) { return http::Response{200, "text/plain", "ok", {}, nullptr}; });
        server->Route("GET", "/throws", "fast", [](const http::Request&) -> http::Response { throw std::runtime_error("secret detail"); });
        server->SetInternalErrorBody([](const std::string& id) { return "{\"error\":\"internal\",\"requestId\":\"" + id + "\"}"; });
        server->Route("POST", "/echo", "fast", [](const http::Request& r) { return http::Response{200, "text/plain", r.body, {}, nullptr}; });
        server->Route("GET", "/fields", "fast", [](const http::Request& r) {
            return http::Response{200, "text/plain", r.query.at("path") + "|" + r.query.at("a") + "|" + r.header("authorization"), {}, nullptr};
        });
        server->Route("GET", "/big", "fast", [this](const http::Request&) {
            http::Response r{200, "application/octet-stream", {}, {}, nullptr};
            r.file = std::make_shared<http::FileBody>(::open(bigFile.c_str(), O_RDONLY | O_CLOEXEC), bigSize);
            return r;
        });
        server->Route("GET", "/numbered", "fast", [this](const http::Request& r) { // bigFile.N
            const std::string path = bigFile + "." + r.query.at("n");
            http::Response a{200, "application/octet-stream", {}, {}, nullptr};
            a.file = std::make_shared<http::FileBody>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), bigSize);
            return a;
        });
        server->Route("POST", "/slow", "slow", [this](const http::Request&) {
            std::unique_lock lock(gateMutex);
            ++slowEntered;
            gateChanged.notify_all();
            gateChanged.wait(lock, [this] { return gateOpen; });
            return http::Response{200, "text/plain", "slow", {}, nullptr};
        });
        ASSERT_TRUE(server->Listen(0));
        port = server->Port();
    }
    void makeBigFile(int mebibytes)
    {
        // Of this process alone: tests running at once in other processes make their own.
        bigFile = ::testing::TempDir() + "big-update-" + std::to_string(::getpid()) + ".bin";
        bigSize = static_cast<uint64_t>(mebibytes) << 20;
        FILE* f = std::fopen(bigFile.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block(1 << 20, 'u');
        for (int i = 0; i < mebibytes; ++i)
            std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    void TearDown() override
    {
        openGate();
        if (!bigFile.empty())
            std::remove(bigFile.c_str());
    }
    void openGate()
    {
        std::lock_guard lock(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }
    void waitUntilSlowEntered(int n)
    {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [&] { return slowEntered >= n; });
    }
    // A connection from a loopback address of the test's choice (all of 127/8 is this machine);
    // a small receive buffer makes a slow reader (set before connecting: it sets the window).
    int connectTo(const char* from = nullptr, int receiveBuffer = 0)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        timeval t{15, 0}; // only a hang reaches this
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        return fd;
    }
    static void send(int fd, const std::string& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    static Answer answerOn(int fd)
    {
        Answer a = readAnswer(fd);
        ::close(fd);
        return a;
    }
    int quick(const char* from = nullptr)
    {
        const int fd = connectTo(from);
        send(fd, "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
        return answerOn(fd).status;
    }
    // Whether the server has answered on the connection yet (or closed it), without waiting.
    static bool answered(int fd)
    {
        char b;
        const ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Whether the server ended the connection: a read that gives the end or an error, not the
    // receive timeout.
    static bool endedByServer(int fd)
    {
        char b[256];
        ssize_t n;
        while ((n = ::recv(fd, b, sizeof b, 0)) > 0) {
        }
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // Until the library holds n connections (each then has its deadline by the server's clock).
    void waitUntilHeld(size_t n)
    {
        for (int tries = 0; tries < 1000 && server->OpenConnections() < n; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(server->OpenConnections(), n);
    }
    // Moves the server's clock on past a deadline, and runs the watchdog's round at once.
    void passTime(std::chrono::milliseconds by)
    {
        skew += by.count();
        server->CutOverdue();
    }

    http::Server::Limits limits;
    std::atomic<long long> skew{0}; // ms the server's clock is ahead of the real one
    int port = 0;
    std::unique_ptr<http::Server> server;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    int slowEntered = 0;
    std::string bigFile;
    uint64_t bigSize = 0;
};

struct RequestCase {
    const char* name;
    std::string bytes;
    int status;
    const char* body; // of a 200
};

class RequestLimitsTest : public HttpLimitsTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestLimitsTest, IsReadOrRefusedWithTheLimitsStatus)
{
    start();
    const RequestCase& c = GetParam();
    SCOPED_TRACE(c.name);
    const int fd = connectTo();
    // Sent in pieces: no request depends on how its bytes arrive.
    for (size_t at = 0; at < c.bytes.size(); at += 700)
        ::send(fd, c.bytes.data() + at, std::min<size_t>(700, c.bytes.size() - at), MSG_NOSIGNAL);
    const Answer a = answerOn(fd);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.status == 200) {
        EXPECT_EQ(a.body, c.body) << c.name;
    }
}

std::string manyLines(int n)
{
    std::string s = "GET /quick HTTP/1.1\r\nHost: x\r\n";
    for (int i = 1; i < n; ++i)
        s += "X-" + std::to_string(i) + ": 1\r\n";
    return s + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestLimitsTest,
    ::testing::Values(
        RequestCase{"plain body", "POST /echo?x=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        RequestCase{"chunked body", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n", 200, "hello"},
        RequestCase{"body over the limit", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 65\r\n\r\n" + std::string(65, 'x'), 413, ""},
        RequestCase{"a body far over the limit is read to its end, so its sender hears the refusal", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'x'), 413, ""},
        RequestCase{"chunked body over the limit",
                    "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n30\r\n" + std::string(48, 'x') + "\r\n30\r\n" +
                        std::string(48, 'x') + "\r\n0\r\n\r\n",
                    413, ""},
        // Never ends: cut at the deadline, with nothing of it kept.
        RequestCase{"one huge chunk", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffff\r\n" + std::string(2000, 'x'), 0, ""},
        RequestCase{"header block over the limit", "GET /quick HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431, ""},
        RequestCase{"header block far over the limit", "GET /quick HTTP/1.1\r\nHost: x\r\nX: " + std::string(200000, 'a') + "\r\n\r\n", 431, ""},
        RequestCase{"too many header lines", manyLines(65), 431, ""},
        RequestCase{"as many header lines as allowed", manyLines(64), 200, "ok"},
        RequestCase{"bad length", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400, ""},
        RequestCase{"other transfer coding", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501, ""},
        RequestCase{"unknown path", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 404, ""},
        RequestCase{"HTTP/1.1 without a host", "GET /quick HTTP/1.1\r\n\r\n", 400, ""},
        RequestCase{"two different lengths", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 2\r\n\r\nhello", 400, ""},
        RequestCase{"the same length twice", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        RequestCase{"a coding name in capitals", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, "hello"},
        // Only the head is sent: a refusal comes at once, never an invitation to send the body.
        RequestCase{"a body over the limit waiting for its invitation",
                    "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\nExpect: 100-continue\r\n\r\n", 413, ""},
        RequestCase{"a body for an unknown path waiting for its invitation",
                    "POST /nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-Continue\r\n\r\n", 404, ""},
        RequestCase{"no request line: closed", "hello\r\n\r\n", 0, ""}));

TEST_F(HttpLimitsTest, QueryAndHeaderValuesAreDecoded)
{
    start();
    const int fd = connectTo();
    send(fd, "GET /fields?path=%5Csub%5C%E5%AE%A2.dll&a=b+c HTTP/1.1\r\nHost: x\r\nAuthorization:  basic eA== \r\n\r\n");
    EXPECT_EQ(answerOn(fd).body, "\\sub\\客.dll|b c|basic eA==");
}

// A handler that throws is answered 500 in the form the routes' owner set, with the id the
// details were reported under, never the exception's text.
TEST_F(HttpLimitsTest, AHandlerThatThrowsIsAnsweredInTheOwnersForm)
{
    start();
    const int fd = connectTo();
    std::fflush(stderr);
    send(fd, "GET /throws HTTP/1.1\r\nHost: x\r\n\r\n");
    const Answer a = answerOn(fd);
    EXPECT_EQ(a.status, 500);
    ASSERT_EQ(a.body.size(), std::string(R"({"error":"internal","requestId":""})").size() + 8) << a.body;
    EXPECT_EQ(a.body.rfind(R"({"error":"internal","requestId":")", 0), 0u) << a.body;
    EXPECT_EQ(a.body.find("secret"), std::string::npos);
}

TEST_F(HttpLimitsTest, ATricklingRequestIsCutAtItsDeadlineWhileOthersAreAnswered)
{
    limits.requestDeadline = std::chrono::seconds(30); // reached by the test's clock, never by waiting
    start();
    std::vector<int> slow;
    for (int i = 0; i < 5; ++i) { // one header line, then nothing more
        slow.push_back(connectTo());
        send(slow.back(), "GET /quick HTTP/1.1\r\nX: 1\r\n");
    }
    EXPECT_EQ(quick(), 200);
    for (int fd : slow) // the quick one was not kept behind them
        EXPECT_FALSE(answered(fd));
    // A line now and then keeps the connection busy, so only a deadline for the whole request
    // ends it (the library's idle timeout would not).
    ASSERT_EQ(::send(slow[0], "Y: 2\r\n", 6, MSG_NOSIGNAL), 6);
    EXPECT_FALSE(answered(slow[0]));
    waitUntilHeld(slow.size());
    passTime(std::chrono::seconds(31));
    for (int fd : slow) {
        // The held count includes the quick one's kept-alive connection: a slow one the library
        // took in only after the clock moved has its deadline from then, and the next step of
        // the clock is past it.
        for (int again = 0; again < 3; ++again) {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, 2000) > 0)
                break;
            passTime(std::chrono::seconds(31));
        }
        EXPECT_TRUE(endedByServer(fd));
        EXPECT_EQ(answerOn(fd).status, 0);
    }
}

TEST_F(HttpLimitsTest, ConnectionsOfOneAddressAreCappedAndTheOverflowIsClosedAtOnce)
{
    limits.requestDeadline = std::chrono::seconds(10);
    start();
    std::vector<int> open;
    for (int i = 0; i < 7; ++i)
        open.push_back(connectTo());
    // The library's two threads may take the last two in either order: one of the seven, not
    // always the seventh, is the one over the cap. It is closed at once, while the six are
    // held until their deadline.
    std::vector<pollfd> polled;
    for (int fd : open)
        polled.push_back({fd, POLLIN, 0});
    ASSERT_EQ(::poll(polled.data(), polled.size(), 5000), 1);
    const auto over = std::find_if(polled.begin(), polled.end(), [](const pollfd& p) { return p.revents != 0; });
    EXPECT_TRUE(endedByServer(over->fd));
    ::close(over->fd);
    open.erase(open.begin() + (over - polled.begin()));
    for (int fd : open)
        EXPECT_FALSE(answered(fd));
    EXPECT_EQ(quick("127.0.0.2"), 200); // another address is served meanwhile
    for (int fd : open)
        ::close(fd);
    // The server counts a connection off once it has read its end: until then it may refuse.
    int again = 0;
    for (int tries = 0; tries < 200 && (again = quick()) != 200; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(again, 200);
}

TEST_F(HttpLimitsTest, AFloodFromManyAddressesLeavesOthersServed)
{
    limits.maxConnectionsPerAddress = 4;
    limits.requestDeadline = std::chrono::seconds(10);
    start();
    std::vector<int> flood;
    char address[32];
    for (int host = 2; host <= 250; ++host) {
        std::snprintf(address, sizeof address, "127.0.0.%d", host);
        for (int i = 0; i < 4; ++i)
            flood.push_back(connectTo(address));
    }
    // One of the last address's five is over its cap (the library's threads may take its last
    // two in either order): closed at once, the others held.
    flood.push_back(connectTo("127.0.0.250"));
    std::vector<pollfd> last;
    for (size_t i = flood.size() - 5; i < flood.size(); ++i)
        last.push_back({flood[i], POLLIN, 0});
    ASSERT_EQ(::poll(last.data(), last.size(), 5000), 1);
    for (const pollfd& p : last) {
        if (p.revents != 0)
            EXPECT_TRUE(endedByServer(p.fd));
        else
            EXPECT_FALSE(answered(p.fd));
    }
    // What a held flood costs the server's processor is a figure of server_load_bench (held flood).
    EXPECT_EQ(quick("127.0.0.1"), 200);
    for (int fd : flood)
        ::close(fd);
}

TEST_F(HttpLimitsTest, RunningOutOfDescriptorsDoesNotMakeTheServerSpin)
{
    start();
    std::vector<int> sockets;
    for (int i = 0; i < 5; ++i)
        sockets.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 1); // no descriptor left for the server to accept into
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers; // the gaps below the highest descriptor taken too
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int fd : sockets) {
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        send(fd, "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    // Out of descriptors the acceptor tries again every 100 ms, not at once for ever: counted,
    // not timed (a loaded machine only makes the count smaller).
    const unsigned long long before = server->AcceptCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const unsigned long long calls = server->AcceptCalls() - before;
    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_LT(calls, 100u) << "accept tried " << calls << " times while no descriptor was free";
    for (int fd : sockets) { // served once descriptors are there again
        timeval t{15, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        EXPECT_EQ(answerOn(fd).status, 200);
    }
}

// Descriptors this process holds now: the server's and the test's own.
size_t openDescriptors()
{
    size_t n = 0;
    for (int fd = 0; fd < 65536; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++n;
    return n;
}

// Waves of idle connections past the total cap, each from many addresses and under their
// per-address cap: the ones over the cap are closed, the rest held, then all dropped by the
// client. After each wave the server's descriptors come back, and it still answers and stops.
TEST_F(HttpLimitsTest, WavesPastTheTotalCapLeaveTheServerServingAndStoppable)
{
    limits.maxConnections = 60;
    limits.requestDeadline = std::chrono::seconds(30); // only the client ends the held ones
    start();
    const size_t before = openDescriptors();
    char address[32];
    for (int wave = 0; wave < 3; ++wave) {
        std::vector<int> held;
        for (int host = 2; host < 52; ++host) { // 50 addresses, 4 each: 200, over the cap of 60
            std::snprintf(address, sizeof address, "127.0.1.%d", host);
            for (int i = 0; i < 4; ++i)
                held.push_back(connectTo(address));
        }
        // The overflow is closed at once: wait until it all has been (bounded only to tell a
        // hang from a close).
        size_t ended = 0;
        std::vector<bool> seen(held.size(), false);
        for (int round = 0; round < 300 && ended < held.size() - 60; ++round) {
            std::vector<pollfd> polled;
            for (int fd : held)
                polled.push_back({fd, POLLIN, 0});
            ::poll(polled.data(), polled.size(), 50);
            for (size_t i = 0; i < polled.size(); ++i)
                if (polled[i].revents != 0 && !seen[i]) {
                    seen[i] = true;
                    ++ended;
                }
        }
        EXPECT_EQ(ended, held.size() - 60) << "wave " << wave;
        for (int fd : held)
            ::close(fd);
        size_t now = 0;
        for (int round = 0; round < 300 && (now = openDescriptors()) != before; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(now, before) << "wave " << wave << ": the server's ends of the connections are closed";
    }
    EXPECT_EQ(quick("127.0.0.1"), 200);
    auto stopped = std::async(std::launch::async, [this] { server->Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "Stop hangs";
    if (stopped.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        std::_Exit(1); // a server that never stops cannot be destroyed either
}

// More connections reach their deadline at once than the watchdog cuts in a round: the rest
// are cut in the rounds after, none is left.
TEST_F(HttpLimitsTest, ThousandsPastTheirDeadlineAtOnceAreAllCut)
{
    limits.requestDeadline = std::chrono::seconds(30);
    limits.answerDeadline = std::chrono::seconds(60); // the library's own timeout far beyond the test's wait
    start();
    std::vector<int> silent;
    char address[32];
    for (int host = 2; host < 202; ++host) { // 200 addresses, 5 each: 1,000 silent connections
        std::snprintf(address, sizeof address, "127.0.2.%d", host);
        for (int i = 0; i < 5; ++i)
            silent.push_back(connectTo(address));
    }
    // Each connection is the library's once it has been accepted: then all are past the
    // deadline at once, four times the most one round cuts.
    waitUntilHeld(silent.size());
    passTime(std::chrono::seconds(31));
    for (int round = 0; round < 3; ++round)
        server->CutOverdue();
    for (int fd : silent) // each waits at most its receive timeout: only a hang reaches it
        EXPECT_TRUE(endedByServer(fd));
    for (int fd : silent)
        ::close(fd);
    EXPECT_EQ(quick(), 200);
}

// A port another server holds is refused, and the refused server can still listen elsewhere.
TEST_F(HttpLimitsTest, APortInUseIsRefusedAndLeavesTheServerFree)
{
    start();
    http::Server second(std::vector<http::Server::Lane>{{"fast", 1, 10}}, limits);
    second.Route("GET", "/quick", "fast", [](const http::Request&) { return http::Response{200, "text/plain", "second", {}, nullptr}; });
    EXPECT_FALSE(second.Listen(port));
    EXPECT_EQ(second.Port(), 0);
    EXPECT_FALSE(second.Listen(70000));
    EXPECT_EQ(quick(), 200); // the first goes on
    ASSERT_TRUE(second.Listen(0));
    EXPECT_NE(second.Port(), port);
    const int firstPort = port;
    port = second.Port();
    const int fd = connectTo();
    send(fd, "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answerOn(fd).body, "second");
    port = firstPort;
}

TEST_F(HttpLimitsTest, AFullLaneIsRefusedAndOtherLanesGoOn)
{
    start();
    const auto postSlow = [&] {
        const int fd = connectTo();
        send(fd, "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        return fd;
    };
    const int running = postSlow();
    waitUntilSlowEntered(1); // the lane's one thread is held at the gate
    std::vector<int> waiting; // two wait in its queue, one is refused
    for (int i = 0; i < 3; ++i)
        waiting.push_back(postSlow());
    // The refusal comes while the gate is still shut: the first answer on any of the three.
    std::vector<pollfd> polled;
    for (int fd : waiting)
        polled.push_back({fd, POLLIN, 0});
    ASSERT_EQ(::poll(polled.data(), polled.size(), 15000), 1);
    const auto refused = std::find_if(polled.begin(), polled.end(), [](const pollfd& p) { return p.revents != 0; });
    EXPECT_EQ(answerOn(refused->fd).status, 503);
    waiting.erase(waiting.begin() + (refused - polled.begin()));
    EXPECT_EQ(quick(), 200); // another lane goes on meanwhile
    openGate();
    EXPECT_EQ(answerOn(running).status, 200);
    for (int fd : waiting)
        EXPECT_EQ(answerOn(fd).status, 200);
}

// A request that waits in its lane, or runs there, past the connection's request deadline is
// answered: the lane's time is the server's, not the client's.
TEST_F(HttpLimitsTest, ARequestHeldInItsLanePastTheRequestDeadlineIsAnswered)
{
    limits.requestDeadline = std::chrono::seconds(30);
    limits.answerDeadline = std::chrono::seconds(60);
    start();
    const int fd = connectTo();
    send(fd, "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    waitUntilSlowEntered(1);
    // Rounds of the watchdog past the request's deadline, the handler still at its gate.
    for (int round = 0; round < 3; ++round)
        passTime(std::chrono::seconds(31));
    EXPECT_FALSE(answered(fd)) << "nothing cut it meanwhile";
    openGate();
    const Answer a = answerOn(fd);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "slow");
}

TEST_F(HttpLimitsTest, SlowReadersHoldNoThreadAndAreCutAtTheAnswersDeadline)
{
    limits.answerDeadline = std::chrono::seconds(60); // reached by the test's clock
    // A closed connection counts against its address until the server has read its end: the
    // quick ones below would otherwise meet the cap now and then.
    limits.maxConnectionsPerAddress = 32;
    makeBigFile(20);
    start();
    std::vector<int> readers;
    for (int i = 0; i < 4; ++i) { // more than the fast lane's two threads
        const int fd = connectTo(nullptr, 4096);
        send(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
        readers.push_back(fd);
    }
    char b[64];
    for (int fd : readers) // each has begun to get its file
        EXPECT_GT(::recv(fd, b, sizeof b, 0), 0);
    EXPECT_EQ(quick(), 200);
    EXPECT_EQ(quick(), 200);
    EXPECT_EQ(quick(), 200);
    // A few bytes more, then past the deadline; what is left in the buffers is taken: the
    // answer was cut, never the whole file.
    for (int fd : readers)
        ::recv(fd, b, sizeof b, 0);
    passTime(std::chrono::seconds(61));
    std::vector<char> rest(1 << 16);
    for (int fd : readers) {
        uint64_t got = 0;
        ssize_t n;
        while ((n = ::recv(fd, rest.data(), rest.size(), 0)) > 0)
            got += static_cast<uint64_t>(n);
        EXPECT_TRUE(n == 0 || errno == ECONNRESET) << "cut, not timed out";
        EXPECT_LT(got, bigSize / 2);
        ::close(fd);
    }
}

// A reader taking the answer steadily, but slower than the server can send, waits now and then
// for the send buffer to drain by a third: that is no idleness, and it gets the whole file.
TEST_F(HttpLimitsTest, ASteadySlowReaderGetsTheWholeFileWithinTheAnswersDeadline)
{
    limits.requestDeadline = std::chrono::milliseconds(1000); // much shorter than the download
    limits.answerDeadline = std::chrono::seconds(60);
    makeBigFile(6);
    start();
    const int fd = connectTo();
    send(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    std::vector<char> chunk(48 << 10);
    uint64_t got = 0;
    ssize_t n;
    while ((n = ::recv(fd, chunk.data(), chunk.size(), MSG_WAITALL)) > 0) { // about 1 MB/s
        got += static_cast<uint64_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ::close(fd);
    EXPECT_GT(got, bigSize) << "the head and the whole file";
}

// The server's descriptors open on a file (its kept answers and any being made).
size_t descriptorsOn(const std::string& path)
{
    size_t n = 0;
    char target[4096];
    for (int fd = 0; fd < 65536; ++fd) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, static_cast<size_t>(len)).rfind(path, 0) == 0)
            ++n;
    }
    return n;
}

// Many slow readers of one file hold one descriptor on it between them, not one each (which ran
// the process out of descriptors under the connection cap); a file replaced meanwhile is sent
// new to the next reader, while those under way get the old one whole.
TEST_F(HttpLimitsTest, SlowReadersOfOneFileShareOneDescriptorAndAReplacedFileIsSentNew)
{
    limits.answerDeadline = std::chrono::seconds(60);
    limits.maxConnectionsPerAddress = 64;
    makeBigFile(20);
    start();
    std::vector<int> readers;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectTo(nullptr, i > 0 ? 4096 : 0); // the first takes its answer at full speed below
        send(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
        readers.push_back(fd);
    }
    char b[64];
    for (int fd : readers) // each has its answer under way
        ASSERT_GT(::recv(fd, b, sizeof b, MSG_PEEK), 0);
    EXPECT_EQ(descriptorsOn(bigFile), 1u);

    const uint64_t oldSize = bigSize;
    const std::string next = bigFile + ".new";
    {
        FILE* f = std::fopen(next.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(std::string(1000, 'v').data(), 1, 1000, f);
        std::fclose(f);
    }
    ASSERT_EQ(std::rename(next.c_str(), bigFile.c_str()), 0);
    bigSize = 1000;
    const int fresh = connectTo();
    send(fresh, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    const Answer a = answerOn(fresh);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, std::string(1000, 'v'));

    // An old reader takes its answer: the old file, whole.
    const Answer old = readAnswer(readers[0]);
    EXPECT_EQ(old.status, 200);
    EXPECT_EQ(old.body.size(), oldSize);
    EXPECT_EQ(old.body.find_first_not_of('u'), std::string::npos);
    for (int fd : readers)
        ::close(fd);
}

// More files read at once than answers are kept: the ones let go are still sent whole to the
// readers that have them, and afterwards only the kept ones hold a descriptor.
TEST_F(HttpLimitsTest, AnswersLetGoWhileBeingReadAreSentWholeAndCloseAfter)
{
    limits.answerDeadline = std::chrono::seconds(60);
    limits.maxConnectionsPerAddress = 64;
    bigFile = ::testing::TempDir() + "numbered-" + std::to_string(::getpid());
    bigSize = 8u << 20; // more than the socket buffers take: each answer is still being sent
    constexpr int kFiles = 40; // past the 32 kept
    for (int n = 0; n < kFiles; ++n) {
        const std::string path = bigFile + "." + std::to_string(n);
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bigSize)), 0); // zeros, and no disk
        ::close(fd);
    }
    start();
    std::vector<int> readers;
    for (int n = 0; n < kFiles; ++n) {
        const int fd = connectTo();
        send(fd, "GET /numbered?n=" + std::to_string(n) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        readers.push_back(fd);
    }
    char b[64];
    for (int fd : readers) // every answer under way
        ASSERT_GT(::recv(fd, b, sizeof b, MSG_PEEK), 0);
    for (int n = 0; n < kFiles; ++n) {
        const Answer a = answerOn(readers[static_cast<size_t>(n)]);
        EXPECT_EQ(a.status, 200) << n;
        EXPECT_EQ(a.body.size(), bigSize) << n;
        EXPECT_EQ(a.body.find_first_not_of('\0'), std::string::npos) << n;
    }
    size_t open = 0;
    for (int tries = 0; tries < 300 && (open = descriptorsOn(bigFile + ".")) != 32; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the last readers' ends are let go
    EXPECT_EQ(open, 32u) << "the kept answers' descriptors, and no more";
    for (int n = 0; n < kFiles; ++n)
        std::remove((bigFile + "." + std::to_string(n)).c_str());
    bigFile.clear();
}

} // namespace

namespace {

TEST(ConnectionCap, KeepsHalfTheDescriptorsForTheRestOfTheProcess)
{
    struct Case {
        size_t wanted;
        uint64_t descriptors;
        size_t cap;
    };
    for (const Case& c : {Case{16384, 1048576, 16384}, Case{16384, 20000, 10000}, Case{1024, 20000, 1024}, Case{16384, 1024, 512}})
        EXPECT_EQ(http::ConnectionCap(c.wanted, c.descriptors), c.cap) << c.wanted << " of " << c.descriptors;
}

} // namespace

namespace {

TEST(ConnectionCount, HoldsBothCapsAndGivesBackWhatItCounted)
{
    http::ConnectionCount count(3, 2);
    EXPECT_TRUE(count.Admit("a"));
    EXPECT_TRUE(count.Admit("a"));
    EXPECT_FALSE(count.Admit("a")) << "over the address's cap";
    EXPECT_TRUE(count.Admit("b"));
    EXPECT_FALSE(count.Admit("c")) << "over the total cap";
    EXPECT_EQ(count.Refused(), (std::unordered_map<std::string, unsigned long long>{{"a", 1}, {"c", 1}}));
    EXPECT_EQ(count.Open(), 3u);
    count.Release("never admitted");
    EXPECT_EQ(count.Open(), 3u);
    count.Release("a");
    EXPECT_TRUE(count.Admit("b")) << "a released room for anyone";
    count.Release("b");
    EXPECT_TRUE(count.Admit("c"));
    EXPECT_EQ(count.Open(), 3u);
    for (const char* k : {"a", "b", "c"})
        count.Release(k);
    EXPECT_EQ(count.Open(), 0u);
    http::ConnectionCount noAddressCap(2, 0);
    EXPECT_TRUE(noAddressCap.Admit("a"));
    EXPECT_TRUE(noAddressCap.Admit("a"));
    EXPECT_FALSE(noAddressCap.Admit("a"));
}

} // namespace
