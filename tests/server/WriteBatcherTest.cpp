#include "SharedConnection.h"
#include "WriteBatcher.h"
#include "data/Database.h"
#include "data/Statement.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using examserver::WriteBatcher;

const char* const kInsert = "insert into t (n, text) values (?, ?)";
const char* const kFind = "select count(*) from t where n=?";

class WriteBatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (int i = 0; i < 2; ++i) {
            databases[i].open(dir.filePath(QStringLiteral("w%1.db").arg(i)), QStringLiteral("key"), true);
            databases[i].execScript(QStringLiteral("create table t (n integer, text text)"));
        }
    }
    int rows(int database, const QString& where = QStringLiteral("1"))
    {
        Statement count(databases[database].handle(), QStringLiteral("select count(*) from t where ") + where);
        count.step();
        return count.column(0).toInt();
    }
    void insert(WriteBatcher& writer, int n)
    {
        writer.Run([n](sqlite3* db, StatementCache& statements) {
            Statement& st = statements.get(db, kInsert);
            st.bindAll({n, QStringLiteral("文本%1").arg(n)});
            st.step();
        });
    }

    QTemporaryDir dir;
    Database databases[2];
    std::atomic<int> current{0};
};

// Statements kept from one write to the next give every write its own values.
TEST_F(WriteBatcherTest, ConcurrentWritesWithKeptStatementsStoreEachItsOwnRow)
{
    WriteBatcher writer([this] { return databases[0].handle(); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                insert(writer, t * 1000 + i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(rows(0), 400);
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 50; i += 7)
            EXPECT_EQ(rows(0, QStringLiteral("n=%1 and text='文本%1'").arg(t * 1000 + i)), 1) << t << " " << i;
}

// A write that fails with its statement still on a row is rolled back alone, and the next
// write takes the same statement afresh.
TEST_F(WriteBatcherTest, AFailedWriteIsRolledBackAloneAndItsStatementsServeTheNext)
{
    WriteBatcher writer([this] { return databases[0].handle(); });
    insert(writer, 1);
    std::latch started(1);
    std::thread failing([&] {
        EXPECT_THROW(writer.Run([&](sqlite3* db, StatementCache& statements) {
            Statement& st = statements.get(db, kInsert);
            st.bindAll({2, QStringLiteral("rolled back")});
            st.step();
            Statement& find = statements.get(db, kFind);
            find.bindAll({1});
            EXPECT_TRUE(find.step()); // left on its row
            started.count_down();
            throw std::runtime_error("refused");
        }),
                     std::runtime_error);
    });
    started.wait();
    insert(writer, 3);
    failing.join();
    writer.Run([&](sqlite3* db, StatementCache& statements) {
        Statement& find = statements.get(db, kFind);
        find.bindAll({3});
        ASSERT_TRUE(find.step());
        EXPECT_EQ(find.column(0).toInt(), 1);
    });
    EXPECT_EQ(rows(0), 2);
    EXPECT_EQ(rows(0, QStringLiteral("n=2")), 0);
}

// A write that leaves a read on its row holds no snapshot past its commit: the connection then
// sees what another one wrote (a statement left pending would keep its read transaction open,
// and with it what the connection sees and how far the log can be checkpointed).
TEST_F(WriteBatcherTest, AReadLeftOnItsRowHoldsNoSnapshotPastTheCommit)
{
    WriteBatcher writer([this] { return databases[0].handle(); });
    insert(writer, 1);
    writer.Run([&](sqlite3* db, StatementCache& statements) {
        Statement& find = statements.get(db, kFind);
        find.bindAll({1});
        EXPECT_TRUE(find.step());
    });
    Database other;
    other.open(dir.filePath(QStringLiteral("w0.db")), QStringLiteral("key"));
    other.execScript(QStringLiteral("insert into t (n, text) values (9, 'other')"));
    EXPECT_EQ(rows(0, QStringLiteral("n=9")), 1);
}

// When the service's connection changes, the statements of the old one are not used on it.
TEST_F(WriteBatcherTest, AnotherConnectionGetsItsOwnStatements)
{
    WriteBatcher writer([this] { return databases[current.load()].handle(); });
    insert(writer, 1);
    current = 1;
    insert(writer, 2);
    current = 0;
    insert(writer, 3);
    EXPECT_EQ(rows(0), 2);
    EXPECT_EQ(rows(1), 1);
    EXPECT_EQ(rows(1, QStringLiteral("n=2")), 1);
}

} // namespace

namespace {

// A server operation behind the console's transaction is woken by its end, commit or
// rollback, not by polling: it waits a handful of times however long the transaction lasts.
TEST(ExclusiveConnectionTest, AWaitBehindTheConsolesTransactionIsWokenByItsEnd)
{
    QTemporaryDir dir;
    Database console;
    console.open(dir.filePath(QStringLiteral("c.db")), QStringLiteral("key"), true);
    console.execScript(QStringLiteral("create table t (n integer)"));
    for (const char* end : {"COMMIT", "ROLLBACK"}) {
        console.startTransaction();
        console.exec(QStringLiteral("insert into t values (1)"));
        const unsigned long long before = examserver::ExclusiveConnection::Waits(),
                                 wokenBefore = examserver::ExclusiveConnection::WokenByEnd();
        std::atomic<bool> held{false};
        std::thread server([&] {
            examserver::ExclusiveConnection c(console.handle());
            held = true;
        });
        while (examserver::ExclusiveConnection::Waits() == before) // the server is waiting
            std::this_thread::yield();
        // A transaction of a quarter second: 125 looks under a 2 ms poll, 3 or 4 under the
        // 100 ms look beside the wake-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_FALSE(held.load());
        console.exec(QString::fromLatin1(end));
        server.join();
        EXPECT_TRUE(held.load());
        EXPECT_LE(examserver::ExclusiveConnection::Waits() - before, 5u) << end;
        EXPECT_EQ(examserver::ExclusiveConnection::WokenByEnd() - wokenBefore, 1u) << end;
    }
}

} // namespace
