// The main paths of the sub-commands, run as processes against a demo program folder.
#include "AdminProcess.h"

#include "data/FolderLock.h"
#include "examinees/Workbook.h"

#include <QFile>
#include <array>

namespace {

using nlohmann::json;

// Builds the argument lists for the runs below, in which the program works as a separate process
// on a demo folder and the tests judge it by its output, the files it writes and the rows it
// stores. The list is returned by value, so a call can be continued with "<<": S({"examinees",
// "import"}) << file puts the path last, as the positional argument.
QStringList S(std::initializer_list<const char*> words)
{
    // The words are read as UTF-8, so Chinese slot names and settings can stand among the options.
    QStringList list;
    for (const char* w : words)
        list << QString::fromUtf8(w);
    return list;
}

// Hands the bytes on unchanged, as JSON strings are held in UTF-8. The parentheses at the calls
// matter: u8"x" without them is a prefixed literal, whose type is char8_t since C++20 and no
// longer fits a std::string.
std::string u8(const char* text)
{
    return std::string(text);
}

TEST_F(AdminFixture, ImportListAndExportTheRegister)
{
    // 1001 is in the register already; 3001 repeats within the sheet.
    folder.write(QStringLiteral("class.csv"), QByteArray("考生号,姓名,密码,身份证号\r\n3001,周一,p1,110\r\n3002,\"吴,二\",p2,\r\n"
                                                         "1001,重名,p3,\r\n3001,又一,p4,\r\n"));
    // --json goes before the file name here, so the option is accepted ahead of the positional
    // argument.
    const AdminRun imported = admin(S({"examinees", "import", "--json"}) << folder.file(QStringLiteral("class.csv")));
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    const json report = imported.json();
    // Of the four rows, 3001 and 3002 are new; 1001 and the second 3001 are the two repeats. A
    // repeat does not make the import fail.
    EXPECT_EQ(report["added"], 2);
    EXPECT_EQ(report["repeats"], 2);
    EXPECT_EQ(report["firstRepeats"], json::array({"1001", "3001"}));
    // One row for each of the two numbers: a repeat is left out rather than stored a second time.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考生档案 where 考生号 in ('1001','3001')")).toInt(), 2);

    const AdminRun listed = admin(S({"examinees", "list", "--json"}));
    ASSERT_EQ(listed.code, 0);
    const json rows = listed.json();
    // The demo's five examinees and the two imported ones. The last, at index 6, is 3002, whose
    // quoted name keeps its comma.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[6][u8("考生号")], "3002");
    EXPECT_EQ(rows[6][u8("姓名")], u8("吴,二"));
    EXPECT_FALSE(rows[6].contains(u8("密码"))) << "a listing shows no passwords";

    const AdminRun text = admin(S({"examinees", "list"}));
    EXPECT_TRUE(text.out.startsWith(QStringLiteral("考生号"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("吴,二")));

    // Each format reads back with the import's reader: the first four columns can be imported again.
    for (const char* name : {"register.xlsx", "register.xls", "register.csv"}) {
        // The ending of the name is all that differs between the three runs, so it alone selects
        // the format.
        const QString file = folder.file(QString::fromUtf8(name));
        const AdminRun exported = admin(S({"examinees", "export"}) << file);
        ASSERT_EQ(exported.code, 0) << name << exported.err.toStdString();
        EXPECT_TRUE(exported.err.isEmpty()) << "no progress bar when standard error is no terminal";
        // The path of the reader program is set by the build through XLSREAD_EXE and has to be
        // known before ReadFirstSheet is called.
        workbook::SetXlsReaderProgram(QStringLiteral(XLSREAD_EXE));
        const workbook::Sheet sheet = workbook::ReadFirstSheet(file);
        // Row 0 is the heading, so the last row's index equals the number of examinees: 5 + 2 = 7.
        ASSERT_EQ(sheet.lastRow(), 7) << name;
        // Unlike the listing, the export does carry the passwords; an import from the file needs
        // them.
        EXPECT_EQ(sheet.cell(0, 2).text, QStringLiteral("密码")) << name;
        EXPECT_EQ(sheet.cell(7, 1).text, QStringLiteral("吴,二")) << name;
        EXPECT_EQ(sheet.cell(7, 2).text, QStringLiteral("p2")) << name;
    }
}

// Takes 1500 examinees from CSV into one folder, out to an xlsx, and from that into a second
// folder, so both the writer and the reader handle a sheet of that size.
TEST_F(AdminFixture, ImportOfAnXlsxWithManyRows)
{
    QByteArray csv("考生号,姓名,密码,身份证号\n");
    // Gives the numbers 50000 to 51499, none of which the demo register uses.
    for (int i = 0; i < 1500; ++i)
        csv += QByteArray::number(50000 + i) + ",考生" + QByteArray::number(i) + ",pw,\n";
    folder.write(QStringLiteral("big.csv"), csv);
    ASSERT_EQ(admin(S({"examinees", "import"}) << folder.file(QStringLiteral("big.csv"))).code, 0);
    ASSERT_EQ(admin(S({"examinees", "export"}) << folder.file(QStringLiteral("big.xlsx"))).code, 0);
    // Into a new folder through the xlsx: the same examinees with consecutive new ids.
    TestFolder other;
    // The second folder starts with the same five demo examinees. The xlsx holds all 1505 of the
    // first folder, so its import finds 1500 new numbers and 5 repeats.
    CopyDemoFolder(other);
    const AdminRun run = runAdmin(other.path(), S({"examinees", "import"}) << folder.file(QStringLiteral("big.xlsx")));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("已导入 1500 名考生"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("5 个考生号"))) << "the demo's five are repeats";
    Database db;
    db.open(other.file(QStringLiteral("data.db")), other.dataKey());
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 1505);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(distinct 考生号) from 考生档案")).toInt(), 1505);
    // 1500 ids without a gap span 1499; one skipped id would give 1500. The condition leaves out
    // the demo's examinees, whose numbers sort before '50000'.
    EXPECT_EQ(db.scalar(QStringLiteral("select max(_id) - min(_id) from 考生档案 where 考生号 >= '50000'")).toInt(), 1499);
}

// Imports run by two scripts at the same time: the same file twice adds its examinees once, two
// files add all of theirs; both runs succeed.
TEST_F(AdminFixture, TwoImportsAtOnceAddEveryNumberOnce)
{
    // Writes a sheet of 5000 consecutive numbers beginning at "from" and returns its path.
    const auto classList = [&](const QString& name, int from) {
        QByteArray csv("考生号,姓名,密码,身份证号\n");
        for (int i = 0; i < 5000; ++i)
            csv += QByteArray::number(from + i) + ",考生" + QByteArray::number(i) + ",pw,\n";
        folder.write(name, csv);
        return folder.file(name);
    };
    const QString same = classList(QStringLiteral("a.csv"), 100000);
    // 100000 to 104999 and 200000 to 204999 do not overlap, so no number of one file is a repeat
    // of the other.
    const QString other = classList(QStringLiteral("b.csv"), 200000);
    // The first round runs a.csv against itself, so each number is offered twice at once. In the
    // second, a.csv holds only repeats, while b.csv brings 5000 new numbers.
    for (const QString& second : {same, other}) {
        // An array, because QProcess cannot be copied.
        std::array<QProcess, 2> runs;
        const QStringList files{same, second};
        // Both processes are started before either is waited for. Waiting inside this loop would
        // run them one after the other, and they would never meet.
        for (size_t i = 0; i < runs.size(); ++i) {
            runs[i].setProgram(QStringLiteral(RAVLIN_ADMIN_EXE));
            runs[i].setArguments(S({"--folder"}) << folder.path() << S({"examinees", "import"}) << files[int(i)]);
            runs[i].start();
        }
        for (QProcess& p : runs) {
            ASSERT_TRUE(p.waitForFinished(120000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        // All rows less the distinct numbers is 0 exactly when no number is stored twice. The next
        // line asks the same of the ids, which two imports could otherwise both hand out.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) - count(distinct 考生号) from 考生档案")).toInt(), 0);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) - count(distinct _id) from 考生档案")).toInt(), 0);
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 5 + 5000 + 5000);
}

// Creates a slot and follows it through the list, the details and the stored settings; each step
// uses the id that the creation reported.
TEST_F(AdminFixture, ARandomSlotForTheWholeRegister)
{
    const AdminRun created = admin(S({"slots", "create", "--name", "期末考试", "--random", "500", "--categories", "单字,成语",
                                      "--roster", "all", "--set", "不显示文本=True", "--set", "查看成绩=False", "--json"}));
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    const int id = created.json()["id"];
    // 1 is the demo's own slot.
    EXPECT_GT(id, 1);

    const AdminRun listed = admin(S({"slots", "list", "--json"}));
    ASSERT_EQ(listed.code, 0);
    ASSERT_EQ(listed.json().size(), 2u);
    EXPECT_EQ(listed.json()[1]["id"], id);
    EXPECT_EQ(listed.json()[1][u8("场次名称")], u8("期末考试"));
    EXPECT_EQ(listed.json()[1][u8("结束")], false);

    const AdminRun shown = admin(S({"slots", "show", "--json"}) << QString::number(id));
    ASSERT_EQ(shown.code, 0);
    const json slot = shown.json();
    EXPECT_EQ(slot[u8("文章名称")], u8("随机生成"));
    // A lower bound, not an equality: the random article may come out longer than the 500
    // characters asked for.
    EXPECT_GE(slot[u8("文章字数")].get<int>(), 500);
    EXPECT_EQ(slot[u8("考生")].size(), 5u);
    // Dictation makes results unviewable whatever was asked, as in the editor.
    EXPECT_EQ(slot[u8("设置")][u8("不显示文本")], "True");
    // The command asked for False; the rule stores True over it, and the creation still succeeds.
    EXPECT_EQ(slot[u8("设置")][u8("查看成绩")], "True");
    // Two settings were given, yet all 13 are there, both in the output and as rows of this slot:
    // the rest are filled in when it is created.
    EXPECT_EQ(slot[u8("设置")].size(), 13u);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 系统设置 where _ccid=?"), {id}).toInt(), 13);

    const AdminRun text = admin(S({"slots", "show"}) << QString::number(id));
    // The command did not give this setting, so the value shown is one filled in at creation.
    EXPECT_TRUE(text.out.contains(QStringLiteral("考试次数=3"))) << text.out.toStdString();
}

// Adds results to the demo folder: two examinees who have handed in their exam in slot 1, and two
// practice runs on either side of midnight.
class AdminResultsFixture : public AdminFixture {
protected:
    void SetUp() override
    {
        // Comes first, so that the folder and its key are ready when the database is opened below.
        AdminFixture::SetUp();
        Database db;
        db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
        // The four placeholders are the examinee, the correct characters, the speed and the score.
        // In the first row, 17 correct characters in 300 seconds, or 5 minutes, make the speed
        // 3.4. The typed text holds a comma on purpose, so that the CSV export has to quote it.
        const QString insert = QStringLiteral(
            "insert into 联网考试 (_ccid,_ksid,开始时间,结束时间,总字数,所用时间,未完成字数,正确字数,错误字数,正确率,正确速度,分数,"
            "分数公式,多打数,少打数,输入文本) values (1,?,'2026-12-01 09:00:00','2026-12-01 09:05:00',20,300,2,?,1,90,?,?,"
            "'标准公式1',0,0,'春眠,不觉晓')");
        db.exec(insert, {1, 17, 3.4, 85.5});
        db.exec(insert, {2, 12, 2.4, 60});
        // Puts the roster rows into the state after an exam, so that a reset has a count, a status
        // and a computer name to clear.
        db.exec(QStringLiteral("update 场次档案 set 考试次数=1, 状态='已交卷', 计算机名='PC-1' where _ccid=1 and _ksid in (1,2)"));
        // Starts one second before midnight and ends on 1 December, so a search by day shows
        // whether the start or the end decides. The next row starts exactly at midnight, on the
        // lower bound of that day.
        db.exec(QStringLiteral("insert into 联网练习 (_ksid,开始时间,结束时间,总字数,所用时间,未完成字数,正确字数,错误字数,正确率,正确速度) "
                               "values (3,?,?,10,60,0,10,0,100,10)"),
                {QStringLiteral("2026-11-30 23:59:59"), QStringLiteral("2026-12-01 00:01:00")});
        db.exec(QStringLiteral("insert into 联网练习 (_ksid,开始时间,结束时间,总字数,所用时间,未完成字数,正确字数,错误字数,正确率,正确速度) "
                               "values (4,?,?,10,60,0,10,0,100,10)"),
                {QStringLiteral("2026-12-01 00:00:00"), QStringLiteral("2026-12-01 00:01:00")});
    }
};

TEST_F(AdminResultsFixture, ExamResultsInEveryFormat)
{
    for (const char* name : {"r.xlsx", "r.xls", "r.csv"}) {
        const QString file = folder.file(QString::fromUtf8(name));
        const AdminRun run = admin(S({"results", "export", "--slot", "1"}) << file);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        workbook::SetXlsReaderProgram(QStringLiteral(XLSREAD_EXE));
        const workbook::Sheet sheet = workbook::ReadFirstSheet(file);
        // Two results below the heading in row 0.
        ASSERT_EQ(sheet.lastRow(), 2) << name;
        // The window's shown columns: 场次名称 first, 备注 hidden (the reader keeps four columns).
        EXPECT_EQ(sheet.cell(0, 0).text, QStringLiteral("场次名称")) << name;
        EXPECT_EQ(sheet.cell(0, 2).text, QStringLiteral("结束")) << name;
        EXPECT_EQ(sheet.cell(1, 3).text, QStringLiteral("张伟")) << name;
    }
    // Holds the third run's output. The CSV is checked as raw bytes, because the sheet reader
    // gives back only four columns and would hide the byte order mark, the quoting and the line
    // ends.
    const QByteArray csv = folder.read(QStringLiteral("r.csv"));
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF场次名称,创建时间,结束,姓名,考生号,开始时间,")) << csv.left(80).toStdString();
    EXPECT_TRUE(csv.contains(",1001,2026-12-01 09:00:00,")) << csv.toStdString();
    EXPECT_TRUE(csv.contains(",0,0,90,3.4,85.5,标准公式1,0,0,,,,\"春眠,不觉晓\"\r\n")) << csv.toStdString();

    const AdminRun pdf = admin(S({"results", "export", "--slot", "1"}) << folder.file(QStringLiteral("sheet.pdf")));
    ASSERT_EQ(pdf.code, 0) << pdf.err.toStdString();
    // The sheet reader is not used for this format; the test only looks for the signature with
    // which a PDF begins.
    EXPECT_TRUE(folder.read(QStringLiteral("sheet.pdf")).startsWith("%PDF"));
}

// With both dates the same, the whole of that day counts, from its first second.
TEST_F(AdminResultsFixture, PracticeOfADayIncludesItsBounds)
{
    const QString file = folder.file(QStringLiteral("p.csv"));
    const AdminRun run = admin(S({"results", "practice", "--from", "2026-12-01", "--to", "2026-12-01"}) << file);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const workbook::Sheet sheet = workbook::ReadFirstSheet(file);
    ASSERT_EQ(sheet.lastRow(), 1);
    // Only the practice begun at midnight is found. The other ended on this day but began the day
    // before, so it is the start that counts.
    EXPECT_EQ(sheet.cell(1, 0).text, QStringLiteral("1004"));
    const AdminRun both = admin(S({"results", "practice", "--from", "2026-11-30", "--to", "2026-12-01"}) << file);
    ASSERT_EQ(both.code, 0);
    // Starting a day earlier takes in 23:59:59 of 30 November as well. The second run writes over
    // p.csv without --force, which a backup onto an existing file would require.
    EXPECT_EQ(workbook::ReadFirstSheet(file).lastRow(), 2);
}

TEST_F(AdminResultsFixture, ResetOneExamineeInOneSlot)
{
    const AdminRun run = admin(S({"roster", "reset", "--slot", "1", "--examinee", "1001"}));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ksid=1")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ksid=2")).toInt(), 1);
    // ifnull is needed because joining a null with || makes the whole text null. "0||" therefore
    // means a count of 0 with the status and the computer name null or empty.
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 || '|' || ifnull(状态,'') || '|' || ifnull(计算机名,'') from 场次档案 where _ccid=1 and _ksid=1")).toString(),
              QStringLiteral("0||"));
    // An ended slot keeps its results.
    ASSERT_EQ(admin(S({"slots", "end", "1"})).code, 0);
    // 1002 still has a result in the slot, so a reset that went through would show in the count
    // below.
    const AdminRun refused = admin(S({"roster", "reset", "--slot", "1", "--examinee", "1002"}));
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("已经结束测试，不能重置"))) << refused.err.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ksid=2")).toInt(), 1);
}

// While the exam lock on slot 1 is held, requests that would change that slot are refused, and
// others go through.
TEST_F(AdminResultsFixture, NothingChangesASlotWhileAConsoleRunsItsExam)
{
    // Created before the lock is taken. It gets ID 2, which is ended further down while slot 1 is
    // still locked.
    ASSERT_EQ(admin(S({"slots", "create", "--name", "另一场", "--random", "20"})).code, 0);
    {
        // The lock lasts as long as this object, so the closing brace of the block releases it.
        const auto exam = folderlock::HoldExam(folder.path(), 1); // as the console holds it during an exam
        ASSERT_TRUE(exam);
        EXPECT_EQ(folderlock::RunningExam(folder.path()), 1);
        for (const QStringList& request : {S({"slots", "end", "1"}), S({"roster", "reset", "--slot", "1", "--examinee", "1001"})}) {
            const AdminRun run = admin(request);
            EXPECT_EQ(run.code, 1) << request.join(u' ').toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("正在进行场次 1 的考试"))) << run.err.toStdString();
        }
        // Refused requests must leave no trace: the slot is still open and the result of 1001 is
        // still there.
        EXPECT_EQ(scalar(QStringLiteral("select 结束 from 考试场次 where _id=1")).toInt(), 0);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ksid=1")).toInt(), 1);
        // Reading, and another slot, are not held up.
        EXPECT_EQ(admin(S({"results", "export", "--slot", "1"}) << folder.file(QStringLiteral("r.csv"))).code, 0);
        EXPECT_EQ(admin(S({"slots", "end", "2"})).code, 0);
    }
    // An empty optional, not 0, says that no exam is running. The request refused above then
    // succeeds.
    EXPECT_EQ(folderlock::RunningExam(folder.path()), std::nullopt);
    EXPECT_EQ(admin(S({"slots", "end", "1"})).code, 0);
}

} // namespace

namespace {

// The tool's way back after rounded identity-card numbers: the fixed sheet with --fill-ids.
TEST_F(AdminFixture, FillIdsCompletesTheNumbersARoundedSheetLeftOut)
{
    // The last three of the 18 digits are zeros, as when a spreadsheet has kept the number to 15
    // significant digits.
    folder.write(QStringLiteral("rounded.csv"), QByteArray("考生号,姓名,密码,身份证号\r\n3001,周一,p1,110101199003071000\r\n"));
    const AdminRun first = admin(S({"examinees", "import"}) << folder.file(QStringLiteral("rounded.csv")));
    // The examinee is imported all the same: only the identity-card number is left out, with a
    // notice on standard error.
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(QStringLiteral("身份证号未导入"))) << first.err.toStdString();
    folder.write(QStringLiteral("fixed.csv"), QByteArray("考生号,姓名,密码,身份证号\r\n3001,周一,p1,\"110101199003071234\"\r\n"));
    // 3001 is in the register by now, so without the option this row is a repeat and its complete
    // number is not taken over.
    const AdminRun without = admin(S({"examinees", "import"}) << folder.file(QStringLiteral("fixed.csv")));
    EXPECT_TRUE(without.err.contains(QStringLiteral("--fill-ids"))) << "the way back is named";
    // Comparing with QString() accepts a null as well as an empty text, as Qt treats the two as
    // equal.
    EXPECT_EQ(scalar(QStringLiteral("select 身份证号 from 考生档案 where 考生号='3001'")).toString(), QString());
    const AdminRun filled = admin(S({"examinees", "import", "--fill-ids", "--json"}) << folder.file(QStringLiteral("fixed.csv")));
    ASSERT_EQ(filled.code, 0) << filled.err.toStdString();
    // One number filled in: --fill-ids completes the examinee already in the register.
    EXPECT_EQ(filled.json()["filledIds"], 1);
    EXPECT_EQ(scalar(QStringLiteral("select 身份证号 from 考生档案 where 考生号='3001'")).toString(), QStringLiteral("110101199003071234"));
}

} // namespace
