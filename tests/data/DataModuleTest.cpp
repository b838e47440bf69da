/*
 * Checks the data module on real encrypted database files, each in a temporary folder: drawing
 * ids, running statements, reading settings, opening and closing. A test first creates the file
 * and then builds a module on the folder, which opens it using db.ini where there is one. Setting
 * reads go through a query that has to be opened before. A failure to open goes to a reporter if
 * the module was given one, and is thrown otherwise. The last test works on the connection class
 * alone and makes two connections compete for one file.
 */
#include "data/DataModule.h"
#include "data/Statement.h"
#include "support/TestFolder.h"

#include <QFile>
#include <gtest/gtest.h>
#include <atomic>
#include <fstream>
#include <latch>
#include <sys/syscall.h>
#include <unistd.h>
#include <memory>
#include <set>
#include <thread>

namespace {

// Collects what the console's module would show.
struct ReportedErrors {
    // Filled through the function that sink() returns. That function keeps a pointer to this
    // object, so the object has to outlive the module it is given to.
    QStringList messages;
    std::function<void(const QString&)> sink() { return [this](const QString& m) { messages << m; }; }
};

class DataModuleTest : public ::testing::Test {
protected:
    void SetUp() override { folder.createDataDb(); }
    TestFolder folder;
};

TEST_F(DataModuleTest, GetMaxIdStartsAtOneAndCountsOnAfterAReset)
{
    TDataModule1 dm(folder.path());
    EXPECT_EQ(dm.GetMaxID(QStringLiteral("考生档案")), 1);
    EXPECT_EQ(dm.GetMaxID(QStringLiteral("考生档案")), 2);
    EXPECT_EQ(dm.GetMaxID(QStringLiteral("考生档案")), 3);
    // Each table name has a counter of its own, so this one starts at 1 although the other has
    // reached 3.
    EXPECT_EQ(dm.GetMaxID(QStringLiteral("考试场次")), 1);
    // The counter holds the last id handed out, not the next one: set to 1, it gives 2.
    dm.ExecSql(QStringLiteral("update 表唯一ID set IdValue = 1 where Tablename = ?"), {QStringLiteral("考生档案")});
    EXPECT_EQ(dm.GetMaxID(QStringLiteral("考生档案")), 2);
}

// Two connections on one file (as the console and ravlin-admin are) drawing ids at once: the
// counter is read and moved under one write lock, so no id is handed out twice.
TEST_F(DataModuleTest, TwoConnectionsDrawingAtOnceNeverShareAnId)
{
    // Each thread draws 200 blocks of 50, which is 10,000 ids, and the two together 20,000.
    constexpr int kDraws = 200, kPerDraw = 50;
    std::vector<int> drawn[2];
    std::latch start(2);
    const auto draw = [&](std::vector<int>& into) {
        // Built inside the thread, so that each thread has a module and connection of its own.
        std::unique_ptr<TDataModule1> dm;
        try {
            dm = std::make_unique<TDataModule1>(folder.path()); // both open at once, too
        } catch (const std::exception& e) {
            // An exception leaving the thread would end the whole program. Caught here, it also
            // lets the thread reach the latch, where the other one would otherwise wait forever;
            // the loop is then skipped because dm is null.
            ADD_FAILURE() << e.what();
        }
        start.arrive_and_wait();
        try {
            for (int i = 0; dm && i < kDraws; ++i) {
                // Returns the first id of a block; the following 49 belong to this caller as well.
                const int first = dm->GetMaxIDs(QStringLiteral("考生档案"), kPerDraw);
                for (int id = first; id < first + kPerDraw; ++id)
                    into.push_back(id);
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    };
    std::thread a(draw, std::ref(drawn[0])), b(draw, std::ref(drawn[1]));
    a.join();
    b.join();
    std::set<int> all(drawn[0].begin(), drawn[0].end());
    all.insert(drawn[1].begin(), drawn[1].end());
    // The set drops duplicates, so the full 20,000 means that no id came twice.
    EXPECT_EQ(all.size(), size_t{2 * kDraws * kPerDraw});
    // With 20,000 different ids counted from 1, a highest id of 20,000 also rules out gaps.
    EXPECT_EQ(*all.rbegin(), 2 * kDraws * kPerDraw);
}

TEST_F(DataModuleTest, TableNameWithAQuoteIsTakenLiterally)
{
    TDataModule1 dm(folder.path());
    EXPECT_EQ(dm.GetMaxID(QStringLiteral("a' OR '1'='1")), 1);
    EXPECT_EQ(dm.GetMaxID(QStringLiteral("a' OR '1'='1")), 2);
    // One row shows that both calls found the same counter under the literal name. Had the quote
    // ended the string, the condition behind it would have become part of the statement.
    EXPECT_EQ(dm.FDConnection1.scalar(QStringLiteral("select count(*) from 表唯一ID")).toInt(), 1);
}

TEST_F(DataModuleTest, ExecSqlFailureClearsTheBusyFlag)
{
    TDataModule1 dm(folder.path());
    EXPECT_THROW(dm.ExecSql(QStringLiteral("update no_such_table set x=1")), DbError);
    // The flag has to be back at 0 on the way out through the exception too, not only after a
    // success.
    EXPECT_EQ(dm.BusyFlag(), 0);
    dm.ExecSql(QStringLiteral("insert into 管理员 (名称,密码) values ('x','y')"));
    EXPECT_EQ(dm.BusyFlag(), 0);
}

struct SettingCase {
    const char* value; // nullptr: no row
    bool boolDefault;
    int expectedBool; // -1: conversion error
};

class ReadBooleanTest : public DataModuleTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(ReadBooleanTest, ConvertsOrRaises)
{
    TDataModule1 dm(folder.path());
    // With a null value no row is written, and the read has to fall back to the default.
    if (GetParam().value)
        dm.ExecSql(QStringLiteral("insert into 系统设置 (_id,_ccid,Name,Value) values (1,7,'不显示文本',?)"),
                   {QString::fromUtf8(GetParam().value)});
    // ReadBoolean looks in this query's rows, so it has to be opened for the slot first, after the
    // insert.
    dm.OpenFDQuery2(*dm.FDQry_kscc_option, QStringLiteral("select * from 系统设置 where _ccid=7"));
    if (GetParam().expectedBool < 0)
        EXPECT_THROW(dm.ReadBoolean(QStringLiteral("不显示文本"), GetParam().boolDefault), ConvertError);
    else
        EXPECT_EQ(dm.ReadBoolean(QStringLiteral("不显示文本"), GetParam().boolDefault), GetParam().expectedBool == 1);
}

// Where a value converts, the default is its opposite, so returning the default by mistake would
// show. An empty or unknown word raises an error instead of yielding the default; only a missing
// row does that.
INSTANTIATE_TEST_SUITE_P(Cases, ReadBooleanTest,
                         ::testing::Values(SettingCase{"True", false, 1}, SettingCase{"false", true, 0},
                                           SettingCase{"TRUE", false, 1}, SettingCase{"1", false, 1},
                                           SettingCase{"0", true, 0}, SettingCase{"-1", false, 1},
                                           SettingCase{nullptr, true, 1}, SettingCase{nullptr, false, 0},
                                           SettingCase{"yes", false, -1}, SettingCase{"", false, -1}));

TEST_F(DataModuleTest, ReadIntegerAndReadStringUseExactNames)
{
    TDataModule1 dm(folder.path());
    dm.ExecSql(QStringLiteral("insert into 系统设置 (_id,_ccid,Name,Value) values (1,3,'最少字数',''),"
                              "(2,3,'考试次数','5'),(3,3,'分数公式','x')"));
    dm.OpenFDQuery2(*dm.FDQry_kscc_option, QStringLiteral("select * from 系统设置 where _ccid=3"));
    // The row exists but its value is empty, which is an error and not a reason to use the 100.
    EXPECT_THROW(dm.ReadInteger(QStringLiteral("最少字数"), 100), ConvertError);
    EXPECT_EQ(dm.ReadInteger(QStringLiteral("测试限制时长"), 5), 5);
    // The stored 5 wins over the default 3.
    EXPECT_EQ(dm.ReadInteger(QStringLiteral("考试次数"), 3), 5);
    EXPECT_EQ(dm.FDQry_kscc_option->value(QStringLiteral("Name")).toString(), QStringLiteral("考试次数")); // moved
    EXPECT_THROW(dm.ReadInteger(QStringLiteral("分数公式"), 0), ConvertError);
    EXPECT_EQ(dm.ReadString(QStringLiteral("分数公式"), QString()), QStringLiteral("x"));
    // A trailing space makes it another name, so no row matches and the default comes back.
    EXPECT_EQ(dm.ReadString(QStringLiteral("分数公式 "), QStringLiteral("d")), QStringLiteral("d"));
}

TEST_F(DataModuleTest, DbIniWithoutTheSectionOpensDataDbWithTheDefaultPassword)
{
    // The file exists but has only a foreign section, so name and password both have to come from
    // the defaults.
    folder.write(QStringLiteral("db.ini"), "[other]\r\nx=1\r\n");
    TDataModule1 dm(folder.path());
    EXPECT_TRUE(dm.FDConnection1.connected());
    EXPECT_EQ(ExamKSCC_ID, -1);
}

TEST(DataModule, WrongPasswordReportsThenRetryOpensTheRightFile)
{
    ReportedErrors errors;
    TestFolder folder;
    // The file is sound but encrypted with another password, which the engine reports in the same
    // words as a file that is no database.
    folder.createDataDb(QStringLiteral("another key"));
    TDataModule1 dm(folder.path(), errors.sink());
    ASSERT_EQ(errors.messages.size(), 1);
    // A sentence naming the file and what to check, then the engine's own words.
    EXPECT_TRUE(errors.messages.front().startsWith(QStringLiteral("无法读取数据库文件“%1”").arg(folder.file(QStringLiteral("data.db")))))
        << errors.messages.front().toStdString();
    EXPECT_TRUE(errors.messages.front().contains(QStringLiteral("db.ini")));
    EXPECT_TRUE(errors.messages.front().contains(QStringLiteral("not a database"))) << errors.messages.front().toStdString();
    EXPECT_FALSE(dm.FDConnection1.connected());
    // A query on the closed connection tries to open it again, and this time the failure is thrown
    // to the caller.
    EXPECT_THROW(dm.OpenFDQuery2(*dm.FDQuery_tmp, QStringLiteral("select 1")), DbError);

    QFile::remove(folder.file(QStringLiteral("data.db")));
    folder.createDataDb(); // the right file is put in place
    // The same call succeeds once the right file is there, so the module recovers without being
    // rebuilt.
    dm.OpenFDQuery2(*dm.FDQuery_tmp, QStringLiteral("select count(*) as n from 管理员"));
    EXPECT_TRUE(dm.FDConnection1.connected());
    EXPECT_EQ(dm.FDQuery_tmp->value(QStringLiteral("n")).toInt(), 0);
}

TEST(DataModule, MissingDatabaseFileIsReportedAndNotCreated)
{
    ReportedErrors errors;
    TestFolder folder;
    TDataModule1 dm(folder.path(), errors.sink());
    EXPECT_EQ(errors.messages.size(), 1);
    // SQLite by default creates a missing file when it opens one; an empty database must not
    // appear here in place of the lost one.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("data.db"))));
}

TEST(DataModule, WithoutAReporterADatabaseThatDoesNotOpenIsThrown)
{
    TestFolder folder;
    EXPECT_THROW(TDataModule1 dm(folder.path()), DbError); // no data.db
    folder.createDataDb(QStringLiteral("another key"));
    EXPECT_THROW(TDataModule1 dm(folder.path()), DbError);
}

TEST(DataModule, DatabaseNameAndPasswordComeFromDbIni)
{
    TestFolder folder;
    // The password contains a quote, so it also has to get through to the engine unbroken.
    folder.createDataDb(QStringLiteral("k'ey"), QStringLiteral("exam.db"));
    folder.write(QStringLiteral("db.ini"), "[数据库]\r\n数据库=exam.db\r\n密码=k'ey\r\n");
    TDataModule1 dm(folder.path());
    EXPECT_TRUE(dm.FDConnection1.connected());
}

TEST_F(DataModuleTest, DestructionReleasesTheServerWhileTheConnectionIsOpen)
{
    // Starts as false, so the test fails as well if the release function is not called at all.
    bool connectedAtRelease = false;
    {
        TDataModule1 dm(folder.path());
        // Runs during the module's destruction and still uses its connection, so the release has
        // to come before the connection is closed.
        dm.SetServerRelease([&] { connectedAtRelease = dm.FDConnection1.connected(); });
    }
    EXPECT_TRUE(connectedAtRelease);
}

TEST_F(DataModuleTest, SlotListForTheChooserHidesDisabledAndEndedSlots)
{
    TDataModule1 dm(folder.path());
    // One open slot, one ended and one disabled: the chooser's list keeps only the first, the full
    // list has all three.
    dm.ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (1,'a',0,0),(2,'b',1,0),(3,'c',0,1)"));
    dm.OpenFDQry_kscc(true);
    EXPECT_EQ(dm.FDQry_kscc->recordCount(), 1);
    dm.OpenFDQry_kscc(false);
    EXPECT_EQ(dm.FDQry_kscc->recordCount(), 3);
}

TEST_F(DataModuleTest, ConnectionIsInWalModeWithFullSync)
{
    TDataModule1 dm(folder.path());
    EXPECT_EQ(dm.FDConnection1.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // SQLite reports the FULL level as the number 2.
    EXPECT_EQ(dm.FDConnection1.scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);
}

} // namespace

namespace {

// Opening while another process holds the file (here: a rollback journal's exclusive lock)
// waits for it instead of failing at once with "database is locked".
TEST(Database, OpeningWaitsForAnotherConnectionsLock)
{
    TestFolder folder;
    folder.createDataDb();
    const QString file = folder.file(QStringLiteral("data.db"));
    Database holder;
    holder.open(file, QStringLiteral("m580274$%"));
    // In this journal mode an exclusive transaction keeps readers out too. Under WAL they could go
    // on, and the opener might not have to wait.
    holder.execScript(QStringLiteral("PRAGMA journal_mode=DELETE"));
    holder.execScript(QStringLiteral("BEGIN EXCLUSIVE"));
    std::latch opening(1);
    std::atomic<pid_t> openerThread{0};
    std::atomic<bool> openerDone{false};
    // A plain string is enough: the other thread writes it, and it is read only after the join.
    std::string failure;
    std::thread other([&] {
        // Stored before the latch is released, so the id is valid once the main thread has passed
        // opening.wait().
        openerThread = ::gettid();
        opening.count_down();
        try {
            Database second;
            second.open(file, QStringLiteral("m580274$%"));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        openerDone = true;
    });
    opening.wait();
    // The lock is let go once the opener waits for it: its thread sleeps in SQLite's busy
    // handler (the kernel shows the sleep the thread is in), not before.
    const std::string syscall = "/proc/self/task/" + std::to_string(openerThread.load()) + "/syscall";
    // The first field of that file is the number of the system call the thread is blocked in. For
    // a running thread it is a word, which does not parse and so counts as not sleeping.
    const auto sleeping = [&] {
        std::ifstream in(syscall);
        long number = -1;
        in >> number;
        return number == SYS_nanosleep || number == SYS_clock_nanosleep;
    };
    bool waited = false;
    if (std::ifstream(syscall).good()) {
        // Ends when the opener sleeps, when it has finished without waiting, or after 60,000
        // rounds of a millisecond, about a minute.
        for (int i = 0; i < 60000 && !openerDone && !(waited = sleeping()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // only a hang reaches the bound
        EXPECT_TRUE(waited) << "the opener waited for the lock";
    } else { // a kernel that does not show it: the opener has had its time
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Lets go of the lock. It has to come before the join, or the opener would wait for a lock
    // that this thread holds while waiting for it.
    holder.execScript(QStringLiteral("COMMIT"));
    other.join();
    EXPECT_EQ(failure, "");
}

} // namespace
