/*
 * Runs ExamineeRegister against a database and checks both the list it shows and the rows stored.
 * The fixture supplies the folder, the data module and short helpers; the tests start from three
 * examinees with the ids 1 to 3 and the numbers 1001 to 1003. Additions, edits and imports stay
 * pending in the list until Save or Delete writes them, so examinees(), which counts stored rows,
 * often differs from recordCount() of the list. Triggers that abort play the part of a database
 * refusing a statement, to show what is kept after a failure.
 */
#include "examinees/RegisterFixture.h"
#include <sqlcipher/sqlite3.h>

namespace {

using examineeimport::Row;

class RegisterTest : public RegisterFixture {};

struct PracticeCase {
    std::vector<int> seconds; // one practice row each
    // An empty QVariant in count and hours means that the list shows no value, which is not the
    // same as 0.
    QVariant count;
    QVariant hours;
};

class PracticeTotals : public RegisterFixture, public ::testing::WithParamInterface<PracticeCase> {};

TEST_P(PracticeTotals, CountAndHours)
{
    // The rows belong to id 2, the examinee numbered 1002, and are written before Open, which
    // reads the totals.
    for (const int s : GetParam().seconds)
        exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (2,?)"), {s});
    ExamineeRegister r(*DataModule1);
    r.Open();
    EXPECT_EQ(cell(r, "1002", u"lxcs"), GetParam().count);
    EXPECT_EQ(cell(r, "1002", u"学时1"), GetParam().hours);
}

// Seconds are added up before they are split: 3000 + 725 = 3725 gives 1 hour, 2 minutes and 5
// seconds, and 36000 + 3600 shows that hours may have two digits. The {0} case and the empty one
// differ on purpose: one practice of no length has a total, no practice has none.
INSTANTIATE_TEST_SUITE_P(Cases, PracticeTotals,
                         ::testing::Values(PracticeCase{{3000, 725}, 2, QStringLiteral("1时2分5秒")},
                                           PracticeCase{{59}, 1, QStringLiteral("0时0分59秒")},
                                           PracticeCase{{0}, 1, QStringLiteral("0时0分0秒")},
                                           PracticeCase{{36000, 3600}, 2, QStringLiteral("11时0分0秒")},
                                           PracticeCase{{}, QVariant(), QVariant()}));

// Pins the query's line count and its opening, including the two spaces after select, so a rewrite
// of the text is noticed.
TEST_F(RegisterTest, QueryIsTheSixLines)
{
    EXPECT_EQ(ExamineeRegister::kQuerySql.split(u'\n').size(), 6);
    EXPECT_TRUE(ExamineeRegister::kQuerySql.startsWith(QStringLiteral("select  *, CAST((所用时间 / 3600)as varchar)||'时' ||")));
}

TEST_F(RegisterTest, AddRefusesANumberSavedOrPending)
{
    ExamineeRegister r(*DataModule1);
    r.Open();
    EXPECT_FALSE(r.Add(Row{"1002", "重复", "x", "y"}));
    EXPECT_TRUE(r.Add(Row{"2001", "新", "x", "y"}));
    EXPECT_FALSE(r.Add(Row{"2001", "又一个", "x", "y"}));
    EXPECT_TRUE(r.Add(Row{"1002 ", "带空格", "x", "y"})) << "the whole value, exactly";
    // The id is given when the row is added, not when it is saved: 4 follows the three already
    // used.
    EXPECT_EQ(cell(r, "2001", u"_id").toInt(), 4);
    EXPECT_EQ(examinees(), 3);
    EXPECT_TRUE(r.Save().isEmpty());
    // Three stored before, plus 2001 and the number with the trailing space.
    EXPECT_EQ(examinees(), 5);
}

// The row passed in carries the number 9999, which is ignored while the other three values are
// taken.
TEST_F(RegisterTest, EditNeverChangesTheNumber)
{
    ExamineeRegister r(*DataModule1);
    r.Open();
    r.Edit(rowOf(r, "1003"), Row{"9999", "改名", "新密码", "新证"});
    r.Save();
    EXPECT_EQ(scalar(QStringLiteral("select 考生号||姓名||密码||身份证号 from 考生档案 where _id=3")).toString(),
              QStringLiteral("1003改名新密码新证"));
}

// Three selected, the second on a roster: the refusal names it and nothing is deleted.
TEST_F(RegisterTest, DeleteRefusedWhenOneIsOnARoster)
{
    exec(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid,考生号) values (1,1,2,'1002')"));
    exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (1,10)"));
    ExamineeRegister r(*DataModule1);
    r.Open();
    const QList<int> rows{rowOf(r, "1001"), rowOf(r, "1002"), rowOf(r, "1003")};
    // The question is asked with the list's row numbers, and the answer names the examinee by
    // name, not by number. Asking deletes nothing; without the second row the same question has no
    // objection.
    EXPECT_EQ(r.DeleteRefusal(rows), QStringLiteral("在场次档案中有考生 考生2 的记录，不能删除"));
    EXPECT_EQ(examinees(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习")).toInt(), 1);
    EXPECT_FALSE(r.DeleteRefusal({rowOf(r, "1001"), rowOf(r, "1003")}).has_value());
}

TEST_F(RegisterTest, DeleteTakesResultsAndWritesWhatWasPending)
{
    exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (1,10)"));
    exec(QStringLiteral("insert into 联网考试 (_ccid,_ksid) values (5,1)"));
    exec(QStringLiteral("insert into 联网考试 (_ccid,_ksid) values (5,2)"));
    ExamineeRegister r(*DataModule1);
    r.Open();
    ASSERT_TRUE(r.Add(Row{"2001", "新", "x", "y"}));
    r.Delete({rowOf(r, "1001")});
    // The total stays at three because one row goes and the pending one is written in the same
    // call.
    EXPECT_EQ(examinees(), 3) << "1001 gone, 2001 written";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考生档案 where 考生号='2001'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习")).toInt(), 0);
    // Both results belong to the same session 5, so this shows that they are removed by examinee.
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(_ksid) from 联网考试")).toString(), QStringLiteral("2"));
    EXPECT_FALSE(r.Pending());
    EXPECT_EQ(r.FDQuery_da->recordCount(), 3);
}

// The label appears in the failure output. The trigger must be named t, since the test drops it by
// that name before trying again.
struct DeleteFault {
    const char* label;
    const char* trigger;
};

class DeleteAllOrNothing : public RegisterFixture, public ::testing::WithParamInterface<DeleteFault> {};

// A statement refused half-way: the results are still there, the examinee too, and the list
// shows it again with the pending changes it had.
TEST_P(DeleteAllOrNothing, LeavesEverything)
{
    exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (1,10)"));
    exec(QStringLiteral("insert into 联网考试 (_ccid,_ksid) values (5,1)"));
    exec(QString::fromUtf8(GetParam().trigger));
    ExamineeRegister r(*DataModule1);
    r.Open();
    ASSERT_TRUE(r.Add(Row{"2001", "新", "x", "y"}));
    EXPECT_THROW(r.Delete({rowOf(r, "1001")}), std::exception) << GetParam().label;
    EXPECT_EQ(examinees(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 1);
    // A transaction left open after the failure would hold back later work on this connection.
    EXPECT_FALSE(DataModule1->FDConnection1.inTransaction());
    // Three stored examinees and the pending 2001, which is still waiting.
    EXPECT_EQ(r.FDQuery_da->recordCount(), 4);
    EXPECT_GE(rowOf(r, "1001"), 0);
    EXPECT_TRUE(r.Pending());
    // With the obstacle gone the same call succeeds, so the failed attempt left the register
    // usable: 3 - 1 + 1 = 3.
    exec(QStringLiteral("drop trigger t"));
    r.Delete({rowOf(r, "1001")});
    EXPECT_EQ(examinees(), 3);
}

// Each trigger stops the deletion at a different statement. They fire for each row, so the test
// has to provide one for each: an examinee, an exam result and a pending addition.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteAllOrNothing,
    ::testing::Values(DeleteFault{"the examinee row", "create trigger t before delete on 考生档案 begin select raise(abort,'no'); end"},
                      DeleteFault{"exam results", "create trigger t before delete on 联网考试 begin select raise(abort,'no'); end"},
                      DeleteFault{"a pending addition", "create trigger t before insert on 考生档案 begin select raise(abort,'no'); end"}));

TEST_F(RegisterTest, DeleteAllThenAddGetsIdThree)
{
    exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (1,10)"));
    ExamineeRegister r(*DataModule1);
    r.Open();
    // Added after Open on purpose: the refusal has to come from the database as it is now, not
    // from the list read earlier.
    exec(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid) values (1,1,2)"));
    EXPECT_EQ(r.DeleteAllRefusal(), QStringLiteral("在场次档案中有考生的记录，不能删除"));
    exec(QStringLiteral("delete from 场次档案"));
    EXPECT_FALSE(r.DeleteAllRefusal().has_value());
    r.DeleteAll();
    EXPECT_EQ(examinees(), 0);
    EXPECT_EQ(r.FDQuery_da->recordCount(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习")).toInt(), 0);
    // Asking for an id also uses it up: from 1 the counter goes to 2 here, and the addition below
    // therefore gets 3.
    EXPECT_EQ(DataModule1->GetMaxID(QStringLiteral("考生档案")), 2) << "the counter was set to 1";
    ASSERT_TRUE(r.Add(Row{"1003", "新", "x", "y"}));
    EXPECT_EQ(cell(r, "1003", u"_id").toInt(), 3);
}

TEST_F(RegisterTest, DeleteAllIsOneTransaction)
{
    exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (1,10)"));
    exec(QStringLiteral("create trigger t before delete on 联网考试 begin select raise(abort,'no'); end"));
    // Without this row the trigger would never fire, because a delete on an empty table touches no
    // row, and DeleteAll would not fail.
    exec(QStringLiteral("insert into 联网考试 (_ccid,_ksid) values (5,1)"));
    ExamineeRegister r(*DataModule1);
    r.Open();
    EXPECT_THROW(r.DeleteAll(), std::exception);
    EXPECT_EQ(examinees(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习")).toInt(), 1);
    // The id counter is still 3, so resetting it is undone together with the deletions.
    EXPECT_EQ(scalar(QStringLiteral("select IdValue from 表唯一ID where Tablename='考生档案'")).toInt(), 3);
}

TEST_F(RegisterTest, ResetCurrentAndAll)
{
    for (int ks : {1, 1, 2, 3})
        exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (?,60)"), {ks});
    ExamineeRegister r(*DataModule1);
    r.Open();
    // Takes away both practice rows of 1001 and leaves the others. The checks on the list show
    // that it is read again after the reset, without another Open.
    r.ResetPractice(rowOf(r, "1001"));
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(_ksid) from 联网练习")).toString(), QStringLiteral("2,3"));
    EXPECT_TRUE(cell(r, "1001", u"lxcs").isNull());
    EXPECT_EQ(cell(r, "1002", u"lxcs").toInt(), 1);
    r.ResetAllPractice();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习")).toInt(), 0);
}

// A row the database refuses does not stop the others; it stays pending and is listed.
TEST_F(RegisterTest, SaveKeepsRefusedRowsPending)
{
    exec(QStringLiteral("create trigger t before insert on 考生档案 when new.考生号='坏' begin select raise(abort,'拒绝此行'); end"));
    ExamineeRegister r(*DataModule1);
    r.Open();
    ASSERT_TRUE(r.Add(Row{"2001", "甲", "x", "y"}));
    ASSERT_TRUE(r.Add(Row{"坏", "乙", "x", "y"}));
    ASSERT_TRUE(r.Add(Row{"2003", "丙", "x", "y"}));
    // Save reports refusals by returning a line for each instead of throwing, and an empty list
    // means that everything was written.
    const QStringList refused = r.Save();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("考生号 坏："))) << refused[0].toStdString();
    EXPECT_TRUE(refused[0].contains(QStringLiteral("拒绝此行")));
    EXPECT_EQ(examinees(), 5);
    EXPECT_TRUE(r.Pending());
    // The refused row remains in the list, 3 + 3, while the database holds 3 + 2. Once the trigger
    // is dropped a second Save writes just that row.
    EXPECT_EQ(r.FDQuery_da->recordCount(), 6);
    exec(QStringLiteral("drop trigger t"));
    EXPECT_TRUE(r.Save().isEmpty());
    EXPECT_EQ(examinees(), 6);
    EXPECT_FALSE(r.Pending());
}

TEST_F(RegisterTest, ImportAppendsPendingRowsWithConsecutiveIds)
{
    // One new number without a password, one blank number, one number already stored and one that
    // repeats an earlier line of the same sheet.
    workbook::Sheet sheet = workbook::ParseCsv(QStringLiteral("考生号,姓名,密码,身份证号\n2001,甲,,x\n  ,空,,\n1002,重复档案,p,q\n2001,重复表内,p,q\n"));
    ExamineeRegister r(*DataModule1);
    r.Open();
    int pumps = 0;
    // Pumped after every row here; never while the views are held from redrawing.
    const auto report = r.Import(
        sheet,
        [&](int, int) {
            ++pumps;
            EXPECT_FALSE(r.FDQuery_da->ControlsDisabled());
        },
        std::chrono::milliseconds(0));
    EXPECT_FALSE(report.headerOnly);
    EXPECT_EQ(report.added, 1);
    // The callback runs for the one row added, not for the four lines read.
    EXPECT_EQ(pumps, 1);
    EXPECT_FALSE(r.FDQuery_da->ControlsDisabled());
    // The line with the blank number counts neither as added nor as a repeat.
    EXPECT_EQ(report.repeats, 2);
    EXPECT_EQ(report.firstRepeats, (QStringList{"1002", "2001"}));
    EXPECT_EQ(examinees(), 3) << "nothing written before Save";
    // An empty password in the sheet is filled with "0".
    EXPECT_EQ(cell(r, "2001", u"密码").toString(), QStringLiteral("0"));
    EXPECT_EQ(r.FDQuery_da->recordCount(), 4) << "the repeats are left out";
    EXPECT_EQ(r.FDQuery_da->value(3, r.FDQuery_da->fieldIndex(QStringLiteral("_id"))).toInt(), 4);
    // The id counter is already advanced in the database, although the row itself waits for Save.
    EXPECT_EQ(scalar(QStringLiteral("select IdValue from 表唯一ID where Tablename='考生档案'")).toInt(), 4);
    const QString message = ExamineeRegister::ImportMessage(report);
    EXPECT_TRUE(message.startsWith(QStringLiteral("档案加载 完成\n其中 2 个考生号与档案或表中前面的行重复，未导入（1002、2001）"))) << message.toStdString();
    r.Save();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考生档案 where 考生号='1002'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考生档案 where 考生号='2001'")).toInt(), 1);
}

TEST_F(RegisterTest, HeaderOnlySheetImportsNothing)
{
    ExamineeRegister r(*DataModule1);
    r.Open();
    const auto report = r.Import(workbook::ParseCsv(QStringLiteral("考生号,姓名\n")));
    EXPECT_TRUE(report.headerOnly);
    EXPECT_EQ(r.FDQuery_da->recordCount(), 3);
    // A report with nothing to mention gives the first line alone, with no lines about repeats or
    // unreadable rows.
    EXPECT_EQ(ExamineeRegister::ImportMessage(ExamineeRegister::ImportReport{}), QStringLiteral("档案加载 完成"));
}

} // namespace

namespace {

// The advised way back after identity-card numbers had lost digits: the sheet fixed (the
// column as text) and read again fills the empty ones of the examinees already there, and
// nobody else's, nor anyone twice.
TEST_F(RegisterTest, AFixedSheetReadAgainFillsTheEmptyIdNumbers)
{
    ExamineeRegister r(*DataModule1);
    r.Open();
    // The first identity number is not quoted, has 18 digits and ends in 000, as one looks after a
    // spreadsheet has kept it as a number with about 15 exact digits. In the second sheet it is
    // quoted and so taken as text.
    r.Import(workbook::ParseCsv(QStringLiteral("考生号,姓名,密码,身份证号\n3001,甲,p,110101199003071000\n3002,乙,p,\n3003,丙,p,x3\n")));
    r.Save();
    EXPECT_EQ(cell(r, "3001", u"身份证号").toString(), QString()) << "rounded: left empty";
    const workbook::Sheet fixed = workbook::ParseCsv(QStringLiteral(
        "考生号,姓名,密码,身份证号\n3001,甲,p,\"110101199003071234\"\n3002,乙,p,\n3003,丙,p,other\n3004,丁,p,y4\n"));
    const auto report = r.Import(fixed);
    EXPECT_EQ(report.repeats, 3);
    EXPECT_EQ(report.added, 1);
    EXPECT_EQ(report.idsToFill, 1) << "3002 has none in the sheet either; 3003 has one already";
    // Import just counts the numbers that could be filled in; FillIdsFrom puts them into the list,
    // and Save stores them. A second call finds nothing empty that the sheet could fill.
    EXPECT_EQ(r.FillIdsFrom(fixed), 1);
    EXPECT_EQ(r.FillIdsFrom(fixed), 0) << "filled once";
    r.Save();
    EXPECT_EQ(scalar(QStringLiteral("select 身份证号 from 考生档案 where 考生号='3001'")).toString(), QStringLiteral("110101199003071234"));
    // The second sheet says "other" for 3003, but a number already there is not overwritten.
    EXPECT_EQ(scalar(QStringLiteral("select 身份证号 from 考生档案 where 考生号='3003'")).toString(), QStringLiteral("x3"));
    EXPECT_EQ(scalar(QStringLiteral("select 身份证号 from 考生档案 where 考生号='3004'")).toString(), QStringLiteral("y4"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考生档案 where 考生号='3001'")).toInt(), 1);
}

} // namespace

namespace {

// A large import is written in chunks, each its own transaction, so other writers wait behind
// one chunk only; numbers another program added after the register was read (here between
// the import and the save) are left out and named, never stored twice.
TEST_F(RegisterTest, ALargeImportIsWrittenInChunksLeavingOutNumbersAddedMeanwhile)
{
    QString csv = QStringLiteral("考生号,姓名,密码,身份证号\n");
    constexpr int kRows = 20000;
    // One arg() fills both places of %1. The numbers run from 300000 to 319999, so the two added
    // elsewhere below lie near the start and at the very end of the import.
    for (int i = 0; i < kRows; ++i)
        csv += QStringLiteral("%1,考生%1,pw,\n").arg(300000 + i);
    ExamineeRegister r(*DataModule1);
    r.Open();
    const ExamineeRegister::ImportReport report = r.Import(workbook::ParseCsv(csv));
    EXPECT_EQ(report.added, kRows);
    Database other; // another program on the same folder
    other.open(folder.file(QStringLiteral("data.db")), QStringLiteral("m580274$%"));
    other.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码) values (900001,'300007','别处','x'),(900002,'319999','别处','x')"));
    int commits = 0;
    // The hook counts commits on the register's own connection, not those of the other one. It
    // must return 0, since any other value turns the commit into a rollback. The lambda captures
    // nothing because SQLite takes a plain function pointer; the counter travels through the void
    // pointer.
    sqlite3_commit_hook(DataModule1->FDConnection1.handle(), [](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);
    const QStringList lines = r.Save();
    // Removed before the checks, because the hook keeps a pointer to a local variable.
    sqlite3_commit_hook(DataModule1->FDConnection1.handle(), nullptr, nullptr);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("考生号 300007："))) << lines[0].toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) - count(distinct 考生号) from 考生档案")).toInt(), 0);
    // 19998 rows from the import and two from the other program, besides the three there at the
    // start.
    EXPECT_EQ(examinees(), 3 + kRows);
    EXPECT_EQ(scalar(QStringLiteral("select 姓名 from 考生档案 where 考生号='300007'")).toString(), QStringLiteral("别处"));
    EXPECT_GT(commits, 2) << "one transaction for the whole list";
    // Rows left out because their number is taken do not stay pending, unlike rows that the
    // database refuses.
    EXPECT_FALSE(r.Pending());
}

} // namespace
