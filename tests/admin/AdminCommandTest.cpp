// Each sub-command's refusals and usage errors, and that a refused request writes nothing.
#include "AdminProcess.h"

namespace {

// Holds one row of the table below: a command line, the exit code, a piece of text for each output
// stream, and a query to run afterwards with its result. AdminCommandTest starts the program once
// for each row and checks all of these. The defaults suit a refused request: the query counts the
// slots and expects the demo's single one, so a refused "slots create" that had still stored its
// slot would give 2 and fail.
struct CommandCase {
    const char* name;
    QStringList arguments; // "{dir}" stands for the program folder
    // In the table, 0 means done, 2 a command line that is wrong in itself (an unknown option, a
    // missing argument, a malformed date), and 1 a request refused over a setting, a file or what
    // the database holds.
    int code;
    // An empty string is contained in every string, so a row that leaves this or err empty checks
    // nothing on that stream; it does not claim the stream stayed empty.
    const char* out = "";  // standard output contains this
    const char* err = "";  // standard error contains this
    // Must give a single value, since only one is read. It is compared as text, so a count is
    // written "1" and a stored setting "False".
    const char* sql = "select count(*) from 考试场次"; // and afterwards this gives
    const char* expected = "1";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase. Without it a failing row would be shown as the raw bytes of the struct; the
// generated test names carry only an index.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// GoogleTest builds a new fixture object for each row, so no row may count on what another did:
// EndASlot ends slot 1, while other rows expect it untouched.
class AdminCommandTest : public AdminFixture, public ::testing::WithParamInterface<CommandCase> {};

// Writes the same input files for every row, runs the program, then checks the outcome with EXPECT
// throughout, so that a wrong exit code still shows what was printed and what the database holds.
TEST_P(AdminCommandTest, ExitCodeOutputAndDatabase)
{
    const CommandCase& c = GetParam();
    // The lines end in a bare \n here, while the rows that store this article expect \r\n: the
    // line ends are converted on the way into the database.
    folder.write(QStringLiteral("article-utf8.txt"), QByteArray("春眠不觉晓\n处处闻啼鸟\n"));
    // The first byte cannot begin a UTF-8 character, so this file is not valid UTF-8.
    // ArticleInGbkWithoutEncoding gives no encoding and still expects the right two characters
    // back.
    folder.write(QStringLiteral("article-gbk.txt"), QByteArray("\xB4\xF2\xD7\xD6\n"));
    folder.write(QStringLiteral("not-a-db.db"), QByteArray("this is no database"));
    // Leaves out 1002, the very number ticked below. CreateFromAFile expects "1001,1003"; a roster
    // that also took ticked examinees would have 1002 in it.
    folder.write(QStringLiteral("roster.txt"), QByteArray("1001\n1003\n"));
    {
        // A tick the register window left behind: a roster of named numbers does not take it.
        Database db;
        // The braces end this connection's object before the program is started on the same
        // database file.
        db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
        db.exec(QStringLiteral("update 考生档案 set 选择=1 where 考生号='1002'"));
    }
    QStringList arguments;
    // The table is written without knowing any folder's path, so the rows carry a placeholder,
    // which may stand inside an argument, as in "--roster=@{dir}roster.txt". The file name follows
    // {dir} directly, so the path must end in a separator for these rows to find their files.
    for (const QString& a : c.arguments)
        arguments << QString(a).replace(QStringLiteral("{dir}"), folder.path());
    // The program folder is passed by admin() itself, which is why the row FolderGivenTwice,
    // adding a --folder of its own, is a usage error.
    const AdminRun run = admin(arguments);
    EXPECT_EQ(run.code, c.code) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.out))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << run.err.toStdString();
    // Runs after the program has ended, for refused and successful rows alike, so it sees what the
    // run left in the file.
    EXPECT_EQ(scalar(QString::fromUtf8(c.sql)).toString(), QString::fromUtf8(c.expected));
    // Only a successful run may change this file: BackupOntoAnExistingFileWithForce replaces it. A
    // refused restore from it and a refused backup onto it must both leave its bytes alone.
    if (run.code != 0) {
        EXPECT_EQ(folder.read(QStringLiteral("not-a-db.db")), QByteArray("this is no database"));
    }
}

const QString kSlots = QStringLiteral("slots");

// The fields are given by position, so a row that checks only standard error passes "" for
// standard output first. Queries on a slot just created find it by its name or by max(_id).
// RosterNumberNotInTheRegister names one known number and one unknown: the count of roster rows
// stays at the demo's 5, so the known 1001 was not entered either. The dictation rows exit with 0
// although a setting was changed, and the message on standard error quotes both the requested and
// the stored value.
INSTANTIATE_TEST_SUITE_P(
    Commands, AdminCommandTest,
    ::testing::Values(
        CommandCase{"Help", {QStringLiteral("--help")}, 0, "slots create"},
        CommandCase{"HelpOfACommand", {kSlots, QStringLiteral("create"), QStringLiteral("--help")}, 0, "--roster"},
        CommandCase{"NoCommand", {}, 2},
        CommandCase{"UnknownCommand", {QStringLiteral("frobnicate")}, 2, "", "没有命令"},
        CommandCase{"UnknownOption", {kSlots, QStringLiteral("list"), QStringLiteral("--bogus")}, 2, "", "--bogus"},
        CommandCase{"MissingArgument", {QStringLiteral("examinees"), QStringLiteral("import")}, 2, "", "FILE"},
        CommandCase{"ExtraArgument", {kSlots, QStringLiteral("list"), QStringLiteral("x")}, 2, "", "多余"},
        CommandCase{"NeitherArticleNorRandom", {kSlots, QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("a")}, 2},
        CommandCase{"BothArticleAndRandom",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"),
                     QStringLiteral("--article={dir}article-utf8.txt")}, 2},
        CommandCase{"UnknownEncoding",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--article={dir}article-utf8.txt"),
                     QStringLiteral("--encoding=latin1")}, 2, "", "--encoding"},
        CommandCase{"UnknownCategory",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"),
                     QStringLiteral("--categories=外语")}, 2, "", "外语"},
        CommandCase{"RandomNotANumber", {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=many")}, 2},
        CommandCase{"UnknownSetting",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"), QStringLiteral("--set"),
                     QStringLiteral("外星=1")}, 1, "", "外星"},
        CommandCase{"SettingOfTheWrongKind",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"), QStringLiteral("--set"),
                     QStringLiteral("考试次数=abc")}, 1, "", "考试次数"},
        CommandCase{"BooleanSettingOfTheWrongKind",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"), QStringLiteral("--set"),
                     QStringLiteral("错误高亮=maybe")}, 1, "", "错误高亮"},
        CommandCase{"UnitOutOfRange",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"), QStringLiteral("--set"),
                     QStringLiteral("度量单位=4")}, 1, "", "度量单位"},
        // Against the dictation rule: stored as the rule says, as in the editor, and said so.
        CommandCase{"UploadWithoutDictation",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"), QStringLiteral("--set"),
                     QStringLiteral("上传考生测试文本=True")}, 0, "", "“上传考生测试文本=True”已存为“上传考生测试文本=False”",
                    "select Value from 系统设置 where Name='上传考生测试文本' and _ccid=(select max(_id) from 考试场次)", "False"},
        CommandCase{"DictationShowingResults",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"), QStringLiteral("--set"),
                     QStringLiteral("不显示文本=True"), QStringLiteral("--set"), QStringLiteral("查看成绩=False")}, 0, "", "“查看成绩=False”已存为“查看成绩=True”",
                    "select Value from 系统设置 where Name='查看成绩' and _ccid=(select max(_id) from 考试场次)", "True"},
        CommandCase{"DictationWithUpload",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"), QStringLiteral("--set"),
                     QStringLiteral("不显示文本=True"), QStringLiteral("--set"), QStringLiteral("上传考生测试文本=True")}, 0, "", "",
                    "select group_concat(Value) from 系统设置 where Name in ('查看成绩','上传考生测试文本') and _ccid=(select max(_id) from 考试场次)",
                    "True,True"},
        CommandCase{"RosterNumberNotInTheRegister",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--random=5"),
                     QStringLiteral("--roster=1001,9999")}, 1, "", "9999", "select count(*) from 场次档案", "5"},
        CommandCase{"ArticleFileMissing",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=a"), QStringLiteral("--article={dir}none.txt")}, 1, "", "none.txt"},
        CommandCase{"CreateFromAFile",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=期中"), QStringLiteral("--article={dir}article-utf8.txt"),
                     QStringLiteral("--encoding=utf8"), QStringLiteral("--roster=@{dir}roster.txt"), QStringLiteral("--set"),
                     QStringLiteral("考试次数=2")}, 0, "已创建考试场次", "",
                    "select group_concat(b.考生号) || '|' || c.考试文章 || '|' || d.value from 考试场次 a join 场次档案 b on b._ccid=a._id "
                    "join 考试文章 c on c._ccid=a._id join 系统设置 d on d._ccid=a._id and d.name='考试次数' where a.场次名称='期中'",
                    "1001,1003|春眠不觉晓\r\n处处闻啼鸟\r\n|2"},
        // Without --encoding the file says what it is; with it, the choice stands.
        CommandCase{"ArticleInUtf8WithoutEncoding",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=u"), QStringLiteral("--article={dir}article-utf8.txt")}, 0, "", "",
                    "select 考试文章 from 考试文章 a join 考试场次 b on b._id=a._ccid where b.场次名称='u'", "春眠不觉晓\r\n处处闻啼鸟\r\n"},
        CommandCase{"ArticleInGbkWithoutEncoding",
                    {kSlots, QStringLiteral("create"), QStringLiteral("--name=g"), QStringLiteral("--article={dir}article-gbk.txt")}, 0, "", "",
                    "select 考试文章 from 考试文章 a join 考试场次 b on b._id=a._ccid where b.场次名称='g'", "打字\r\n"},
        CommandCase{"EndASlot", {kSlots, QStringLiteral("end"), QStringLiteral("1")}, 0, "已结束", "", "select 结束 from 考试场次 where _id=1"},
        CommandCase{"EndASlotThatIsMissing", {kSlots, QStringLiteral("end"), QStringLiteral("99")}, 1, "", "没有 ID 为 99"},
        CommandCase{"ShowANonNumber", {kSlots, QStringLiteral("show"), QStringLiteral("one")}, 2},
        CommandCase{"ExportResultsOfAMissingSlot",
                    {QStringLiteral("results"), QStringLiteral("export"), QStringLiteral("--slot=99"), QStringLiteral("{dir}r.csv")}, 1, "", "99"},
        CommandCase{"ExportResultsToAnUnknownFormat",
                    {QStringLiteral("results"), QStringLiteral("export"), QStringLiteral("--slot=1"), QStringLiteral("{dir}r.txt")}, 2},
        CommandCase{"PracticeWithAMalformedDate",
                    {QStringLiteral("results"), QStringLiteral("practice"), QStringLiteral("--from=2026-13-01"),
                     QStringLiteral("--to=2026-12-31"), QStringLiteral("{dir}p.csv")}, 2, "", "开始时间 格式错误"},
        CommandCase{"PracticeNamesTheMalformedDateAndTheFormat",
                    {QStringLiteral("results"), QStringLiteral("practice"), QStringLiteral("--from=2026-13-01"),
                     QStringLiteral("--to=2026-12-31"), QStringLiteral("{dir}p.csv")}, 2, "", "“2026-13-01”、--to “2026-12-31”，须为 yyyy-MM-dd"},
        CommandCase{"JsonWhereThereIsNoneIsRefused",
                    {QStringLiteral("roster"), QStringLiteral("reset"), QStringLiteral("--slot=1"), QStringLiteral("--examinee=1001"), QStringLiteral("--json")},
                    2, "", "没有 JSON 输出"},
        CommandCase{"PracticeFromAfterTo",
                    {QStringLiteral("results"), QStringLiteral("practice"), QStringLiteral("--from=2026-12-31"),
                     QStringLiteral("--to=2026-12-01"), QStringLiteral("{dir}p.csv")}, 2, "", "--from 2026-12-31 在 --to 2026-12-01 之后"},
        CommandCase{"ResetAnExamineeNotOnTheRoster",
                    {QStringLiteral("roster"), QStringLiteral("reset"), QStringLiteral("--slot=1"), QStringLiteral("--examinee=9999")}, 1, "", "9999"},
        CommandCase{"ResetWithoutAnExaminee", {QStringLiteral("roster"), QStringLiteral("reset"), QStringLiteral("--slot=1")}, 2},
        CommandCase{"FolderGivenTwice", {kSlots, QStringLiteral("list"), QStringLiteral("--folder={dir}")}, 2, "", "--folder"},
        CommandCase{"RestoreOfSomethingThatIsNoDatabase", {QStringLiteral("restore"), QStringLiteral("{dir}not-a-db.db")}, 1, "", "not-a-db.db"},
        CommandCase{"BackupOntoTheDatabaseItself", {QStringLiteral("backup"), QStringLiteral("{dir}data.db")}, 1, "", "数据库本身"},
        // not-a-db.db stays as it was: the query finds no database in it.
        CommandCase{"BackupOntoAnExistingFile", {QStringLiteral("backup"), QStringLiteral("{dir}not-a-db.db")}, 1, "", "--force"},
        CommandCase{"BackupOntoAnExistingFileWithForce",
                    {QStringLiteral("backup"), QStringLiteral("--force"), QStringLiteral("{dir}not-a-db.db")}, 0, "完整性检查通过"}));

// Uses runAdmin() with a folder of its own choice, because admin() works on the fixture's folder,
// which does have a database.
TEST_F(AdminFixture, AFolderWithoutADatabaseIsRefusedAndNoneIsCreated)
{
    // Exists but holds no data.db, unlike the path further down, which does not exist at all.
    TestFolder empty;
    const AdminRun run = runAdmin(empty.path(), {QStringLiteral("slots"), QStringLiteral("list")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("data.db"))) << run.err.toStdString();
    // SQLite by default creates a missing file when it opens one. A listing that did so would
    // leave an empty database behind, and the folder would look like a program folder from then
    // on.
    EXPECT_FALSE(QFile::exists(empty.file(QStringLiteral("data.db"))));
    // Here the folder itself is missing, and the message has to name it, so that a mistyped path
    // can be recognised.
    const AdminRun nowhere = runAdmin(empty.file(QStringLiteral("nowhere")), {QStringLiteral("slots"), QStringLiteral("list")});
    EXPECT_EQ(nowhere.code, 1);
    EXPECT_TRUE(nowhere.err.contains(QStringLiteral("nowhere"))) << nowhere.err.toStdString();
}

} // namespace
