/*
 * Runs initdb::initializeProgramFolder on throw-away folders and checks what it leaves on disk:
 * the keyed databases, the ini files and the subfolders. Most tests go through the fixture, whose
 * init() fills a folder that the test then reopens through Database, with the keys read back from
 * that same folder. Others cover refusal and failure, where existing data must stay as it was, and
 * a folder whose db.ini holds no key, where built-in values apply.
 */
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Statement.h"
#include "initdb/ProgramFolder.h"
#include "support/TestFolder.h"
#include "util/Common.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

std::set<QString> columnsOf(const Database& db, const QString& table)
{
    std::set<QString> columns;
    Statement st = db.prepare(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (st.step())
        columns.insert(st.column(1).toString());
    return columns;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder of its
// own.
class InitDbTest : public ::testing::Test {
protected:
    // May be called more than once in a test: the folder is the same each time, which is how the
    // second-run test provokes a refusal.
    initdb::Result init(bool demo = false)
    {
        initdb::Options options;
        options.folder = folder.path();
        // CreatesEveryTableAndColumnAndTheAdministrator hashes this same text, so the two must
        // change together.
        options.adminPassword = QStringLiteral("管理 pass");
        options.demo = demo;
        return initdb::initializeProgramFolder(options);
    }
    TestFolder folder;
};

// The column sets are compared whole: an extra column fails just as a missing one does, so a
// schema change must be entered in this map too. Column order and types are not checked, and a
// table absent from the map goes unnoticed.
TEST_F(InitDbTest, CreatesEveryTableAndColumnAndTheAdministrator)
{
    const initdb::Result r = init();
    Database db;
    db.open(r.dataPath, folder.dataKey());
    const std::map<QString, std::set<QString>> expected = {
        {QStringLiteral("考试场次"), {"_id", "场次名称", "创建时间", "备注", "结束", "禁用"}},
        {QStringLiteral("场次档案"), {"_id", "_ccid", "_ksid", "考生号", "姓名", "身份证号", "状态", "计算机名", "登陆时间", "考试次数",
                                    "加时分钟", "时间倍数", "大字", "高对比度"}},
        {QStringLiteral("考生档案"), {"_id", "考生号", "姓名", "密码", "身份证号", "选择"}},
        {QStringLiteral("考试文章"), {"_id", "_ccid", "文章名称", "考试文章"}},
        {QStringLiteral("系统设置"), {"_id", "_ccid", "Name", "Value"}},
        {QStringLiteral("联网考试"), {"_id", "_ccid", "_ksid", "开始时间", "结束时间", "总字数", "所用时间", "未完成字数", "正确字数",
                                    "错误字数", "正确率", "正确速度", "分数", "分数公式", "多打数", "少打数", "输入文本", "离开次数",
                                    "密码错误次数", "日志核对", "标记", "时间调整"}},
        {QStringLiteral("操作记录"), {"_id", "时间", "操作员", "_ccid", "_ksid", "考生号", "尝试号", "操作", "值", "确认时间"}},
        {QStringLiteral("联网考试尝试"), {"_ccid", "_ksid", "尝试号", "联网考试_id"}},
        {QStringLiteral("答题日志"), {"模式", "_ccid", "_ksid", "尝试号", "批号", "事件", "收到时间"}},
        {QStringLiteral("联网练习"), {"_id", "_ksid", "开始时间", "结束时间", "总字数", "所用时间", "未完成字数", "正确字数", "错误字数",
                                    "正确率", "正确速度", "尝试号"}},
        {QStringLiteral("表唯一ID"), {"Tablename", "IdValue"}},
        {QStringLiteral("管理员"), {"名称", "密码"}},
    };
    for (const auto& [table, columns] : expected)
        EXPECT_EQ(columnsOf(db, table), columns) << table.toStdString();
    // The administrator's password is stored as the MD5String of the text, not as the text itself.
    EXPECT_EQ(db.scalar(QStringLiteral("select 密码 from 管理员 where 名称='admin'")).toString(), MD5String(QStringLiteral("管理 pass")));
    // The counter rows must be there from the start, even though a folder made without demo data
    // has no examinees.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 表唯一ID")).toInt(), 5);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 0);
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("UpdateFile/UpdateClient"))).isDir());
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("temp"))).isDir());
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("db.ini"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Config.ini"))));
}

// For both databases the DbError has to come from open itself, not from the first query that
// follows it.
TEST_F(InitDbTest, FilesDoNotOpenWithoutTheKey)
{
    const initdb::Result r = init();
    for (const QString& path : {r.dataPath, r.fontlibPath}) {
        Database db;
        EXPECT_THROW(db.open(path, QString()), DbError) << path.toStdString();
        EXPECT_THROW(db.open(path, QStringLiteral("wrong")), DbError) << path.toStdString();
        EXPECT_FALSE(QFile(path).open(QIODevice::ReadOnly) && QFile(path).readAll().startsWith("SQLite format 3"));
    }
}

// Each kind of word owns a fixed block of ids, with one unused id after each block. The last
// count, 11215, is 34431 - 23217 + 1: every word in the two-character block must differ from the
// others.
TEST_F(InitDbTest, WordLibraryFillsTheFourRanges)
{
    const initdb::Result r = init();
    Database db;
    db.open(r.fontlibPath, TDataModule1::WordLibraryKey(folder.path()));
    struct RangeCase {
        int first, last, minCount, maxCount;
    };
    // Each case gives the first and last id, then the shortest and longest word allowed between
    // them. Ids 14698 to 23215, for example, hold words of exactly four characters.
    for (const RangeCase& c : {RangeCase{1, 993, 1, 1}, RangeCase{995, 14696, 3, 40}, RangeCase{14698, 23215, 4, 4},
                               RangeCase{23217, 34431, 2, 2}}) {
        const QVariantList range{c.first, c.last};
        // BETWEEN includes both ends, hence the + 1: ids 995 to 14696 must give 13702 rows, which
        // leaves no room for a hole.
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 字词组库 where _id between ? and ?"), range).toInt(),
                  c.last - c.first + 1);
        // SQLite's length() counts characters of a text, not bytes. Once the stored 字数 is known to
        // match it, the two checks below can rely on 字数 alone.
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 字词组库 where _id between ? and ? and length(字词)<>字数"), range).toInt(), 0);
        EXPECT_GE(db.scalar(QStringLiteral("select min(字数) from 字词组库 where _id between ? and ?"), range).toInt(), c.minCount);
        EXPECT_LE(db.scalar(QStringLiteral("select max(字数) from 字词组库 where _id between ? and ?"), range).toInt(), c.maxCount);
    }
    for (int gap : {994, 14697, 23216, 34432})
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 字词组库 where _id=?"), {gap}).toInt(), 0);
    // Distinct words, not one word repeated.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(distinct 字词) from 字词组库 where _id between 23217 and 34431")).toInt(), 11215);
}

// The second run asks for demo data, so if it got as far as writing, examinees would appear. The
// file is compared byte for byte as well, which also catches changes outside that table.
TEST_F(InitDbTest, SecondRunRefusesAndChangesNothing)
{
    const initdb::Result r = init();
    const QByteArray before = folder.read(QStringLiteral("data.db"));
    EXPECT_THROW(init(true), initdb::Refused);
    EXPECT_EQ(folder.read(QStringLiteral("data.db")), before);
    Database db;
    db.open(r.dataPath, folder.dataKey());
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 0);
}

// The roster must be as long as the examinee list. The counter holds the last id given out, not
// the next free one: if the highest examinee _id is 3, IdValue must be 3 too.
TEST_F(InitDbTest, DemoAddsExamineesASlotWithSettingsAnArticleAndARoster)
{
    const initdb::Result r = init(true);
    Database db;
    db.open(r.dataPath, folder.dataKey());
    EXPECT_GE(db.scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 3);
    // Exactly one slot may be open, that is neither disabled nor ended.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 考试场次 where 禁用=0 and 结束=0")).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 系统设置 where _ccid=1")).toInt(), 13);
    EXPECT_EQ(db.scalar(QStringLiteral("select Value from 系统设置 where _ccid=1 and Name='最少字数'")).toString(), QStringLiteral("100"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 考试文章 where _ccid=1")).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 场次档案 where _ccid=1")).toInt(),
              db.scalar(QStringLiteral("select count(*) from 考生档案")).toInt());
    // Counters continue after the demo rows.
    EXPECT_EQ(db.scalar(QStringLiteral("select IdValue from 表唯一ID where Tablename='考生档案'")).toInt(),
              db.scalar(QStringLiteral("select max(_id) from 考生档案")).toInt());
}

TEST_F(InitDbTest, EachFolderHasKeysAndACredentialOfItsOwn)
{
    const initdb::Result r = init();
    TestFolder second;
    initdb::Options options;
    options.folder = second.path();
    options.adminPassword = QStringLiteral("x");
    initdb::initializeProgramFolder(options);
    // Both lists name the secrets in the same order, because the loop compares them index by
    // index.
    const QStringList mine{folder.dataKey(), TDataModule1::WordLibraryKey(folder.path()), TDataModule1::ServiceCredential(folder.path())};
    const QStringList theirs{second.dataKey(), TDataModule1::WordLibraryKey(second.path()), TDataModule1::ServiceCredential(second.path())};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mine[i].size(), 32) << i;
        EXPECT_NE(mine[i], theirs[i]) << i;
        EXPECT_NE(mine[i], TDataModule1::kDefaultPassword) << i;
        EXPECT_NE(mine[i], TDataModule1::kDefaultServiceCredential) << i;
    }
    EXPECT_EQ(QSet<QString>(mine.begin(), mine.end()).size(), 3); // three secrets, not one written thrice
    // The folder's data opens with its own key only.
    Database db;
    // Both attempts use one Database object, so the second also shows that a failed open does not
    // make a later wrong key pass.
    EXPECT_THROW(db.open(r.dataPath, second.dataKey()), std::exception);
    EXPECT_THROW(db.open(r.dataPath, TDataModule1::kDefaultPassword), std::exception);
}

// No initialization runs here: db.ini is written by hand with only the database name, so all three
// lookups fall back to the built-in values. A credential in Config.ini then takes precedence over
// the built-in one. The same process must see it at once, so the lookup cannot keep its first
// answer.
TEST(FolderSecrets, AFolderMadeBeforeKeepsTheBuiltInValuesAndAnOlderConfigCredential)
{
    TestFolder old;
    old.write(QStringLiteral("db.ini"), "[数据库]\n数据库=data.db\n");
    EXPECT_EQ(old.dataKey(), TDataModule1::kDefaultPassword);
    EXPECT_EQ(TDataModule1::WordLibraryKey(old.path()), TDataModule1::kDefaultPassword);
    EXPECT_EQ(TDataModule1::ServiceCredential(old.path()), TDataModule1::kDefaultServiceCredential);
    old.write(QStringLiteral("Config.ini"), "[配置]\n服务凭据=from-config\n");
    EXPECT_EQ(TDataModule1::ServiceCredential(old.path()), QStringLiteral("from-config"));
}

TEST_F(InitDbTest, DbIniIsReadableByItsOwnerOnly)
{
    init();
    struct stat st {};
    // An ASSERT, because after a failed stat the mode would be read from a zeroed struct.
    ASSERT_EQ(::stat(QFile::encodeName(folder.file(QStringLiteral("db.ini"))).constData(), &st), 0);
    // The mask removes the file type bits and leaves the permissions; 0600 is read and write for
    // the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A directory is planted where SQLite would create the word library's write-ahead log. The final
// listing takes files only, so the planted directory does not count, but a data.db or ini file
// left behind would.
TEST_F(InitDbTest, FailedCreationLeavesTheFolderAsItWas)
{
    QDir(folder.path()).mkpath(QStringLiteral("fontlib.db-wal")); // the word library cannot be written
    EXPECT_ANY_THROW(init());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

// Input with CRLF line ends, split at the line feed, still carries one carriage return. Just that
// one is dropped: "pw\r\r" keeps its first and becomes "pw\r".
TEST(InitDbPassword, OneTrailingCarriageReturnIsNotPartOfThePassword)
{
    EXPECT_EQ(initdb::PasswordFromLine("pw\r"), QStringLiteral("pw"));
    EXPECT_EQ(initdb::PasswordFromLine("pw"), QStringLiteral("pw"));
    EXPECT_EQ(initdb::PasswordFromLine("pw\r\r"), QStringLiteral("pw\r"));
}

// Builds its own options because init() always sets a password.
TEST_F(InitDbTest, EmptyPasswordIsRefusedBeforeAnythingIsWritten)
{
    initdb::Options options;
    options.folder = folder.path();
    EXPECT_THROW(initdb::initializeProgramFolder(options), std::runtime_error);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("data.db"))));
}

} // namespace
