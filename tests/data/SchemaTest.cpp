/*
 * Checks that bringing a data folder up to date gives it the schema of a new one and keeps its
 * rows. An earlier folder is made by running an SQL dump into a fresh data.db; TDataModule1 or
 * schema::migrate then upgrades it, and the result is judged through sqlite_master, the stored
 * version and a few row values. Every test builds its own TestFolder, so none depends on another.
 * The remaining cases cover a database already current, one marked as newer than the program, two
 * connections migrating together and a migration inside an open transaction.
 */
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "support/TestFolder.h"

#include <QFile>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace {

// Folders as the programs before the versioned schema left them, dumped with the sqlcipher
// shell: the first ones, and those made once the attempt ids were kept (both user_version 0).
const char* const kEarlierFolders[] = {"data-version0.sql", "data-version0-with-attempt-ids.sql"};

// A missing dump throws, because an empty script would run without complaint and the test would
// fail later with a less telling message.
QString fixture(const char* name)
{
    QFile f(QStringLiteral(RAVLIN_FIXTURES) + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture missing: " + f.fileName().toStdString());
    return QString::fromUtf8(f.readAll());
}

// Every table, index and trigger with the statement that makes it, in name order.
QStringList schemaOf(const Database& db)
{
    QStringList out;
    // Names beginning with sqlite_ belong to SQLite itself, such as automatic indexes. Sorting by
    // name makes the order of creation irrelevant, but the sql text is compared as stored, so even
    // different spacing in a create statement counts as a difference.
    Statement st(db.handle(), QStringLiteral("select type, name, sql from sqlite_master where name not like 'sqlite_%' order by name"));
    while (st.step())
        out << st.column(0).toString() + u' ' + st.column(1).toString() + u' ' + st.column(2).toString();
    return out;
}

void makeEarlierFolder(const TestFolder& folder, const char* dump)
{
    Database db;
    db.open(folder.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"), true);
    db.execScript(fixture(dump));
    // An ASSERT leaves only this helper, which must return void for it; the calling test carries
    // on.
    ASSERT_EQ(schema::dataVersion(db.handle()), 0);
}

class SchemaTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SchemaTest, AnEarlierFolderOpenedComesUpToTheSchemaOfANewOneWithItsRowsKept)
{
    TestFolder fresh, earlier;
    fresh.createDataDb();
    makeEarlierFolder(earlier, GetParam());
    {
        // Scoped so that the module is gone before both files are opened again for comparison.
        TDataModule1 dm(earlier.path()); // opening migrates
    }
    Database made, migrated;
    made.open(fresh.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"));
    migrated.open(earlier.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"));
    EXPECT_EQ(schemaOf(migrated), schemaOf(made));
    EXPECT_EQ(schema::dataVersion(migrated.handle()), schema::kDataVersion);
    // In SQL, || with a NULL operand gives NULL, so a counter column left NULL in the old row
    // would fail here instead of passing as 0.
    EXPECT_EQ(migrated.scalar(QStringLiteral("select 正确字数 || '/' || 离开次数 || '/' || 密码错误次数 from 联网考试 where _id=1")).toString(),
              QStringLiteral("55/0/0"));
    EXPECT_EQ(migrated.scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 5);
}

INSTANTIATE_TEST_SUITE_P(EveryEarlierVersion, SchemaTest, ::testing::ValuesIn(kEarlierFolders));

TEST(SchemaVersionTest, ACurrentFolderIsOpenedWithoutAWrite)
{
    TestFolder folder;
    folder.createDataDb();
    Database db;
    db.open(folder.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"));
    // The two counters complement each other: total_changes() counts rows changed through this
    // connection, while data_version moves when another connection commits to the file.
    const int before = db.scalar(QStringLiteral("PRAGMA data_version")).toInt();
    const auto changesBefore = db.scalar(QStringLiteral("select total_changes()")).toLongLong();
    schema::migrate(db.handle());
    EXPECT_EQ(db.scalar(QStringLiteral("select total_changes()")).toLongLong(), changesBefore);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA data_version")).toInt(), before);
}

TEST(SchemaVersionTest, ADatabaseOfANewerProgramIsRefusedByName)
{
    TestFolder folder;
    folder.createDataDb();
    {
        Database db;
        db.open(folder.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"));
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(schema::kDataVersion + 1));
    }
    try {
        TDataModule1 dm(folder.path());
        FAIL() << "a newer database was opened";
    } catch (const DbError& e) {
        const QString message = QString::fromStdString(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("较新版本的程序"))) << e.what();
        EXPECT_TRUE(message.contains(QStringLiteral("data.db"))) << e.what();
    }
}

// Two programs opening one earlier folder at once: one migrates, the other waits and finds it done.
TEST(SchemaVersionTest, TwoOpeningAnEarlierFolderAtOnceMigrateItOnce)
{
    TestFolder folder;
    makeEarlierFolder(folder, kEarlierFolders[0]);
    // Each thread opens its connection first and then waits for the other, so neither migration
    // starts before both connections exist.
    std::latch start(2);
    std::atomic<int> failures{0};
    const auto open = [&] {
        Database db;
        db.open(folder.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"));
        start.arrive_and_wait();
        // An exception leaving a thread's function would end the whole test program, so it is
        // turned into a counted failure.
        try {
            schema::migrate(db.handle());
        } catch (const std::exception& e) {
            ++failures;
            ADD_FAILURE() << e.what();
        }
    };
    std::thread a(open), b(open);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    Database db;
    db.open(folder.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"));
    EXPECT_EQ(schema::dataVersion(db.handle()), schema::kDataVersion);
}

// Inside the exam server's write batch the steps are a savepoint of its transaction.
TEST(SchemaVersionTest, MigratingInsideAnOpenTransactionKeepsThatTransaction)
{
    TestFolder folder;
    makeEarlierFolder(folder, kEarlierFolders[1]);
    Database db;
    db.open(folder.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"));
    db.startTransaction();
    schema::migrate(db.handle());
    // A migration that committed or rolled back by itself would leave no transaction here, and the
    // update below would no longer belong to the caller's commit.
    EXPECT_TRUE(db.inTransaction());
    db.exec(QStringLiteral("update 联网考试 set 离开次数=2 where _id=1"));
    db.commit();
    EXPECT_EQ(db.scalar(QStringLiteral("select 离开次数 from 联网考试 where _id=1")).toInt(), 2);
    EXPECT_EQ(schema::dataVersion(db.handle()), schema::kDataVersion);
}

} // namespace
