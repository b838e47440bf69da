/*
 * Runs the exam server as a separate process that ends itself right after a commit, and checks
 * that clients who send again lose nothing and store nothing twice. A test prepares its data
 * through db, closes it while the server processes use the file, and opens it again at the end to
 * count rows. Each server process reports its port on its first line of output, and clients can
 * connect only after that. The first test follows one result through the crash, the second many
 * desks that send journals at once from threads.
 */
#include "ServerFixture.h"
#include "simclient/SimClient.h"

#include <QProcess>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using examserver::json;

namespace {

// The console's process dies between storing a result and answering it; the client logs in
// again after the restart and sends the same attempt: one row, one attempt counted.
class CrashRetryTest : public ServerFixture {
protected:
    // Starts a host on a port the system chooses; the port it serves on is kept in port.
    QProcess& host(bool exitAfterCommit)
    {
        // Held by pointer, so the reference returned below stays valid when the vector of hosts
        // grows.
        auto p = std::make_unique<QProcess>();
        QStringList args{folder.path(), QStringLiteral("0")};
        if (exitAfterCommit)
            args << QStringLiteral("--exit-after-commit");
        p->start(QStringLiteral(SERVER_HOST), args);
        // The port is not known before the first line arrives, so a client must not be made
        // earlier.
        EXPECT_TRUE(p->waitForReadyRead(15000));
        const QByteArray line = p->readLine().trimmed();
        EXPECT_TRUE(line.startsWith("ready ")) << line.toStdString();
        // Skips the six characters of "ready ": from "ready 51234" it takes 51234.
        port = line.mid(6).toInt();
        hosts.push_back(std::move(p));
        return *hosts.back();
    }
    // Kills whatever is still running and waits for its end, so no process outlives the test. For
    // a host that has already exited, both calls do nothing.
    void TearDown() override
    {
        for (auto& p : hosts) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // The attempt id is the same at both logins. By it the restarted server can tell a retry from
    // a new attempt.
    json loginBody() const
    {
        return {{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "PC"}, {"mode", "exam"}, {"attemptId", "a-17"}};
    }

    int port = 0;
    std::vector<std::unique_ptr<QProcess>> hosts;
};

TEST_F(CrashRetryTest, ResultCommittedBeforeACrashIsNotStoredTwice)
{
    // With one attempt allowed, the second login would be refused if the attempt were not
    // recognised as the one already counted.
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
    // The first process must be gone before the second starts on the same folder.
    ASSERT_TRUE(dying.waitForFinished(10000));

    host(false);
    // A new client is needed, as the second host also lets the system choose and may serve on
    // another port.
    simclient::Client again("127.0.0.1", port);
    login = again.Post("login", "/api/login", loginBody()); // attempts used up, but this one is known
    ASSERT_EQ(login.status, 200);
    // The same result, apart from the token: the old one belonged to a session of the dead
    // process.
    json retry = result;
    retry["token"] = login.body["token"];
    const simclient::Reply answer = again.Post("result", "/api/exam/result", retry);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body["repeated"], true);
    // The repeated answer still carries the score: all five characters of 春眠不觉晓 are right.
    EXPECT_EQ(answer.body["正确字数"], 5);

    db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 from 场次档案 where _ksid=1")).toInt(), 1);
}

} // namespace

namespace {

// Two hundred desks send their journals while the console's process dies between committing a batch
// and answering it; after the restart each desk logs in again and sends what it has no answer
// for. Every batch acknowledged is stored, every batch is stored once, none is missing.
TEST_F(CrashRetryTest, JournalBatchesSurviveAKillOfTheServer)
{
    constexpr int kDesks = 200, kBatches = 10;
    // One transaction for the 400 inserts, which would otherwise be committed one by one.
    db.startTransaction();
    for (int i = 0; i < kDesks; ++i) {
        db.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码) values (?,?,?,'pw')"), {100 + i, QString::number(7000 + i), QStringLiteral("考生%1").arg(i)});
        db.exec(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,考试次数) values (?,1,?,?,?,0)"),
                {100 + i, 100 + i, QString::number(7000 + i), QStringLiteral("考生%1").arg(i)});
    }
    db.commit();
    db.close();
    // Unlike host(), this takes the port, so that the second process can serve where the desks
    // already look for it.
    auto start = [&](const QStringList& extra, int onPort) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(SERVER_HOST), QStringList{folder.path(), QString::number(onPort)} + extra);
        EXPECT_TRUE(p->waitForReadyRead(15000));
        const QByteArray line = p->readLine().trimmed();
        EXPECT_TRUE(line.startsWith("ready ")) << line.toStdString();
        port = line.mid(6).toInt();
        hosts.push_back(std::move(p));
        return hosts.back().get();
    };
    QProcess* dying = start({QStringLiteral("--exit-after-journal"), QStringLiteral("150")}, 0);
    // Copied because start() writes port again during the restart while the desks are running;
    // they read this constant instead.
    const int firstPort = port;

    // Desks wait for the new process when theirs is gone (a latch, not a timer).
    std::mutex m;
    std::condition_variable cv;
    // Counts the restarts and is guarded by m.
    int generation = 0;
    // Each thread writes to the set of its own desk alone, and the main thread reads them after
    // the join, so they need no lock.
    std::vector<std::set<int>> acknowledged(kDesks);
    std::atomic<int> unanswered{0};
    std::vector<std::thread> desks;
    for (int d = 0; d < kDesks; ++d)
        desks.emplace_back([&, d] {
            int seen = 0;
            auto client = std::make_unique<simclient::Client>("127.0.0.1", firstPort);
            // Waits for a restart the desk has not seen yet. If the restart came before the wait,
            // generation is already 1 with seen at 0 and the desk goes straight on. Since
            // generation is raised once, a desk that came here a second time would wait for ever.
            const auto waitForNext = [&] {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return generation > seen; });
                seen = generation;
                client = std::make_unique<simclient::Client>("127.0.0.1", firstPort);
            };
            std::string token;
            // The loop does not count by itself: seq moves only when the server answers. After a
            // lost answer the same number is sent again.
            for (int seq = 1; seq <= kBatches;) {
                if (token.empty()) {
                    const simclient::Reply in = client->Post("login", "/api/login",
                        {{"examineeNumber", std::to_string(7000 + d)}, {"password", "pw"}, {"computerName", "PC"}, {"mode", "exam"}});
                    if (in.status == 200)
                        token = in.body["token"];
                    else
                        waitForNext();
                    continue;
                }
                // The events depend on seq alone, so a repeated batch is identical and is not
                // taken for a conflict. Batch 3 inserts an "a" at position 2, behind the two
                // before it.
                const json batch{{"token", token}, {"attemptId", "desk-" + std::to_string(d)}, {"seq", seq},
                                 {"events", json::array({{{"t", seq * 1000}, {"e", "c"}, {"p", seq - 1}, {"d", 0}, {"s", "a"}}})}};
                const simclient::Reply r = client->Post("journal", "/api/journal", batch);
                if (r.status == 200) {
                    acknowledged[d].insert(seq);
                    // Goes on behind the highest batch the server holds, which also skips one that
                    // was stored without an answer.
                    seq = r.body["stored"].get<int>() + 1;
                } else if (r.status == 401) {
                    token.clear(); // the console restarted: its sessions are gone
                } else if (r.status == 409 && r.body.value("code", "") == "gap") {
                    seq = r.body["expected"];
                } else {
                    // Status 0 stands for no reply at all. Any other status is a failure and ends
                    // this desk's thread.
                    ASSERT_EQ(r.status, 0) << r.body.dump();
                    ++unanswered;
                    waitForNext();
                }
            }
        });
    ASSERT_TRUE(dying->waitForFinished(30000));
    EXPECT_EQ(dying->exitCode(), 137);
    // The new process is ready before generation is raised, so a woken desk finds a server on the
    // old port.
    start({}, firstPort);
    {
        // Raised under the lock, so that no desk can test the condition, miss the notification and
        // then sleep on.
        std::lock_guard lock(m);
        ++generation;
    }
    cv.notify_all();
    for (std::thread& t : desks)
        t.join();

    db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
    for (int d = 0; d < kDesks; ++d) {
        std::set<int> stored;
        // The desk's examinee has the id 100 + d, as inserted above.
        Statement rows(db.handle(), QStringLiteral("select 批号 from 答题日志 where _ksid=? order by 批号"));
        rows.bindAll({100 + d});
        while (rows.step())
            stored.insert(rows.column(0).toInt());
        std::set<int> all;
        for (int s = 1; s <= kBatches; ++s)
            all.insert(s);
        EXPECT_EQ(stored, all) << "desk " << d << ": every batch, once";
        // An acknowledged batch missing from the table would mean that the server answered before
        // its commit.
        EXPECT_TRUE(std::includes(stored.begin(), stored.end(), acknowledged[d].begin(), acknowledged[d].end())) << "desk " << d;
    }
    // A set hides duplicates, so the plain row count is needed too: 200 desks with 10 batches make
    // 2000 rows.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 答题日志")).toInt(), kDesks * kBatches);
    EXPECT_GT(unanswered.load(), 0) << "batches went unanswered with the process (else the kill came too late)";
}

} // namespace
