#pragma once
// A centre on one console for the load benchmarks: a demo folder with desks examinees on slot
// 1's roster, the exam service and server on it (port 0), every desk logged in over HTTP.
// With BENCH_COMPONENT_CPUS (e.g. "0-1") the server runs alone in a process of its own on
// those processors (taskset) and the benchmark's clients on the others: the component's share
// of a machine, without its clients in it.
#include "ExamServer.h"
#include "ExamService.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "initdb/ProgramFolder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QProcess>
#include <QTemporaryDir>
#include <sched.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class Centre {
public:
    // Each client thread sends its desks' requests one after another on one connection.
    static constexpr int kClientThreads = 400;

    explicit Centre(int desks) : m_desks(desks)
    {
        initdb::Options options;
        options.folder = m_folder.path();
        options.adminPassword = QStringLiteral("bench");
        options.demo = true;
        initdb::initializeProgramFolder(options);
        db.open(m_folder.filePath(QStringLiteral("data.db")), TDataModule1::DatabaseFile(m_folder.path() + u'/').key);
        db.startTransaction();
        for (int i = 0; i < desks; ++i) {
            db.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码) values (?,?,?,'pw')"), {1000 + i, QString::number(50000 + i), QStringLiteral("考生%1").arg(i)});
            db.exec(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,考试次数) values (?,1,?,?,?,0)"),
                    {1000 + i, 1000 + i, QString::number(50000 + i), QStringLiteral("考生%1").arg(i)});
        }
        db.commit();
        service.SetConnection(db.handle());
        service.SetTestSession(1);
        server = std::make_unique<examserver::ExamServer>(service, QStringLiteral("AdminSa"), QStringLiteral("x"));
        server->SetMaxConnectionsPerAddress(4096);
    }

    ~Centre() { Stop(); }

    // Serves and logs every desk in; false when either fails.
    bool Start()
    {
        const QString cpus = qEnvironmentVariable("BENCH_COMPONENT_CPUS");
        if (!cpus.isEmpty() ? !startAlone(cpus) : !server->Start(0))
            return false;
        if (cpus.isEmpty())
            port = server->Port();
        tokens.assign(static_cast<size_t>(m_desks), std::string());
        std::vector<std::thread> login;
        for (int c = 0; c < kClientThreads; ++c)
            login.emplace_back([&, c] {
                httplib::Client cli("127.0.0.1", port);
                cli.set_keep_alive(true);
                for (int d = c; d < m_desks; d += kClientThreads) {
                    const nlohmann::json body{{"examineeNumber", std::to_string(50000 + d)}, {"password", "pw"}, {"computerName", "PC"}, {"mode", "exam"}};
                    if (auto r = cli.Post("/api/login", body.dump(), "application/json"); r && r->status == 200)
                        tokens[static_cast<size_t>(d)] = nlohmann::json::parse(r->body)["token"];
                }
            });
        for (std::thread& t : login)
            t.join();
        return std::count(tokens.begin(), tokens.end(), std::string()) == 0;
    }

    void Stop()
    {
        if (m_alone.state() != QProcess::NotRunning) {
            m_alone.kill();
            m_alone.waitForFinished();
        }
        server->Stop();
    }

    Database db;
    examserver::ExamService service;
    std::unique_ptr<examserver::ExamServer> server;
    int port = 0;
    std::vector<std::string> tokens; // per desk, after Start

private:
    bool startAlone(const QString& cpus)
    {
#ifdef RAVLIN_SERVERHOST
        m_alone.start(QStringLiteral("taskset"), {QStringLiteral("-c"), cpus, QStringLiteral(RAVLIN_SERVERHOST), m_folder.path(), QStringLiteral("0"),
                                                   QStringLiteral("--per-address"), QStringLiteral("8192")});
        if (!m_alone.waitForStarted() || !m_alone.waitForReadyRead(30000))
            return false;
        const QByteArray line = m_alone.readLine().trimmed();
        if (!line.startsWith("ready "))
            return false;
        port = line.mid(6).toInt();
        // The clients keep off the component's processors.
        cpu_set_t own, others;
        CPU_ZERO(&own);
        CPU_ZERO(&others);
        for (const QString& part : cpus.split(u','))
            for (int c = part.section(u'-', 0, 0).toInt(); c <= part.section(u'-', -1).toInt(); ++c)
                CPU_SET(c, &own);
        for (int c = 0; c < CPU_SETSIZE && c < 1024; ++c)
            if (!CPU_ISSET(c, &own))
                CPU_SET(c, &others);
        sched_setaffinity(0, sizeof others, &others);
        std::fprintf(stderr, "the component alone on processors %s (pid %lld), the clients on the others\n", qPrintable(cpus),
                     static_cast<long long>(m_alone.processId()));
        return true;
#else
        std::fprintf(stderr, "BENCH_COMPONENT_CPUS needs the tests' server host (RAVLIN_BUILD_TESTS)\n");
        (void)cpus;
        return false;
#endif
    }

    int m_desks;
    QTemporaryDir m_folder;
    QProcess m_alone;
};

} // namespace bench
