#pragma once
// A centre on one console for the load benchmarks: a demo folder with desks examinees on slot
// 1's roster, the exam service and server on it (port 0), every desk logged in over HTTP.
#include "ExamServer.h"
#include "ExamService.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "initdb/ProgramFolder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>
#include <algorithm>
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

    // Serves and logs every desk in; false when either fails.
    bool Start()
    {
        if (!server->Start(0))
            return false;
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

    Database db;
    examserver::ExamService service;
    std::unique_ptr<examserver::ExamServer> server;
    int port = 0;
    std::vector<std::string> tokens; // per desk, after Start

private:
    int m_desks;
    QTemporaryDir m_folder;
};

} // namespace bench
