// Runs: build/bench/server_load_bench [clients=500] [start spread in ms=2000]
// 500 simulated clients on loopback, each: login, 20 heartbeats, one result of ~1,000
// characters, logout; the host queries the shared connection every second meanwhile.
// Then result submissions per second against a bare loop of single-row inserts with the same
// durability (encrypted, WAL, synchronous FULL, one transaction each), as a ratio.
#include "ExamServer.h"
#include "ExamService.h"
#include "TextGen.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Statement.h"
#include "initdb/ProgramFolder.h"
#include "simclient/SimClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTcpServer>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clients = argc > 1 ? std::atoi(argv[1]) : 500;
    const int spreadMs = argc > 2 ? std::atoi(argv[2]) : 2000; // 0: every client at the same instant
    QTemporaryDir folder;
    initdb::Options options;
    options.folder = folder.path();
    options.adminPassword = QStringLiteral("bench");
    options.demo = true;
    initdb::initializeProgramFolder(options);
    Database db;
    db.open(folder.filePath(QStringLiteral("data.db")), TDataModule1::kDefaultPassword);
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

    examserver::ExamService service;
    service.SetConnection(db.handle());
    service.SetTestSession(1);
    examserver::ExamServer server(service, QStringLiteral("AdminSa"), QStringLiteral("x"));
    const int port = freePort();
    if (!server.Start(port))
        return 1;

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

    std::vector<simclient::ExamineeOptions> examinees;
    for (int i = 0; i < clients; ++i) {
        simclient::ExamineeOptions o;
        o.number = QString::number(50000 + i);
        o.password = QStringLiteral("pw");
        o.heartbeats = 20;
        o.heartbeatInterval = std::chrono::milliseconds(500); // 10 s between heartbeats, 20 times faster
        o.seed = static_cast<unsigned>(i + 1);
        o.typing.errorRate = 0.03;
        // Examinees sit down over two seconds rather than within one millisecond.
        o.startDelay = std::chrono::milliseconds(spreadMs * i / clients);
        examinees.push_back(o);
    }
    simclient::LatencyLog log;
    const simclient::LoadReport report = simclient::RunLoad("127.0.0.1", port, examinees, &log);
    running = false;
    host.join();
    const int stored = db.scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1")).toInt();
    std::printf("clients %d: logins %d, results stored %d (in the database: %d), errors %d, %.1f s\n", report.clients,
                report.logins, report.stored, stored, report.errors, report.seconds);
    for (const QString& e : report.errorSamples)
        std::printf("  error: %s\n", qPrintable(e));
    double worstP99 = 0;
    for (const std::string& kind : log.kinds()) {
        worstP99 = std::max(worstP99, log.percentile(kind, 99));
        std::printf("  %-10s n=%-6zu p50 %7.2f ms   p99 %7.2f ms\n", kind.c_str(), log.count(kind), log.percentile(kind, 50),
                    log.percentile(kind, 99));
    }
    std::printf("worst p99 %.2f ms (target < 100)\n", worstP99);

    // Throughput of result submissions: every client logged in, 32 senders at once.
    std::vector<std::unique_ptr<simclient::Client>> sessions;
    for (int i = 0; i < clients; ++i) {
        auto c = std::make_unique<simclient::Client>("127.0.0.1", port);
        c->Login(QString::number(50000 + i), QStringLiteral("pw"), QStringLiteral("B"), true);
        sessions.push_back(std::move(c));
    }
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString before = QDateTime::currentDateTime().addSecs(-600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    std::atomic<int> next{0}, ok{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> senders;
    for (int s = 0; s < 32; ++s)
        senders.emplace_back([&] {
            for (int i; (i = next++) < clients;) {
                std::mt19937 r(static_cast<unsigned>(i));
                const auto typed = simclient::Type(sessions[static_cast<size_t>(i)]->Article(), {}, r).first;
                ok += sessions[static_cast<size_t>(i)]->SubmitExam(before, now, typed).status == 200 ? 1 : 0;
            }
        });
    for (auto& t : senders)
        t.join();
    const double submitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
    std::printf("result submissions %.0f/s (%d ok), bare single-row inserts %.0f/s, ratio %.2f (target >= 0.5)\n", submits,
                ok.load(), inserts, submits / inserts);
    return 0;
}
