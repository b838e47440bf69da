// Runs: build/bench/server_load_bench [clients=500] [start spread in ms=2000] [attacks, e.g. 2,6]
// 500 simulated clients on loopback, each: login, 20 heartbeats, one result of ~1,000
// characters, logout; the host queries the shared connection every second meanwhile. Once
// calm, then under each attack: 40 clients sending practice results of 200,000 characters
// while 32 connections trickle header lines; a connection flood from 200 addresses, each
// holding as many connections as it may; 8,000 connections reading a 20 MB update file a few
// bytes every two seconds; requests sent a byte at a time; 100 pipelined requests per write; 7,500
// idle kept-alive connections; 8,000 slow readers of the page; a mix of malformed heads. Heartbeat
// p99 of each and its ratio to calm, peak memory.
// Then the typing page to every client at once, and result submissions per second against a
// bare loop of single-row inserts with the same durability (encrypted, WAL, synchronous FULL,
// one transaction each), as a ratio.
#include "ExamServer.h"
#include "ExamService.h"
#include "TextGen.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Statement.h"
#include "initdb/ProgramFolder.h"
#include "simclient/SimClient.h"
#include "util/Common.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Puts an exam server under the load of a full room and prints latency, memory and throughput.
// main builds a program folder, starts the server in this process and runs the same simulated exam
// four times, once calm and three times beside a different hostile load. It then times page
// downloads, and result submissions sent by a second copy of this program, started with --senders
// and steered over its standard input and output. The service, the host thread and the checks
// share one database connection. Thread loops end through atomic flags, which are cleared before
// the threads are joined.
long residentKb()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    // Stays 0 when the file has no VmRSS line.
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb;
}

// Processor time of the server's own threads (the library's "MHD-…" and ours "ravlin-…"),
// not the clients' that share this process.
double serverCpuSeconds()
{
    double ticks = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll();
        if (!name.startsWith("MHD") && !name.startsWith("ravlin-"))
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // utime and stime are the 14th and 15th fields; the name before them may hold spaces.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields[11].toDouble() + fields[12].toDouble();
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace

// The senders of the throughput run: logs every client in and types its text, says "ready",
// and on a line of input sends every result, 32 at a time; prints "sent OK SECONDS".
int runSenders(int port, int clients)
{
    // Both vectors are indexed by client number: texts[i] is what sessions[i] typed.
    std::vector<std::unique_ptr<simclient::Client>> sessions;
    std::vector<QString> texts;
    for (int i = 0; i < clients; ++i) {
        auto c = std::make_unique<simclient::Client>("127.0.0.1", port);
        // The numbers from 50000 up are those main put on the roster. The last argument is true
        // here, while the practice senders in main pass false.
        c->Login(QString::number(50000 + i), QStringLiteral("pw"), QStringLiteral("B"), true);
        // Seeded with the client number, so every run types the same texts.
        std::mt19937 r(static_cast<unsigned>(i));
        texts.push_back(simclient::Type(c->Article(), {}, r).first);
        sessions.push_back(std::move(c));
    }
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString before = QDateTime::currentDateTime().addSecs(-600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    std::printf("ready\n");
    // Standard output is a pipe here and therefore buffered; without the flush the parent would
    // wait for "ready" until its time runs out.
    std::fflush(stdout);
    char go[16];
    // Logins and typing are done by now, so the measured time holds submissions only. If the
    // parent closes the pipe, fgets returns null and the process ends instead of waiting on.
    if (!std::fgets(go, sizeof go, stdin))
        return 1;
    std::atomic<int> next{0}, ok{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> senders;
    for (int s = 0; s < 32; ++s)
        senders.emplace_back([&] {
            // The atomic increment hands each index to exactly one thread. With 500 clients, the
            // values from 500 on tell the 32 threads to stop.
            for (int i; (i = next++) < clients;)
                ok += sessions[static_cast<size_t>(i)]->SubmitExam(before, now, texts[static_cast<size_t>(i)]).status == 200 ? 1 : 0;
        });
    for (auto& t : senders)
        t.join();
    // main splits this line at the spaces and expects exactly three words.
    std::printf("sent %d %.6f\n", ok.load(), std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--senders") == 0)
        return runSenders(std::atoi(argv[2]), std::atoi(argv[3]));
    const int clients = argc > 1 ? std::atoi(argv[1]) : 500;
    const int spreadMs = argc > 2 ? std::atoi(argv[2]) : 2000; // 0: every client at the same instant
    QTemporaryDir folder;
    initdb::Options options;
    options.folder = folder.path();
    options.adminPassword = QStringLiteral("bench");
    options.demo = true;
    initdb::initializeProgramFolder(options);
    Database db;
    db.open(folder.filePath(QStringLiteral("data.db")), TDataModule1::DatabaseFile(folder.path() + u'/').key);
    std::mt19937 rng(3);
    db.exec(QStringLiteral("update 考试文章 set 考试文章=? where _ccid=1"), {QString::fromStdU16String(bench::chineseText(rng, 1000))});
    db.exec(QStringLiteral("update 系统设置 set Value='3' where Name='度量单位'"));
    db.exec(QStringLiteral("update 系统设置 set Value='100' where Name='考试次数'"));
    db.startTransaction();
    for (int i = 0; i < clients; ++i) {
        db.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码) values (?,?,?,'pw')"), {1000 + i, QString::number(50000 + i), QStringLiteral("考生%1").arg(i)});
        db.exec(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,考试次数) values (?,1,?,?,?,0)"),
                {1000 + i, 1000 + i, QString::number(50000 + i), QStringLiteral("考生%1").arg(i)});
    }
    db.commit();

    // The update file the slow readers take.
    const QString update = folder.filePath(QStringLiteral("UpdateFile/UpdateClient"));
    QDir().mkpath(update);
    {
        QFile big(update + QStringLiteral("/big.bin"));
        big.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'u');
        for (int i = 0; i < 20; ++i)
            big.write(block);
    }
    MakeUpdateFileMd5(update);

    examserver::ExamService service;
    service.SetConnection(db.handle());
    service.SetUpdateFolder(update);
    service.SetTestSession(1);
    examserver::ExamServer server(service, QStringLiteral("AdminSa"), QStringLiteral("x"));
    // Every simulated client shares 127.0.0.1, where a room has an address per machine.
    server.SetMaxConnectionsPerAddress(4096);
    int lastId = 0;
    if (!server.Start(0))
        return 1;
    const int port = server.Port();

    // The host reads through the same connection every second, as the live grid does.
    std::atomic<bool> running{true};
    std::thread host([&] {
        while (running) {
            Statement st(db.handle(), QStringLiteral("select count(*) from 联网考试 where _ccid=1"));
            st.step();
            for (int i = 0; i < 10 && running; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    enum class Attack { None, LongTexts, Flood, SlowReaders, ByteByByte, Pipelined, IdleKeepAlive, SlowPageReaders, Malformed, HeldFlood };
    const auto connectFrom = [&](const char* from) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };

    // One exam of every client, under one attack or none. Returns the heartbeat p99 in ms.
    auto runExam = [&](Attack attack, int round) {
        const bool hostile = attack == Attack::LongTexts;
        db.exec(QStringLiteral("update 场次档案 set 考试次数=0"));
        std::vector<simclient::ExamineeOptions> examinees;
        for (int i = 0; i < clients; ++i) {
            simclient::ExamineeOptions o;
            o.number = QString::number(50000 + i);
            o.password = QStringLiteral("pw");
            o.heartbeats = 20;
            o.heartbeatInterval = std::chrono::milliseconds(500); // 10 s between heartbeats, 20 times faster
            o.seed = static_cast<unsigned>(i + 1 + round * clients);
            o.typing.errorRate = 0.03;
            // Examinees sit down over two seconds rather than within one millisecond.
            o.startDelay = std::chrono::milliseconds(spreadMs * i / clients);
            examinees.push_back(o);
        }
        const long startKb = residentKb();
        std::atomic<bool> attacking{attack != Attack::None};
        std::vector<std::thread> attackers;
        std::atomic<int> practiceAnswers[6] = {}; // 200, 413, 422, 503, other, none
        if (hostile) {
            for (int a = 0; a < 40; ++a)
                attackers.emplace_back([&, a] {
                    std::mt19937 r(static_cast<unsigned>(a + 1000));
                    std::uniform_int_distribution<int> letter('a', 'z');
                    QString article, typed;
                    for (int i = 0; i < 200000; ++i) {
                        article += QChar(letter(r));
                        typed += QChar(letter(r));
                    }
                    simclient::Client c("127.0.0.1", port);
                    c.Login(QString::number(50000 + a), QStringLiteral("pw"), QStringLiteral("X"), false);
                    const QString t = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                    // Built once: what is measured is the server's work, not the attackers'.
                    const std::string body = simclient::json{{"token", c.Token()},
                                                             {"startTime", t.toStdString()},
                                                             {"endTime", t.toStdString()},
                                                             {"articleText", article.toStdString()},
                                                             {"typedText", typed.toStdString()}}
                                                 .dump();
                    article.clear();
                    typed.clear();
                    httplib::Client raw("127.0.0.1", port);
                    raw.set_read_timeout(60);
                    while (attacking) {
                        const auto res = raw.Post("/api/practice/result", body, "application/json");
                        const int status = res ? res->status : 0;
                        const int slot = status == 200 ? 0 : status == 413 ? 1 : status == 422 ? 2 : status == 503 ? 3 : status == 0 ? 5 : 4;
                        ++practiceAnswers[slot];
                        if (status == 503)
                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                });
            for (int a = 0; a < 32; ++a)
                attackers.emplace_back([&] {
                    while (attacking) {
                        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                        sockaddr_in addr{};
                        addr.sin_family = AF_INET;
                        addr.sin_port = htons(static_cast<uint16_t>(port));
                        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                            ::send(fd, "POST /api/heartbeat HTTP/1.1\r\n", 31, MSG_NOSIGNAL);
                            for (int line = 0; attacking && line < 100; ++line) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                if (::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) <= 0)
                                    break; // the server gave up on it: start over
                            }
                        }
                        ::close(fd);
                    }
                });
        }
        std::atomic<int> floodHeld{0};
        if (attack == Attack::Flood)
            for (int a = 0; a < 200; ++a)
                attackers.emplace_back([&, a] {
                    // The examinees share 127.0.0.1; the flood comes from 127.0.0.2 on, each address
                    // holding the 32 connections it may, opened again as the server closes them.
                    char from[32];
                    std::snprintf(from, sizeof from, "127.0.%d.%d", a / 250, 2 + a % 250);
                    std::vector<int> held;
                    while (attacking) {
                        while (held.size() < 32 && attacking) {
                            const int fd = connectFrom(from);
                            if (fd < 0)
                                break;
                            held.push_back(fd);
                            ++floodHeld;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        for (auto it = held.begin(); it != held.end();) {
                            char b;
                            const ssize_t n = ::recv(*it, &b, 1, MSG_DONTWAIT);
                            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                                ::close(*it);
                                --floodHeld;
                                it = held.erase(it);
                            } else {
                                ++it;
                            }
                        }
                    }
                    for (int fd : held)
                        ::close(fd);
                });
        // Readers who take a few bytes now and then, 32 connections from each of 250 addresses
        // (8,000 in all): the typing page, or the 20 MB update file.
        const auto slowReaders = [&](int range, const char* request) {
            for (int a = 0; a < 250; ++a)
                attackers.emplace_back([&, a, range, request] {
                    char from[32];
                    std::snprintf(from, sizeof from, "127.%d.0.%d", range, 2 + a);
                    std::vector<int> held;
                    while (attacking) {
                        while (held.size() < 32 && attacking) {
                            const int fd = connectFrom(from);
                            if (fd < 0)
                                break;
                            const int small = 4096;
                            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                            ::send(fd, request, std::strlen(request), MSG_NOSIGNAL);
                            held.push_back(fd);
                        }
                        for (int i = 0; i < 20 && attacking; ++i)
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        char b[16];
                        for (auto it = held.begin(); it != held.end();) {
                            const ssize_t n = ::recv(*it, b, sizeof b, MSG_DONTWAIT);
                            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                                ::close(*it);
                                it = held.erase(it);
                            } else {
                                ++it;
                            }
                        }
                    }
                    for (int fd : held)
                        ::close(fd);
                });
        };
        if (attack == Attack::SlowReaders)
            slowReaders(7, "GET /api/update/file?path=%5Cbig.bin HTTP/1.1\r\nHost: x\r\n\r\n");
        // Requests sent a byte at a time, each connection from an address of its own range.
        if (attack == Attack::ByteByByte)
            for (int a = 0; a < 64; ++a)
                attackers.emplace_back([&, a] {
                    char from[32];
                    std::snprintf(from, sizeof from, "127.1.%d.%d", a / 250, 2 + a % 250);
                    const std::string request = "POST /api/heartbeat HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n{\"token\":\"00000000000000000000000000\"}";
                    while (attacking) {
                        const int fd = connectFrom(from);
                        if (fd < 0)
                            break;
                        for (size_t i = 0; attacking && i < request.size(); ++i) {
                            if (::send(fd, &request[i], 1, MSG_NOSIGNAL) <= 0)
                                break;
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                        ::close(fd);
                    }
                });
        // 100 requests in one write, read back as they come.
        if (attack == Attack::Pipelined)
            for (int a = 0; a < 16; ++a)
                attackers.emplace_back([&, a] {
                    char from[32];
                    std::snprintf(from, sizeof from, "127.2.0.%d", 2 + a);
                    std::string burst;
                    for (int i = 0; i < 100; ++i)
                        burst += "POST /api/heartbeat HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
                    std::vector<char> sink(1 << 16);
                    while (attacking) {
                        const int fd = connectFrom(from);
                        if (fd < 0)
                            break;
                        timeval t{1, 0};
                        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
                        while (attacking && ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) > 0)
                            if (::recv(fd, sink.data(), sink.size(), 0) <= 0)
                                break;
                        ::close(fd);
                    }
                });
        // Connections that took one answer and are kept alive, idle, from 250 addresses.
        std::atomic<int> idleHeld{0};
        if (attack == Attack::IdleKeepAlive)
            for (int a = 0; a < 250; ++a)
                attackers.emplace_back([&, a] {
                    char from[32];
                    std::snprintf(from, sizeof from, "127.3.0.%d", 2 + a);
                    std::vector<int> held;
                    char sink[4096];
                    while (attacking) {
                        while (held.size() < 30 && attacking) {
                            const int fd = connectFrom(from);
                            if (fd < 0)
                                break;
                            const char request[] = "GET /api/update/manifest HTTP/1.1\r\nHost: x\r\n\r\n";
                            ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
                            held.push_back(fd);
                            ++idleHeld;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        for (auto it = held.begin(); it != held.end();) {
                            ssize_t n;
                            while ((n = ::recv(*it, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
                            }
                            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                                ::close(*it);
                                --idleHeld;
                                it = held.erase(it);
                            } else {
                                ++it;
                            }
                        }
                    }
                    for (int fd : held)
                        ::close(fd);
                });
        if (attack == Attack::SlowPageReaders)
            slowReaders(4, "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n");
        // A mix of heads that are no good: bad lengths, bad codings, no request line, huge
        // headers, unknown paths, as fast as 32 senders can.
        if (attack == Attack::Malformed)
            for (int a = 0; a < 32; ++a)
                attackers.emplace_back([&, a] {
                    char from[32];
                    std::snprintf(from, sizeof from, "127.5.0.%d", 2 + a);
                    const std::string heads[] = {
                        "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n",
                        "POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
                        "hello\r\n\r\n",
                        "GET /quick HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
                        "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n",
                        "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 2\r\n\r\nhello",
                    };
                    char sink[4096];
                    for (size_t i = 0; attacking; ++i) {
                        const int fd = connectFrom(from);
                        if (fd < 0)
                            break;
                        timeval t{1, 0};
                        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
                        const std::string& head = heads[i % std::size(heads)];
                        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                        while (::recv(fd, sink, sizeof sink, 0) > 0) {
                        }
                        ::close(fd);
                    }
                });
        // 1,000 connections from 250 addresses that send nothing and are held open: the server
        // should spend on them what it spends calm (its processor time is printed per run).
        if (attack == Attack::HeldFlood)
            for (int a = 0; a < 250; ++a)
                attackers.emplace_back([&, a] {
                    char from[32];
                    std::snprintf(from, sizeof from, "127.6.0.%d", 2 + a);
                    std::vector<int> held;
                    for (int i = 0; i < 4; ++i)
                        if (const int fd = connectFrom(from); fd >= 0)
                            held.push_back(fd);
                    while (attacking)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    for (int fd : held)
                        ::close(fd);
                });
        if (attack != Attack::None)
            std::this_thread::sleep_for(std::chrono::seconds(2)); // the attack is under way first
        const double cpuBefore = serverCpuSeconds();
        std::atomic<bool> sampling{true};
        long peakKb = 0;
        std::thread sampler([&] {
            while (sampling) {
                peakKb = std::max(peakKb, residentKb());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        simclient::LatencyLog log;
        const simclient::LoadReport report = simclient::RunLoad("127.0.0.1", port, examinees, &log);
        const int floodPeak = floodHeld.load();
        const double cpu = serverCpuSeconds() - cpuBefore;
        attacking = false;
        for (auto& t : attackers)
            t.join();
        sampling = false;
        sampler.join();
        const int stored = db.scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1 and _id>?"), {lastId}).toInt();
        lastId = db.scalar(QStringLiteral("select max(_id) from 联网考试")).toInt();
        const char* names[] = {"calm",
                               "under long practice texts and trickling headers",
                               "under a connection flood",
                               "under slow readers",
                               "under requests sent a byte at a time",
                               "under 100 pipelined requests per write",
                               "under idle kept-alive connections",
                               "under slow readers of the page",
                               "under malformed requests",
                               "under 1,000 held idle connections"};
        std::printf("%s: clients %d: logins %d, results stored %d (in the database: %d), errors %d, %.1f s\n",
                    names[static_cast<int>(attack)], report.clients, report.logins, report.stored, stored, report.errors, report.seconds);
        for (const QString& e : report.errorSamples)
            std::printf("  error: %s\n", qPrintable(e));
        for (const std::string& kind : log.kinds())
            std::printf("  %-10s n=%-6zu p50 %7.2f ms   p99 %7.2f ms\n", kind.c_str(), log.count(kind), log.percentile(kind, 50),
                        log.percentile(kind, 99));
        if (hostile)
            std::printf("  practice answers to the attackers: 200 %d, 413 %d, 422 %d, 503 %d, other %d, none %d\n",
                        practiceAnswers[0].load(), practiceAnswers[1].load(), practiceAnswers[2].load(), practiceAnswers[3].load(),
                        practiceAnswers[4].load(), practiceAnswers[5].load());
        if (attack == Attack::Flood)
            std::printf("  flood connections held at the end: %d\n", floodPeak);
        if (attack == Attack::IdleKeepAlive)
            std::printf("  idle connections held at the end: %d\n", idleHeld.load());
        std::printf("  server threads' processor time %.2f s over %.1f s (%.2f s per second)\n", cpu, report.seconds,
                    report.seconds > 0 ? cpu / report.seconds : 0.0);
        std::printf("  peak resident memory of the process (server and clients) %.0f MB, %.0f MB more than before this run\n", peakKb / 1024.0,
                    (peakKb - startKb) / 1024.0);
        return log.percentile("heartbeat", 99);
    };
    // A third argument names the attacks to run (their numbers, e.g. "2,6"); all by default.
    const QStringList only = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(u',') : QStringList();
    const auto run = [&](Attack attack) {
        const int n = static_cast<int>(attack);
        return only.isEmpty() || only.contains(QString::number(n)) ? runExam(attack, n) : 0.0;
    };
    const double calm = runExam(Attack::None, 0);
    const double texts = run(Attack::LongTexts);
    const double flood = run(Attack::Flood);
    const double readers = run(Attack::SlowReaders);
    const double bytes = run(Attack::ByteByByte);
    const double pipelined = run(Attack::Pipelined);
    const double idle = run(Attack::IdleKeepAlive);
    const double pageReaders = run(Attack::SlowPageReaders);
    const double malformed = run(Attack::Malformed);
    const double heldFlood = run(Attack::HeldFlood);
    std::printf("heartbeat p99 calm %.2f ms (target < 100); ratios to calm (goal <= 3): long texts %.2f, flood %.2f, slow readers %.2f, "
                "a byte at a time %.2f, pipelined %.2f, idle kept-alive %.2f, slow page readers %.2f, malformed %.2f, held flood %.2f\n",
                calm, texts / calm, flood / calm, readers / calm, bytes / calm, pipelined / calm, idle / calm, pageReaders / calm, malformed / calm,
                heldFlood / calm);
    running = false;
    host.join();

    // The typing page to every client at once: each opens its own connections and takes the
    // page and its eight files, as a desk's browser does when the exam begins.
    {
        std::atomic<int> nextClient{0}, pages{0};
        const auto p0 = std::chrono::steady_clock::now();
        std::vector<std::thread> browsers;
        for (int t = 0; t < 64; ++t)
            browsers.emplace_back([&] {
                for (int i; (i = nextClient++) < clients;) {
                    httplib::Client c("127.0.0.1", port);
                    bool whole = true;
                    for (const char* path : {"/", "/app.js", "/state.js", "/settings.js", "/marking.js", "/typing.js", "/flight.js", "/keys.js", "/style.css"}) {
                        const auto r = c.Get(path);
                        whole = whole && r && r->status == 200;
                    }
                    pages += whole ? 1 : 0;
                }
            });
        for (auto& t : browsers)
            t.join();
        const double pageSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
        std::printf("the typing page to %d clients (9 files each, 64 at a time): %d whole, %.3f s in all (goal < 1 s)\n", clients, pages.load(),
                    pageSeconds);
    }

    // Throughput of result submissions: every client logged in, 32 senders at once, in a
    // process of their own (the clients' work must not take the server's processor).
    QProcess senders;
    senders.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--senders"), QString::number(port), QString::number(clients)});
    if (!senders.waitForStarted() || !senders.waitForReadyRead(120000) || !senders.readLine().startsWith("ready"))
        return 1;
    senders.write("go\n");
    senders.waitForBytesWritten();
    if (!senders.waitForFinished(600000))
        return 1;
    const QList<QByteArray> sent = senders.readAllStandardOutput().trimmed().split(' '); // "sent OK SECONDS"
    if (sent.size() != 3)
        return 1;
    const int ok = sent[1].toInt();
    const double submitSeconds = sent[2].toDouble();
    server.Stop();

    Database bare;
    bare.open(folder.filePath(QStringLiteral("bare.db")), TDataModule1::kDefaultPassword, true);
    bare.execScript(QStringLiteral("create table t (_id integer primary key autoincrement, a integer, b text, c real)"));
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < clients; ++i) {
        bare.startTransaction();
        bare.exec(QStringLiteral("insert into t (a,b,c) values (?,?,?)"), {i, QStringLiteral("文本"), 1.5});
        bare.commit();
    }
    const double bareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    const double submits = ok / submitSeconds, inserts = clients / bareSeconds;
    std::printf("result submissions %.0f/s (%d ok, clients in another process), bare single-row inserts %.0f/s, ratio %.2f (goal >= 1.0)\n",
                submits, ok, inserts, submits / inserts);
    return 0;
}
