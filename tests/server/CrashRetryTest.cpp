#include "ServerFixture.h"
#include "simclient/SimClient.h"

#include <QProcess>

using examserver::json;

namespace {

// The console's process dies between storing a result and answering it; the client logs in
// again after the restart and sends the same attempt: one row, one attempt counted.
class CrashRetryTest : public ServerFixture {
protected:
    // Starts a host on a port the system chooses; the port it serves on is kept in port.
    QProcess& host(bool exitAfterCommit)
    {
        auto p = std::make_unique<QProcess>();
        QStringList args{folder.path(), QStringLiteral("0")};
        if (exitAfterCommit)
            args << QStringLiteral("--exit-after-commit");
        p->start(QStringLiteral(SERVER_HOST), args);
        EXPECT_TRUE(p->waitForReadyRead(15000));
        const QByteArray line = p->readLine().trimmed();
        EXPECT_TRUE(line.startsWith("ready ")) << line.toStdString();
        port = line.mid(6).toInt();
        hosts.push_back(std::move(p));
        return *hosts.back();
    }
    void TearDown() override
    {
        for (auto& p : hosts) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    json loginBody() const
    {
        return {{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "PC"}, {"mode", "exam"}, {"attemptId", "a-17"}};
    }

    int port = 0;
    std::vector<std::unique_ptr<QProcess>> hosts;
};

TEST_F(CrashRetryTest, ResultCommittedBeforeACrashIsNotStoredTwice)
{
    db.exec(QStringLiteral("update 系统设置 set Value='1' where _ccid=1 and Name='考试次数'"));
    db.close(); // the host process owns the database now
    QProcess& dying = host(true);
    simclient::Client client("127.0.0.1", port);
    simclient::Reply login = client.Post("login", "/api/login", loginBody());
    ASSERT_EQ(login.status, 200);
    const json result{{"token", login.body["token"]},        {"slotId", 1},
                      {"startTime", "2026-01-01 00:00:00"}, {"endTime", "2026-01-01 00:00:00"},
                      {"typedText", "春眠不觉晓"},           {"attemptId", "a-17"}};
    EXPECT_NE(client.Post("result", "/api/exam/result", result).status, 200); // no answer: the process died
    ASSERT_TRUE(dying.waitForFinished(10000));

    host(false);
    simclient::Client again("127.0.0.1", port);
    login = again.Post("login", "/api/login", loginBody()); // attempts used up, but this one is known
    ASSERT_EQ(login.status, 200);
    json retry = result;
    retry["token"] = login.body["token"];
    const simclient::Reply answer = again.Post("result", "/api/exam/result", retry);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body["repeated"], true);
    EXPECT_EQ(answer.body["正确字数"], 5);

    db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 from 场次档案 where _ksid=1")).toInt(), 1);
}

} // namespace
