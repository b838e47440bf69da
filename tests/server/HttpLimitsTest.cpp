#include "http/HttpServer.h"
#include "http/RequestParser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct ParseCase {
    const char* name;
    std::string bytes;
    http::RequestParser::State state;
    int status; // of a refusal
    const char* body;
};

class RequestParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RequestParserTest, ReadsOrRefusesWithTheLimitsStatus)
{
    const ParseCase& c = GetParam();
    // Fed one byte at a time: no request depends on how its bytes arrive.
    http::RequestParser parser(64);
    http::RequestParser::State state = http::RequestParser::State::Incomplete;
    for (char b : c.bytes)
        state = parser.Feed(&b, 1);
    EXPECT_EQ(state, c.state) << c.name;
    if (c.state == http::RequestParser::State::Failed) {
        EXPECT_EQ(parser.errorStatus(), c.status) << c.name;
    }
    if (c.state == http::RequestParser::State::Complete) {
        EXPECT_EQ(parser.request().body, c.body) << c.name;
    }
}

std::string manyLines(int n)
{
    std::string s = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < n; ++i)
        s += "X-" + std::to_string(i) + ": 1\r\n";
    return s + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestParserTest,
    ::testing::Values(
        ParseCase{"plain body", "POST /a?x=1 HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", http::RequestParser::State::Complete, 0, "hello"},
        ParseCase{"body not yet all there", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel", http::RequestParser::State::Incomplete, 0, ""},
        ParseCase{"chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n",
                  http::RequestParser::State::Complete, 0, "hello"},
        ParseCase{"body over the limit", "POST /a HTTP/1.1\r\nContent-Length: 65\r\n\r\n", http::RequestParser::State::Failed, 413, ""},
        ParseCase{"chunked body over the limit", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n30\r\n" + std::string(48, 'x') +
                                                     "\r\n30\r\n" + std::string(48, 'x') + "\r\n0\r\n\r\n",
                  http::RequestParser::State::Failed, 413, ""},
        ParseCase{"one huge chunk", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffff\r\n", http::RequestParser::State::Failed, 413, ""},
        ParseCase{"header block over the limit", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a'), http::RequestParser::State::Failed, 431, ""},
        ParseCase{"too many header lines", manyLines(65), http::RequestParser::State::Failed, 431, ""},
        ParseCase{"as many header lines as allowed", manyLines(64), http::RequestParser::State::Complete, 0, ""},
        ParseCase{"bad length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", http::RequestParser::State::Failed, 400, ""},
        ParseCase{"other transfer coding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", http::RequestParser::State::Failed, 501, ""},
        ParseCase{"no request line", "hello\r\n\r\n", http::RequestParser::State::Failed, 400, ""}));

TEST(RequestParser, QueryAndHeaderNamesAreDecoded)
{
    http::RequestParser parser;
    const std::string bytes = "GET /api/update/file?path=%5Csub%5C%E5%AE%A2.dll&a=b+c HTTP/1.1\r\nAuthorization:  basic eA== \r\n\r\n";
    ASSERT_EQ(parser.Feed(bytes.data(), bytes.size()), http::RequestParser::State::Complete);
    EXPECT_EQ(parser.request().path, "/api/update/file");
    EXPECT_EQ(parser.request().query.at("path"), "\\sub\\客.dll");
    EXPECT_EQ(parser.request().query.at("a"), "b c");
    EXPECT_EQ(parser.request().header("authorization"), "basic eA==");
}

// A server with one quick route and one slow one, and raw sockets as clients. The slow route
// waits until the test opens its gate, so the order of events is the test's, not the clock's.
class HttpLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http::Server::Limits limits;
        limits.requestDeadline = std::chrono::milliseconds(3000);
        limits.maxConnectionsPerAddress = 6;
        limits.maxBodyBytes = 1024;
        server = std::make_unique<http::Server>(std::vector<http::Server::Lane>{{"fast", 2, 100}, {"slow", 1, 2}}, limits);
        server->Route("GET", "/quick", "fast", [](const http::Request&) { return http::Response{200, "text/plain", "ok", {}}; });
        server->Route("POST", "/slow", "slow", [this](const http::Request&) {
            std::unique_lock lock(gateMutex);
            ++slowEntered;
            gateChanged.notify_all();
            gateChanged.wait(lock, [this] { return gateOpen; });
            return http::Response{200, "text/plain", "slow", {}};
        });
        ASSERT_TRUE(server->Listen(0));
        port = server->Port();
    }
    void TearDown() override { openGate(); }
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
    int connectTo()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        timeval t{15, 0}; // three slow answers in a row take 7.5 s
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        return fd;
    }
    static void send(int fd, const std::string& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    // The status of the answer on the connection, 0 when none came.
    static int status(int fd)
    {
        std::string in;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            in.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        return in.size() > 12 && in.compare(0, 9, "HTTP/1.1 ") == 0 ? std::stoi(in.substr(9, 3)) : 0;
    }
    int quick() { const int fd = connectTo(); send(fd, "GET /quick HTTP/1.1\r\n\r\n"); return status(fd); }
    // Whether the server has answered on the connection yet (or closed it), without waiting.
    static bool answered(int fd)
    {
        char b;
        const ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

    int port = 0;
    std::unique_ptr<http::Server> server;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    int slowEntered = 0;
};

TEST_F(HttpLimitsTest, ATricklingRequestGetsItsTimeoutWhileOthersAreAnswered)
{
    std::vector<int> slow;
    for (int i = 0; i < 5; ++i) { // one header line, then nothing more
        slow.push_back(connectTo());
        send(slow.back(), "GET /quick HTTP/1.1\r\nX: 1\r\n");
    }
    EXPECT_EQ(quick(), 200);
    for (int fd : slow) // the quick one was not kept behind them
        EXPECT_FALSE(answered(fd));
    send(slow[0], "Y: 2\r\n"); // more lines do not extend the deadline
    for (int fd : slow)
        EXPECT_EQ(status(fd), 408);
}

TEST_F(HttpLimitsTest, ConnectionsOfOneAddressAreCapped)
{
    std::vector<int> open;
    for (int i = 0; i < 6; ++i)
        open.push_back(connectTo());
    EXPECT_EQ(quick(), 503); // accepted after the six, which the server counts first
    for (int fd : open)
        ::close(fd);
    // The server counts a connection off once it has read its end: until then it may refuse.
    int again = 0;
    for (int tries = 0; tries < 200 && (again = quick()) == 503; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(again, 200);
}

TEST_F(HttpLimitsTest, AFullLaneIsRefusedAndOtherLanesGoOn)
{
    const auto postSlow = [&] {
        const int fd = connectTo();
        send(fd, "POST /slow HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        return fd;
    };
    const int running = postSlow();
    waitUntilSlowEntered(1); // the lane's one thread is held at the gate
    std::vector<int> waiting; // two wait in its queue, one is refused
    for (int i = 0; i < 3; ++i)
        waiting.push_back(postSlow());
    // While the slow lane is held; the three before it were read first (sent before it connected).
    EXPECT_EQ(quick(), 200);
    openGate();
    EXPECT_EQ(status(running), 200);
    std::multiset<int> statuses;
    for (int fd : waiting)
        statuses.insert(status(fd));
    EXPECT_EQ(statuses, (std::multiset<int>{200, 200, 503}));
}

TEST_F(HttpLimitsTest, HugeHeadersAndBodiesAreRefusedWithoutBeingKept)
{
    int fd = connectTo();
    send(fd, "GET /quick HTTP/1.1\r\n");
    std::string line = "X: " + std::string(1000, 'a') + "\r\n";
    for (int i = 0; i < 20; ++i)
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    EXPECT_EQ(status(fd), 431);
    fd = connectTo();
    send(fd, "POST /slow HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'x') + "\r\n10\r\n");
    EXPECT_EQ(status(fd), 413);
    EXPECT_EQ(quick(), 200);
}

} // namespace
