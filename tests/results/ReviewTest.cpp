/*
 * Runs the results windows and the queries behind them against a small exam database that every
 * ReviewTest case gets afresh. SetUp fills it through the global DataModule1, which the tests then
 * hand to the functions in results. A window test puts a slot's name in the combo box, clicks the
 * query button and reads the grid back through its model. Message boxes and modal views are met by
 * scripts, so an answer or handler has to be in place before the click that brings them up. Cases
 * about dates alone need no database and leave the fixture out.
 */
#include "data/DataModule.h"
#include "data/Statement.h"
#include "results/ResultQueries.h"
#include "results/w_ccda.h"
#include "results/w_difftxt.h"
#include "results/w_kscj.h"
#include "results/w_lxcj.h"
#include "support/CommandPictures.h"
#include "support/Screenshot.h"
#include "support/ModalScript.h"
#include "support/ScriptedMessages.h"
#include "support/TestFolder.h"
#include "ui/SlotLookup.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Slot 1 "甲场" (open) and slot 2 "乙场" (ended); examinees 1-3; roster: 1 and 2 on slot 1,
// 1 on slot 2; results: examinee 1 twice in slot 1 and once in slot 2.
class ReviewTest : public ::testing::Test {
protected:
    // The order is fixed: the database and the temp directory are made before TDataModule1 is
    // built on the folder, and the rows come last because exec() goes through that module.
    void SetUp() override
    {
        folder.createDataDb();
        QDir(folder.path()).mkpath(QStringLiteral("temp"));
        DataModule1 = new TDataModule1(folder.path());
        // Slot 3 gets no roster and no results, for the cases about empty lists. Examinee 1 sits
        // in two slots and examinee 2 has no result, so a query that mixes up slot and examinee
        // gives a different count. The second result of slot 1 has an empty 输入文本 on purpose.
        for (const char* sql : {
                 "insert into 考试场次 (_id,场次名称,创建时间,备注,结束,禁用) values (1,'甲场','2026-12-01 08:00:00','',0,0)",
                 "insert into 考试场次 (_id,场次名称,创建时间,备注,结束,禁用) values (2,'乙场','2026-12-02 08:00:00','',1,0)",
                 "insert into 考试场次 (_id,场次名称,创建时间,备注,结束,禁用) values (3,'空场','2026-12-03 08:00:00','',0,0)",
                 "insert into 考生档案 (_id,考生号,姓名,密码,身份证号) values (1,'1001','张三','x','id1')",
                 "insert into 考生档案 (_id,考生号,姓名,密码,身份证号) values (2,'1002','李四','x','id2')",
                 "insert into 考生档案 (_id,考生号,姓名,密码,身份证号) values (3,'1003','王五','x','id3')",
                 "insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,状态,计算机名,登陆时间,考试次数) values (1,1,1,'1001','张三','已交卷','PC1','2026-12-01 09:00:00',2)",
                 "insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,考试次数) values (2,1,2,'1002','李四',0)",
                 "insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,考试次数) values (3,2,1,'1001','张三',1)",
                 "insert into 考试文章 (_id,_ccid,文章名称,考试文章) values (1,1,'a','Ab1，好\r\n')",
                 "insert into 考试文章 (_id,_ccid,文章名称,考试文章) values (2,2,'b','ＡＢ')",
                 "insert into 联网考试 (_ccid,_ksid,正确率,正确速度,分数,多打数,少打数,输入文本) values (1,1,95.4,61.7,87.456,1,0,'Ab1，好')",
                 "insert into 联网考试 (_ccid,_ksid,正确率,正确速度,分数,多打数,少打数,输入文本) values (1,1,100,30,90,0,0,'')",
                 "insert into 联网考试 (_ccid,_ksid,正确率,正确速度,分数,输入文本) values (2,1,50,10,20,'AB')"})
            exec(QString::fromUtf8(sql));
    }
    // Runs before the members are destroyed, so the module goes while its folder still exists.
    void TearDown() override
    {
        delete DataModule1;
        DataModule1 = nullptr;
    }
    // Works between SetUp and TearDown, while DataModule1 is set. Values go in as bound
    // parameters.
    void exec(const QString& sql, const QVariantList& params = {}) { DataModule1->FDConnection1.exec(sql, params); }
    QVariant scalar(const QString& sql, const QVariantList& params = {})
    {
        return DataModule1->FDConnection1.scalar(sql, params);
    }
    // Adds a row and replaces none. A test that doesn't call it leaves the slot without a 度量单位
    // row, which is a case of its own in CompareUnit.
    void setUnit(int slot, const char* value)
    {
        exec(QStringLiteral("insert into 系统设置 (_ccid,Name,Value) values (?,'度量单位',?)"), {slot, QString::fromUtf8(value)});
    }
    // Takes the field's position in the dataset as the model's column, so the two must keep the
    // same order. It asks the model and not the view, which gives the text as formatted for the
    // grid; another role gives, for instance, the tick state.
    static QVariant shown(QTableView* grid, int row, const QString& field, const Dataset& ds, int role = Qt::DisplayRole)
    {
        return grid->model()->index(row, ds.fieldIndex(field)).data(role);
    }
    // Puts the name in as if typed and picks no list entry itself. That way an empty name can be
    // given too.
    static void choose(QComboBox* box, const QString& name)
    {
        box->setEditText(name);
    }

    TestFolder folder;
    // Stands in for the message boxes: asked keeps the text, title and icon of what was shown, and
    // answers holds the replies a test pushes beforehand.
    ScriptedMessages messages;
};

TEST_F(ReviewTest, ExamResultsOfASlot)
{
    Tf_kscj w;
    w.show();
    choose(w.cxLookupComboBox1, QStringLiteral("甲场"));
    w.btn_ref_da->click();
    ASSERT_EQ(w.tvgrid1->model()->rowCount(), 2) << "two results of one examinee are two rows";
    // The stored numbers are rounded for display: 95.4 becomes 95%, 61.7 becomes 62/分钟 and 87.456
    // becomes 87.46分. The 90 of the next row shows as 90分, so trailing zeros are dropped.
    EXPECT_EQ(shown(w.tvgrid1, 0, QStringLiteral("正确率"), *w.FDQuery1).toString(), QStringLiteral("95%"));
    EXPECT_EQ(shown(w.tvgrid1, 0, QStringLiteral("正确速度"), *w.FDQuery1).toString(), QStringLiteral("62/分钟"));
    EXPECT_EQ(shown(w.tvgrid1, 0, QStringLiteral("分数"), *w.FDQuery1).toString(), QStringLiteral("87.46分"));
    EXPECT_EQ(shown(w.tvgrid1, 1, QStringLiteral("分数"), *w.FDQuery1).toString(), QStringLiteral("90分"));
    // These three fields are in the dataset, but their columns are hidden. The typed text stays in
    // sight.
    EXPECT_TRUE(w.tvgrid1->isColumnHidden(w.FDQuery1->fieldIndex(QStringLiteral("备注"))));
    EXPECT_TRUE(w.tvgrid1->isColumnHidden(w.FDQuery1->fieldIndex(QStringLiteral("身份证号"))));
    EXPECT_TRUE(w.tvgrid1->isColumnHidden(w.FDQuery1->fieldIndex(QStringLiteral("考试文章"))));
    EXPECT_FALSE(w.tvgrid1->isColumnHidden(w.FDQuery1->fieldIndex(QStringLiteral("输入文本"))));
    // 结束 as a tick box, as in 场次管理.
    EXPECT_EQ(shown(w.tvgrid1, 0, QStringLiteral("结束"), *w.FDQuery1).toString(), QString());
    // The display text is empty so that no 0 stands beside the box; the state comes through the
    // check role. Slot 1 has 结束 = 0, hence unticked.
    EXPECT_EQ(shown(w.tvgrid1, 0, QStringLiteral("结束"), *w.FDQuery1, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The same window queries again for a slot without results: the two rows from before must go.
    choose(w.cxLookupComboBox1, QStringLiteral("空场"));
    w.btn_ref_da->click();
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 0);
    // Ended slots are offered too.
    EXPECT_GE(w.cxLookupComboBox1->findText(QStringLiteral("乙场")), 0);
}

// The sheet of a slot: its results, its date, and the roster's examinees without a result.
TEST_F(ReviewTest, TheSheetHasTheSlotsDateAndItsAbsentExaminees)
{
    Dataset results(&DataModule1->FDConnection1);
    // SheetOf takes a dataset that is already filled, so the query for the slot comes first.
    results::QueryExamResults(*DataModule1, results, 1);
    const resultchart::Sheet sheet = results::SheetOf(*DataModule1, 1, QStringLiteral("甲场"), results);
    EXPECT_EQ(sheet.slotName, QStringLiteral("甲场"));
    EXPECT_EQ(sheet.date, QStringLiteral("2026-12-01"));
    // Both results of examinee 1 go in; they are not merged into one line.
    EXPECT_EQ(sheet.results.size(), 2u);
    // Absent means on the slot's roster without a result. Examinee 3 has no result either but is
    // not on the roster of slot 1, so 李四 is alone here. The size is asserted because the next
    // lines index into the list.
    ASSERT_EQ(sheet.absent.size(), 1u);
    EXPECT_EQ(sheet.absent[0].name, QStringLiteral("李四"));
    EXPECT_EQ(sheet.absent[0].number, QStringLiteral("1002"));
    // The dataset still holds the rows of slot 1. Examinee 1, the whole roster of slot 2, has
    // results in both slots, so nobody is absent whichever rows count.
    EXPECT_TRUE(results::SheetOf(*DataModule1, 2, QStringLiteral("乙场"), results).absent.empty());
}

TEST_F(ReviewTest, QueryWithoutASlotIsAnError)
{
    Tf_kscj w;
    w.show();
    choose(w.cxLookupComboBox1, QString());
    w.btn_ref_da->click();
    // Asserted, not expected: the lines below read asked[0].
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("考试场次不能为空"));
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Error);
    // The focus goes back to the box that has to be filled. focusWidget() tells this even when the
    // window is not the active one, which hasFocus() would not.
    EXPECT_EQ(w.focusWidget(), w.cxLookupComboBox1);
}

// One value of the slot's unit setting and the article text the view should then hold.
struct UnitCase {
    const char* unit; // nullptr: no setting row
    const char16_t* article;
};

// Joins the fixture with the parameter, so each unit starts from a fresh database.
class CompareUnit : public ReviewTest, public ::testing::WithParamInterface<UnitCase> {};

// The article reaches the view converted by the slot's unit; the typed text as stored; the
// view is destroyed when it closes and its document file goes with it.
TEST_P(CompareUnit, ArticleConvertedTypedTextUntouched)
{
    // The setting has to be stored before the window opens the view, since the conversion follows
    // it.
    if (GetParam().unit)
        setUnit(1, GetParam().unit);
    Tf_kscj w;
    w.show();
    choose(w.cxLookupComboBox1, QStringLiteral("甲场"));
    w.btn_ref_da->click();
    // The current row decides which result is compared; column 2 is just some cell in it. Row 0 is
    // the result with the typed text.
    w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(0, 2));
    QString test, put, file;
    ModalScript script;
    // Registered before the click, because the click comes back only once the modal view is
    // closed. The handler copies what it needs, as the view no longer exists afterwards, and it
    // must close the view or the test would hang.
    script.when<Tf_difftxt>([&](Tf_difftxt& view) {
        test = view.TestTxt;
        put = view.PutTxt;
        file = view.tmpF();
        view.close();
    });
    w.cxButton1->click();
    if (!GetParam().article) {
        EXPECT_EQ(script.ran, 0);
        return;
    }
    ASSERT_EQ(script.ran, 1);
    EXPECT_EQ(test, QString::fromUtf16(GetParam().article));
    EXPECT_EQ(put, QStringLiteral("Ab1，好"));
    // The view would be a child of the window, so a leftover one would be found here.
    EXPECT_TRUE(w.findChildren<Tf_difftxt*>().isEmpty()) << "the view is gone";
    EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
}

// The stored article is Ab1，好 with a line end. Unit 1 widens the letters and the digit, and unit 2
// narrows the full-width comma to a plain one. Units 3 and 7 leave the text as it is. 好 and the CR
// LF stay the same throughout.
INSTANTIATE_TEST_SUITE_P(Cases, CompareUnit,
                         ::testing::Values(UnitCase{"1", u"Ａｂ１，好\r\n"}, UnitCase{"2", u"Ab1,好\r\n"},
                                           UnitCase{"3", u"Ab1，好\r\n"}, UnitCase{"7", u"Ab1，好\r\n"},
                                           // no row: compared full width, as the exam server scored it
                                           UnitCase{nullptr, u"Ａｂ１，好\r\n"}));

TEST_F(ReviewTest, EmptyTypedTextStillOpensTheView)
{
    setUnit(1, "3");
    Tf_kscj w;
    w.show();
    choose(w.cxLookupComboBox1, QStringLiteral("甲场"));
    w.btn_ref_da->click();
    // Row 1 is the result with 90 points, whose typed text is empty.
    w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(1, 2));
    // Starts as a non-empty text, so a handler that never ran can't pass for an empty typed text.
    QString put = QStringLiteral("unset");
    ModalScript script;
    script.when<Tf_difftxt>([&](Tf_difftxt& view) {
        put = view.PutTxt;
        view.close();
    });
    // The signal is sent by hand; a double click on a row must open the same view as the button
    // does.
    emit w.tvgrid1->doubleClicked(w.tvgrid1->currentIndex());
    EXPECT_EQ(script.ran, 1);
    EXPECT_TRUE(put.isEmpty());
}

// A day the earlier month lacks becomes that month's last: 31 March goes to 28 February, or to 29
// in the leap year 2024. From January the year goes back as well.
TEST(PracticeRange, DefaultIsOneCalendarMonthBack)
{
    EXPECT_EQ(results::DefaultPracticeStart(QDate(2026, 3, 31)), QDate(2026, 2, 28));
    EXPECT_EQ(results::DefaultPracticeStart(QDate(2024, 3, 31)), QDate(2024, 2, 29));
    EXPECT_EQ(results::DefaultPracticeStart(QDate(2026, 12, 15)), QDate(2026, 11, 15));
    EXPECT_EQ(results::DefaultPracticeStart(QDate(2026, 1, 10)), QDate(2025, 12, 10));
}

// Two bounds as typed and the messages they should give, the start's before the end's.
struct RangeCase {
    const char* from;
    const char* to;
    QStringList errors;
};

class PracticeErrors : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PracticeErrors, MalformedBoundsAreReported)
{
    EXPECT_EQ(results::PracticeRangeErrors(QString::fromUtf8(GetParam().from), QString::fromUtf8(GetParam().to)), GetParam().errors);
}

// Month 13 and 30 February have the right shape but are no dates, so the calendar is checked and
// not just the pattern. The last case shows that a bad start does not stop the check of the end.
INSTANTIATE_TEST_SUITE_P(Cases, PracticeErrors,
                         ::testing::Values(RangeCase{"2026-12-01", "2026-12-31", {}},
                                           RangeCase{"2026-13-01", "2026-12-31", {"开始时间 格式错误"}},
                                           RangeCase{"2026-12-01", "昨天", {"结束时间 格式错误"}},
                                           RangeCase{"", "2026-02-30", {"开始时间 格式错误", "结束时间 格式错误"}}));

TEST_F(ReviewTest, PracticeInARangeOfDays)
{
    // The times sit on the edges of 1 to 10 December: the first second of the first day and the
    // last second of the last day are in, while one second outside on either side is out.
    for (const char* start : {"2026-12-01 00:00:00", "2026-12-10 23:59:59", "2026-12-11 00:00:00", "2026-11-30 23:59:59"})
        exec(QStringLiteral("insert into 联网练习 (_ksid,开始时间,所用时间) values (1,?,60)"), {QString::fromUtf8(start)});
    // No examinee has id 99. The row must still be listed, with a null name, which makes three
    // together with the two on the edges.
    exec(QStringLiteral("insert into 联网练习 (_ksid,开始时间,所用时间) values (99,'2026-12-05 10:00:00',60)"));
    Dataset ds(&DataModule1->FDConnection1);
    results::QueryPractice(*DataModule1, ds, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-10"));
    EXPECT_EQ(ds.recordCount(), 3) << "both ends inclusive, the orphan listed";
    ASSERT_TRUE(ds.locate(QStringLiteral("开始时间"), QStringLiteral("2026-12-05 10:00:00")));
    EXPECT_TRUE(ds.value(QStringLiteral("姓名")).isNull());
    results::QueryPractice(*DataModule1, ds, QStringLiteral("2026-12-10"), QStringLiteral("2026-12-01"));
    EXPECT_EQ(ds.recordCount(), 0) << "reversed bounds are not swapped";
    // Pasted into the SQL, the second half would be true for every row. As a plain value the whole
    // text sorts after the stored times, since it begins with 2099, and nothing matches.
    results::QueryPractice(*DataModule1, ds, QStringLiteral("2099-01-01' or '1'='1"), QStringLiteral("2026-12-31"));
    EXPECT_EQ(ds.recordCount(), 0) << "a bound is a value, never SQL";
}

TEST_F(ReviewTest, PracticeWindowStartsWithTheDefaultRange)
{
    Tf_lxcj w;
    EXPECT_EQ(w.size(), QSize(990, 540));
    // The window is never shown here, so the dates must already be set when it is constructed.
    EXPECT_EQ(w.cxDateEdit2->date(), QDate::currentDate());
    EXPECT_EQ(w.cxDateEdit1->date(), QDate::currentDate().addMonths(-1));
    EXPECT_EQ(w.cxDateEdit1->text(), QDate::currentDate().addMonths(-1).toString(QStringLiteral("yyyy-MM-dd")));
    // Noon today lies on the last day of the default range, so the row is found only if the end
    // counts as a whole day and not as its midnight.
    exec(QStringLiteral("insert into 联网练习 (_ksid,开始时间,所用时间) values (2,?,60)"),
         {QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 12:00:00")});
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 0) << "no query before 查询";
    w.btn_ref_da->click();
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 1);
    EXPECT_TRUE(messages.asked.empty());
}

// The roster is the base of this query and the results are counted onto it, so examinees without a
// result stay in the list.
TEST_F(ReviewTest, RosterRecordsCountResults)
{
    Dataset ds(&DataModule1->FDConnection1);
    results::QueryRosterRecords(*DataModule1, ds, 1);
    ASSERT_EQ(ds.recordCount(), 2);
    ASSERT_TRUE(ds.locate(QStringLiteral("考生号"), QStringLiteral("1001")));
    EXPECT_EQ(ds.value(QStringLiteral("考试次数")).toInt(), 2);
    ASSERT_TRUE(ds.locate(QStringLiteral("考生号"), QStringLiteral("1002")));
    // The roster row itself stores 0 for 1002. The null shows that the number comes from the
    // results and not from that field.
    EXPECT_TRUE(ds.value(QStringLiteral("考试次数")).isNull());
    results::QueryRosterRecords(*DataModule1, ds, 3);
    // One record therefore does not mean one examinee: for an empty roster the examinee's fields
    // are null, and a reader has to check for that.
    ASSERT_EQ(ds.recordCount(), 1) << "an empty roster still shows its slot";
    EXPECT_EQ(ds.value(QStringLiteral("场次名称")).toString(), QStringLiteral("空场"));
    EXPECT_TRUE(ds.value(QStringLiteral("姓名")).isNull());
}

// Reset in the chosen slot only; refused in an ended slot; the database checked after each.
TEST_F(ReviewTest, ResetThroughTheWindow)
{
    Tf_ccda w;
    w.show();
    // The ended slot comes first. Its refusal is the one message so far, so the question about
    // resetting was not put.
    choose(w.cxLookupComboBox1, QStringLiteral("乙场"));
    w.btn_ref_da->click();
    w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(0, 2));
    w.N1->trigger();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("已经结束测试，不能重置"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=2")).toInt(), 1);

    choose(w.cxLookupComboBox1, QStringLiteral("甲场"));
    w.btn_ref_da->click();
    // The row is looked up by examinee number, as the order of the list is not relied on. If it
    // isn't found, row stays -1 and the assertion stops the test.
    int row = -1;
    for (int r = 0; r < w.tvgrid1->model()->rowCount(); ++r)
        if (w.FDQuery1->value(r, w.FDQuery1->fieldIndex(QStringLiteral("考生号"))).toString() == QLatin1String("1001"))
            row = r;
    ASSERT_GE(row, 0);
    w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(row, 2));
    // The reply has to be waiting before the trigger. With No, both results must still be there,
    // and the row found above can be used again.
    messages.answers.push_back(ui::MsgResult::No);
    w.N1->trigger();
    EXPECT_EQ(messages.asked.back().text, QStringLiteral("是否确定要重置当前考生测试记录"));
    EXPECT_EQ(messages.asked.back().icon, ui::MsgIcon::Error);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1")).toInt(), 2);
    messages.answers.push_back(ui::MsgResult::Yes);
    w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(row, 2));
    w.N1->trigger();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=2")).toInt(), 1) << "other slots keep theirs";
    // In SQLite a null makes the whole joined text null, so only 登陆时间 is wrapped in coalesce. The
    // expected 0|||null reads: count 0, 状态 and 计算机名 empty but not null, login time null.
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数||'|'||状态||'|'||计算机名||'|'||coalesce(登陆时间,'null') from 场次档案 where _id=1")).toString(),
              QStringLiteral("0|||null"));
    // Roster row 3 is the same examinee in slot 2, whose count must stay.
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 from 场次档案 where _id=3")).toInt(), 1);
    // Read from the window's own dataset without another click on the query button.
    ASSERT_TRUE(w.FDQuery1->locate(QStringLiteral("考生号"), QStringLiteral("1001")));
    EXPECT_TRUE(w.FDQuery1->value(QStringLiteral("考试次数")).isNull()) << "the list was queried again";
}

// Examinee 1002 (id 2) in slot 1, beside examinee 1's results in slot 1 and a slot 2 result
// of an examinee whose id is 1: the slot and the examinee are not mistaken for each other.
TEST_F(ReviewTest, ResetTakesExactlyThatExamineesResultsInThatSlot)
{
    // With these rows both slots have results of both examinees. The roster count is raised to 1
    // so that the reset has something to put back.
    exec(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (1,2,70)"));
    exec(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (2,2,60)"));
    exec(QStringLiteral("update 场次档案 set 考试次数=1, 状态='已交卷' where _id=2"));
    // Slot first, then examinee. Taken the other way round, this would remove the result 2:1 and
    // leave 1:2.
    results::ResetExaminee(*DataModule1, 1, 2);
    // The inner select fixes the order in which group_concat joins the rows. The added 1:2:70 is
    // missing and the other four remain; whole scores print as 90.0 because they are kept as
    // reals.
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(_ccid||':'||_ksid||':'||分数, ' ') from (select * from 联网考试 order by _ccid, _ksid, 分数)"))
                  .toString(),
              QStringLiteral("1:1:87.456 1:1:90.0 2:1:20.0 2:2:60.0"));
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(_id||':'||考试次数, ' ') from (select * from 场次档案 order by _id)")).toString(),
              QStringLiteral("1:2 2:0 3:1"));
    // The invigilators' record keeps it: who, whom, how many results went.
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(操作员||'|'||_ccid||'|'||_ksid||'|'||考生号||'|'||操作||'|'||值, ' ') from 操作记录")).toString(),
              QStringLiteral("管理员|1|2|1002|重置|删除成绩 1 条"));
}

// 导出, 导出图表 and 成绩单 each have a picture of their own (they shared one).
TEST_F(ReviewTest, EveryResultsCommandHasItsOwnPicture)
{
    Tf_kscj w;
    w.show();
    saveScreenshot(w, "exam_results_window.png");
    const CommandPictures pictures = commandPictures(w);
    EXPECT_TRUE(pictures.lookAlike.isEmpty()) << pictures.lookAlike.join(u' ').toStdString() << " look like another command";
    // Without this, a window with no pictures at all would pass, as nothing could look alike.
    EXPECT_GE(pictures.pictured, 3);
}

TEST_F(ReviewTest, ResetIsOneTransaction)
{
    // The trigger makes each update of the roster fail, so the reset breaks off at that step.
    exec(QStringLiteral("create trigger t before update on 场次档案 begin select raise(abort,'no'); end"));
    EXPECT_THROW(results::ResetExaminee(*DataModule1, 1, 1), std::exception);
    // Whatever the reset had done before the failure must be undone: both results are there again.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作记录")).toInt(), 0) << "no reset, no record of one";
    // A transaction left open would take in the connection's later writes as well.
    EXPECT_FALSE(DataModule1->FDConnection1.inTransaction());
}

} // namespace
