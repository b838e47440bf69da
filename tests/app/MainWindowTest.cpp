/*
 * Drives the exam console's main window over a copy of the demo folder and checks what can be seen
 * from outside: texts, enabled commands, timers, database rows, lock files and the calls that
 * reach a recording server component. The usual path is to open the window, choose a slot through
 * the modal dialog and trigger btn_start, which starts an exam and, triggered again, ends it. Two
 * globals carry state between window and test: DataModule1 holds the database and ExamKSCC_ID the
 * running exam's slot, or -1. Rows and settings that an action is to read must be written before
 * it.
 */
#include "app/ExamControl.h"
#include "data/FolderLock.h"
#include "app/MainWindowFixture.h"
#include "ui/SlotLookup.h"
#include "support/ModalScript.h"
#include "results/w_ccda.h"
#include "results/w_kscj.h"
#include "data/Statement.h"
#include "ui/GridSetup.h"
#include "ui/Ribbon.h"

#include <QCloseEvent>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QSizeGrip>
#include <QTableView>

namespace {

// Gives the states in the order of ManagementCommands(), so one comparison with QStringList(8,
// "off") checks both the states and that there are eight commands.
QStringList commandStates(const TF_main& w)
{
    QStringList out;
    for (QAction* a : w.ManagementCommands())
        out << (a->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
    return out;
}

TEST_F(MainWindowFixture, CreationStartsTheServerAndShowsTheOnlineCount)
{
    TF_main& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("RavlinKeyvane-控制台"));
    // The folder's own credential, from its db.ini.
    const QString credential = TDataModule1::ServiceCredential(folder.path());
    // Keeps the next check meaningful: were the folder's credential equal to the built-in default,
    // the recorded call could not show which of the two was sent.
    EXPECT_NE(credential, TDataModule1::kDefaultServiceCredential);
    // Compares the whole list, so it also fixes the order (the server is created before it gets
    // its connection) and that construction makes no further call.
    EXPECT_EQ(*calls, (QStringList{QStringLiteral("CreateServer 32201 AdminSa ") + credential, QStringLiteral("SetFdConnection")}));
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 1000);
    const QString address = w.findChild<QLabel*>(QStringLiteral("StatusBrowserAddress"))->text();
    EXPECT_TRUE(address.startsWith(QStringLiteral("考生机浏览器打开：http://"))) << address.toStdString();
    EXPECT_TRUE(address.contains(QStringLiteral(":32201/"))) << address.toStdString();
    // Runs the tick by hand instead of waiting out the 1000 ms interval.
    w.Timer1Timer();
    EXPECT_EQ(w.StatusPanels[1]->text(), QStringLiteral("7"));
    EXPECT_EQ(w.StatusPanels[0]->width(), 200);
    EXPECT_EQ(w.StatusPanels[0]->text(), QStringLiteral("考试服务器：端口 32201"));
    EXPECT_TRUE(messages.asked.empty());
    // The roster's columns stand before any slot is chosen.
    EXPECT_EQ(w.tvgrid->model()->rowCount(), 0);
    const QHeaderView* header = w.tvgrid->horizontalHeader();
    // The header's sections are moved, so position on screen and model column differ;
    // logicalIndex(0) turns the first place shown into the column the model knows.
    EXPECT_EQ(w.tvgrid->model()->headerData(header->logicalIndex(0), Qt::Horizontal).toString(), QStringLiteral("姓名"));
    EXPECT_EQ(w.tvgrid->columnWidth(header->logicalIndex(3)), 155);
    EXPECT_EQ(w.StatusPanels[1]->width(), 100);
    EXPECT_FALSE(w.btn_ref->isEnabled());
    EXPECT_EQ(w.btn_start->text(), QStringLiteral("开始考试"));
    EXPECT_EQ(w.btn_start->property("imageIndex").toInt(), 0);
    EXPECT_EQ(w.cxLabel1->text(), QString());
    EXPECT_EQ(w.cxLabel1->pos(), QPoint(800, 72));
    EXPECT_EQ(w.cxLabel1->font().pixelSize(), 24);
    for (QAction* a : {w.btn_timer_1, w.btn_timer_2, w.btn_timer_3, w.btn_timer_4, w.btn_timer_5})
        EXPECT_FALSE(a->isChecked());
    EXPECT_EQ(w.btn_timer_5->data().toInt(), 60);
    EXPECT_EQ(w.btn_chang->toolTip(), QStringLiteral("选择场次"));

    // The data module frees the component when it goes, its connection still open.
    window.reset();
    // The window is already gone here, so nothing uses the data module any more. The pointer is
    // cleared afterwards because TearDown deletes DataModule1 too, and deleting a null pointer
    // does nothing.
    delete DataModule1;
    DataModule1 = nullptr;
    EXPECT_EQ(calls->back(), QStringLiteral("FreeServer"));
}

TEST_F(MainWindowFixture, AServerThatCannotListenIsToldAndStartingAsksFirst)
{
    // Must come before open(): the fixture's factory copies the flag into the component as it
    // creates it, and construction already tries to listen.
    serverListens = false;
    TF_main& w = open();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
    EXPECT_TRUE(messages.asked[0].text.contains(QStringLiteral("32201"))) << messages.asked[0].text.toStdString();
    EXPECT_EQ(w.StatusPanels[0]->text(), QStringLiteral("考试服务器未运行（端口 32201）"));
    choose(QStringLiteral("演示场次"));
    // Drops the message told at startup, so that asked[0] below is the question btn_start puts.
    messages.asked.clear();
    messages.answers = {ui::MsgResult::No};
    w.btn_start->trigger();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(messages.asked[0].text.contains(QStringLiteral("考生机无法连接")));
    EXPECT_EQ(ExamKSCC_ID, -1); // No: nothing started
    EXPECT_EQ(w.btn_start->text(), QStringLiteral("开始考试"));
    // The question is a warning and no bar: the same command with Yes starts the exam although no
    // server listens.
    messages.answers = {ui::MsgResult::Yes};
    w.btn_start->trigger();
    EXPECT_EQ(ExamKSCC_ID, 1);
    // Ends the exam, which puts the global ExamKSCC_ID back to -1 for the tests that follow.
    w.btn_start->trigger();
}

TEST_F(MainWindowFixture, ServerPortComesFromConfig)
{
    // Written before open(), since the server is created with this port while the window is
    // constructed.
    DataModule1->ConfigIni->WriteInteger(QStringLiteral("配置"), QStringLiteral("端口"), 40100);
    open();
    EXPECT_TRUE(calls->front().startsWith(QStringLiteral("CreateServer 40100 AdminSa")));
}

TEST_F(MainWindowFixture, StartWithoutASlotChangesNothing)
{
    TF_main& w = open();
    // Forgets the two calls of construction; an empty list at the end then proves that the refused
    // start sent nothing.
    calls->clear();
    w.btn_start->trigger();
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("请先选择一个考试场次，再开始考试")});
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Information);
    EXPECT_EQ(w.btn_start->text(), QStringLiteral("开始考试"));
    EXPECT_EQ(ExamKSCC_ID, -1);
    EXPECT_TRUE(calls->isEmpty());
    EXPECT_FALSE(w.btn_ref->isEnabled());
}

// A choice of slot that fails part way (its article cannot be read) changes nothing: the grid,
// the label and the chosen slot stay on the slot before.
TEST_F(MainWindowFixture, AChoiceOfSlotThatFailsChangesNothing)
{
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    ASSERT_EQ(w.Control->FKSCC_ID, 1);
    const QString label = w.cxLabel1->text();
    const int rows = w.tvgrid->model()->rowCount();
    // The second slot gets a single roster row against the demo slot's five, so a grid that had
    // switched in spite of the error would show in the row count.
    DataModule1->ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (2,'第二场',0,0)"));
    DataModule1->ExecSql(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,考试次数) values (90,2,1,'1001','张伟',0)"));
    DataModule1->ExecSql(QStringLiteral("alter table 考试文章 rename to 考试文章_gone")); // its length cannot be read
    // From here on, a recorded message can come only from the failing choice.
    messages.asked.clear();
    choose(QStringLiteral("第二场"));
    EXPECT_FALSE(messages.asked.empty()) << "the error is told";
    EXPECT_EQ(w.Control->FKSCC_ID, 1);
    EXPECT_EQ(w.cxLabel1->text(), label);
    EXPECT_EQ(w.tvgrid->model()->rowCount(), rows);
    // Gives the table its name back before TearDown takes the window down.
    DataModule1->ExecSql(QStringLiteral("alter table 考试文章_gone rename to 考试文章"));
}

// Another console already runs on the folder (another process holds console.lock): the new one
// says so at its start, naming the process and the exam by its slot's name, and gives no advice
// about ports (the port is the folder's, in the shared Config.ini).
TEST_F(MainWindowFixture, AConsoleStartedBesideAnotherOnTheFolderSaysSoAndNothingOfPorts)
{
    // The number is in the file's text while the lock itself belongs to the flock process below.
    // Finding 4242 in the message therefore shows that the process is named from what the file
    // says.
    folder.write(folderlock::kConsoleFile, "4242\n"); // what the other console wrote
    QProcess holder; // holds the file's lock as that console does
    // flock runs the command once it has the lock, so the word "held" on its output is the sign to
    // go on; the sleep then keeps the lock while the window opens.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), folder.file(folderlock::kConsoleFile), QStringLiteral("-c"),
                                           QStringLiteral("echo held; sleep 120")});
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << "flock(1) holds the file";
    // Kept in a variable because the hold lasts as long as the object: it has to outlive open(),
    // which looks for a running exam.
    const auto exam = folderlock::HoldExam(folder.path(), 1); // and runs the demo slot's exam
    ASSERT_TRUE(exam);
    TF_main& w = open();
    const QString text = messages.texts().join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("另一个控制台（进程 4242）"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("正在进行场次“演示场次”（编号 1）的考试"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("端口"))) << text.toStdString();
    (void)w;
    holder.kill();
    holder.waitForFinished();
}

// Two consoles on one program folder: the second cannot start an exam while the first runs one,
// and is told which folder and which exam.
TEST_F(MainWindowFixture, ASecondConsoleOnTheFolderCannotStartAnExam)
{
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    {
        // The block limits the hold: when it closes, the other exam is over and the same btn_start
        // that was refused inside it succeeds.
        const auto other = folderlock::HoldExam(folder.path(), 1); // the first console's exam
        ASSERT_TRUE(other);
        messages.asked.clear();
        w.btn_start->trigger();
        EXPECT_EQ(ExamKSCC_ID, -1);
        EXPECT_EQ(w.btn_start->text(), QStringLiteral("开始考试"));
        ASSERT_EQ(messages.asked.size(), 1u);
        const QString text = messages.texts().join(u'\n');
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(folder.path()))) << text.toStdString();
        // Here the holder lives in the test's own process, so the process number the message names
        // is this one's.
        EXPECT_TRUE(text.contains(QStringLiteral("另一个控制台（进程 %1）正在进行场次“演示场次”（编号 1）的考试").arg(QCoreApplication::applicationPid())))
            << text.toStdString();
    }
    EXPECT_TRUE(folder.read(folderlock::kExamFile).isEmpty()) << "an ended exam leaves the lock file empty";
    w.btn_start->trigger(); // the other exam ended
    EXPECT_EQ(ExamKSCC_ID, 1);
    EXPECT_EQ(folderlock::RunningExam(folder.path()), 1);
    // Ends the window's own exam, to check that this way out empties the lock file as the release
    // above did.
    w.btn_start->trigger();
    EXPECT_TRUE(folder.read(folderlock::kExamFile).isEmpty());
}

// The results and roster windows open on the slot chosen in the main window, not the list's first.
TEST_F(MainWindowFixture, ResultWindowsOpenOnTheChosenSlot)
{
    // Slot 7 stands beside the demo slot 1, so the id read from a window tells whether it followed
    // the choice or fell back on another entry.
    DataModule1->ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,创建时间,备注,结束,禁用) values (7,'周测','2026-12-17 08:00:00','',0,0)"));
    TF_main& w = open();
    choose(QStringLiteral("周测"));
    ASSERT_EQ(w.Control->FKSCC_ID, 7);
    // 0 is the id of neither slot; if a window did not open and its handler did not run, the
    // comparisons below fail.
    int results = 0, roster = 0;
    // The handlers are registered before the commands are triggered, because a modal window keeps
    // its trigger from returning until it is closed; that is also why both handlers end with
    // close().
    ModalScript script;
    script.when<Tf_kscj>([&](Tf_kscj& d) {
        results = SelectedSlotId(d.cxLookupComboBox1);
        d.close();
    });
    script.when<Tf_ccda>([&](Tf_ccda& d) {
        roster = SelectedSlotId(d.cxLookupComboBox1);
        d.close();
    });
    w.btn_lwcj->trigger();
    w.btn_ccda->trigger();
    EXPECT_EQ(results, 7);
    EXPECT_EQ(roster, 7);
}

TEST_F(MainWindowFixture, StartAndEndMoveBetweenTheTwoStates)
{
    // Leaves an old state in the whole roster, so that the count of 0 after the start shows that
    // starting clears it.
    DataModule1->ExecSql(QStringLiteral("update 场次档案 set 状态='旧状态'"));
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    ASSERT_EQ(w.Control->FKSCC_ID, 1);
    EXPECT_EQ(w.cxLabel1->text(), QStringLiteral("演示场次"));
    calls->clear();

    w.btn_start->trigger();
    EXPECT_EQ(ExamKSCC_ID, 1);
    EXPECT_EQ(folderlock::RunningExam(folder.path()), 1) << "ravlin-admin must see the exam";
    EXPECT_EQ(w.btn_start->text(), QStringLiteral("结束考试"));
    EXPECT_EQ(w.btn_start->property("imageIndex").toInt(), 13);
    EXPECT_TRUE(w.btn_ref->isEnabled());
    EXPECT_EQ(commandStates(w), QStringList(8, QStringLiteral("off")));
    EXPECT_TRUE(w.btn_timer_2->isChecked());
    EXPECT_TRUE(w.Timer_ref->isActive());
    EXPECT_EQ(w.Timer_ref->interval(), 15000);
    // Starting first names the session to the component and then asks it to update the online
    // state; the list fixes that order.
    EXPECT_EQ(*calls, (QStringList{QStringLiteral("SetTestSession 1"), QStringLiteral("UpdateOnLineState")}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 场次档案 where 状态<>''")).toInt(), 0);

    calls->clear();
    // Sets up the two kinds of row the end has to tell apart. The whole roster becomes '已登录', then
    // row 2 '已交卷'; ending clears the first state and leaves the second, so the query for non-empty
    // states gives just "2".
    DataModule1->ExecSql(QStringLiteral("update 场次档案 set 状态='已登录'"));
    DataModule1->ExecSql(QStringLiteral("update 场次档案 set 状态='已交卷' where _id=2"));
    w.btn_start->trigger();
    EXPECT_EQ(ExamKSCC_ID, -1);
    EXPECT_EQ(folderlock::RunningExam(folder.path()), std::nullopt);
    EXPECT_EQ(w.btn_start->text(), QStringLiteral("开始考试"));
    EXPECT_EQ(w.btn_start->property("imageIndex").toInt(), 0);
    EXPECT_FALSE(w.btn_ref->isEnabled());
    EXPECT_EQ(commandStates(w), QStringList(8, QStringLiteral("on")));
    // Ending sends -1, the same value that ExamKSCC_ID takes when no exam runs.
    EXPECT_EQ(*calls, QStringList{QStringLiteral("SetTestSession -1")});
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(_id) from 场次档案 where 状态<>''")).toString(), QStringLiteral("2"))
        << "who handed in stays so";
    EXPECT_TRUE(w.Timer_ref->isActive()); // left running: its ticks do nothing now
}

TEST_F(MainWindowFixture, RefreshTimerShowsNewResultsOnlyWhileRunning)
{
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    w.btn_start->trigger();
    DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (1,2,77)"));
    // Calls the tick directly, so the test does not wait 15 seconds for the timer.
    w.Timer_refTimer();
    EXPECT_EQ(cell(rowOf(2), u"分数").toDouble(), 77);
    // The interval commands exclude one another: checking the 45-second one unchecks the 15-second
    // one that the start had set.
    w.btn_timer_4->trigger();
    EXPECT_EQ(w.Timer_ref->interval(), 45000);
    EXPECT_TRUE(w.btn_timer_4->isChecked());
    EXPECT_FALSE(w.btn_timer_2->isChecked());
    // The first of the five commands is the off position: it stops the timer instead of giving it
    // an interval.
    w.btn_timer_1->trigger();
    EXPECT_FALSE(w.Timer_ref->isActive());
    // Turns the timer on again, so that the refresh further down is held back by the ended exam
    // and not by the off position.
    w.btn_timer_2->trigger();

    w.btn_start->trigger(); // end
    DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (1,2,88)"));
    w.Timer_refTimer();
    // The 88 is in the table by now, yet the grid keeps 77: a tick outside an exam does not read
    // the results again.
    EXPECT_EQ(cell(rowOf(2), u"分数").toDouble(), 77);
}

// A result is picked by slot and by greatest _id. Examinee 1 has results 10, 30 and 20 in slot 1,
// stored in that order, so the row must show 87.456 of number 30 and not the 70 stored last.
// Number 40 is greater still but belongs to slot 2 and must not appear.
TEST_F(MainWindowFixture, GridShowsEveryRosterRowWithItsLatestResultOnly)
{
    DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_id,_ccid,_ksid,分数,正确率,正确速度) values "
                                        "(10,1,1,60,90.4,61.7),(30,1,1,87.456,95.5,70),(20,1,1,70,0,0),(40,2,1,99,1,1)"));
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    ASSERT_EQ(w.tvgrid->model()->rowCount(), 5);
    const int one = rowOf(1);
    EXPECT_DOUBLE_EQ(cell(one, u"分数").toDouble(), 87.456);
    const int column = w.Control->FDQuery1->fieldIndex(QStringLiteral("分数"));
    // The same cell has two values: the raw one that cell() reads from its own role, and the
    // display text, rounded and with its unit. 87.456 becomes 87.46分, and a rate of 95.5 becomes
    // 96%.
    EXPECT_EQ(w.tvgrid->model()->index(one, column).data().toString(), QStringLiteral("87.46分"));
    EXPECT_EQ(w.tvgrid->model()->index(one, w.Control->FDQuery1->fieldIndex(QStringLiteral("正确率"))).data().toString(),
              QStringLiteral("96%"));
    // An examinee without a result keeps the roster row, and the result's columns are null, which
    // is not the same as a score of 0.
    EXPECT_TRUE(cell(rowOf(2), u"分数").isNull()); // no result yet: empty columns
    EXPECT_TRUE(cell(rowOf(2), u"开始时间").isNull());
}

TEST_F(MainWindowFixture, ColumnsStandInTheirOrderWithTheirWidths)
{
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    const QHeaderView* header = w.tvgrid->horizontalHeader();
    QStringList shown;
    QList<int> widths;
    // Walks the header from left to right as the user sees it and skips hidden sections. Both
    // lists grow together, so entry n of the widths belongs to entry n of the names; 分数, for
    // example, is the fifteenth of 17 and 86 wide.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        shown << w.tvgrid->model()->headerData(logical, Qt::Horizontal).toString();
        widths << header->sectionSize(logical);
    }
    EXPECT_EQ(shown, (QStringList{"姓名", "考生号", "状态", "计算机名", "登陆时间", "开始时间", "结束时间", "总字数", "所用时间",
                                  "未完成字数", "正确字数", "错误字数", "正确率", "正确速度", "分数", "分数公式", "标记"}));
    EXPECT_EQ(widths, (QList<int>{80, 80, 80, 155, 158, 144, 136, 80, 80, 80, 80, 80, 80, 80, 86, 80, 200}));
}

// What is stored for slot 1 under the setting 不显示文本, and whether the two columns 多打数 and 少打数 must
// then be there.
struct DictationCase {
    const char* value; // nullptr: no row
    bool shown;
};

class DictationColumnsTest : public MainWindowFixture, public ::testing::WithParamInterface<DictationCase> {};

TEST_P(DictationColumnsTest, ExtraAndMissingColumnsFollowTheSetting)
{
    // Removes whatever the demo folder has under this name, so the nullptr case really runs
    // without a row and the others do not compete with an older one.
    DataModule1->ExecSql(QStringLiteral("delete from 系统设置 where Name='不显示文本'"));
    if (GetParam().value)
        DataModule1->ExecSql(QStringLiteral("insert into 系统设置 (_id,_ccid,Name,Value) values (99,1,'不显示文本',?)"),
                             {QString::fromUtf8(GetParam().value)});
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    for (const char* field : {"多打数", "少打数"}) {
        const int logical = w.Control->FDQuery1->fieldIndex(QString::fromUtf8(field));
        EXPECT_EQ(!w.tvgrid->isColumnHidden(logical), GetParam().shown) << field;
        // Hiding is not enough: a column that the setting rules out must also be missing from
        // those the user may customise, or it could be brought back from there.
        EXPECT_EQ(ui::CustomisableColumns(w.tvgrid).contains(logical), GetParam().shown) << field;
    }
    // The key is in the query because rows are found by it, but it is not offered to the user.
    EXPECT_FALSE(ui::CustomisableColumns(w.tvgrid).contains(w.Control->FDQuery1->fieldIndex(QStringLiteral("_id"))));
}

// Both spellings of a truth value are covered: "True" and "1" show the columns, "False" and "0" do
// not, and a missing row counts as off.
INSTANTIATE_TEST_SUITE_P(Cases, DictationColumnsTest,
                         ::testing::Values(DictationCase{"True", true}, DictationCase{"False", false}, DictationCase{"0", false},
                                           DictationCase{nullptr, false}, DictationCase{"1", true}));

TEST_F(MainWindowFixture, ChooseSlotDialogListsUsableSlotsAndRemembersTheName)
{
    // One slot that is ended, one that is disabled and one that is usable: the list must leave out
    // 2 and 3 and keep 4 beside the demo slot.
    DataModule1->ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (2,'已结束',1,0),(3,'已禁用',0,1),(4,'第二场',0,0)"));
    TF_main& w = open();
    QStringList listed;
    // The lambda runs before choose() types the name, so it sees the dialog as it opened. The box
    // is empty because SetUp cleared ChosenSlotName.
    choose(QStringLiteral("第二场"), [&](Tf_changkscc& d) {
        for (int i = 0; i < d.cxLookupComboBox1->count(); ++i)
            listed << d.cxLookupComboBox1->itemText(i);
        EXPECT_EQ(d.cxLookupComboBox1->currentText(), QString());
        EXPECT_EQ(d.cxLookupComboBox1->maxVisibleItems(), 12);
        EXPECT_EQ(d.cxLookupComboBox1->geometry(), QRect(27, 32, 377, 22));
        EXPECT_EQ(d.size(), QSize(434, 115));
        EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // Equal minimum and maximum sizes are what makes the dialog fixed; the missing minimise
        // and maximise buttons go with that.
        EXPECT_EQ(d.minimumSize(), d.maximumSize());
        EXPECT_NE(d.cxLookupComboBox1->findChild<QSizeGrip*>(QStringLiteral("lookupSizeGrip")), nullptr); // resizable list
        auto* list = qobject_cast<QTableView*>(d.cxLookupComboBox1->view());
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->horizontalHeader()->isVisible() || !list->isVisible());
        const int name = DataModule1->FDQry_kscc->fieldIndex(QStringLiteral("场次名称"));
        EXPECT_EQ(list->columnWidth(name), 150);
    });
    EXPECT_EQ(listed, (QStringList{QStringLiteral("演示场次"), QStringLiteral("第二场")}));
    EXPECT_EQ(w.Control->FKSCC_ID, 4);
    QString shownOnReopen;
    // Reads the text left by the choice before, ahead of choose() overwriting it with the demo
    // slot's name.
    choose(QStringLiteral("演示场次"), [&](Tf_changkscc& d) { shownOnReopen = d.cxLookupComboBox1->currentText(); });
    EXPECT_EQ(shownOnReopen, QStringLiteral("第二场"));
    EXPECT_EQ(w.Control->FKSCC_ID, 1);
}

TEST_F(MainWindowFixture, TwoSlotsOfOneNameAreToldApartByTheRowChosen)
{
    DataModule1->ExecSql(QStringLiteral("update 考试场次 set 创建时间='2026-11-30 09:00:00' where _id=1"));
    DataModule1->ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,创建时间,结束,禁用) values (2,'演示场次','2026-12-01 08:00:00',0,0)"));
    TF_main& w = open();
    // choose() then puts the same name into the edit field, which leaves the current index alone.
    // The chosen row therefore decides, and slot 2 is taken although the text fits slot 1 as well.
    choose(QStringLiteral("演示场次"), [](Tf_changkscc& d) { d.cxLookupComboBox1->setCurrentIndex(1); }); // a click on the second
    EXPECT_EQ(w.Control->FKSCC_ID, 2);
    EXPECT_EQ(w.cxLabel1->text(), QStringLiteral("演示场次（创建于 2026-12-01 08:00:00）"));
    int selectedOnReopen = -1;
    // Changes nothing in the box and only looks: the dialog must come back on the second row, not
    // on the first that has the remembered name.
    choose(QStringLiteral("演示场次"), [&](Tf_changkscc& d) { selectedOnReopen = d.cxLookupComboBox1->currentIndex(); });
    EXPECT_EQ(selectedOnReopen, 1);
    EXPECT_EQ(w.Control->FKSCC_ID, 2);
    // Typed text that names both: the first of the list, always.
    choose(QStringLiteral("演示场次"), [](Tf_changkscc& d) { d.cxLookupComboBox1->setCurrentIndex(-1); });
    // With the index at -1 there is no chosen row, so the text is looked up in the list and its
    // first match, slot 1, wins.
    EXPECT_EQ(w.Control->FKSCC_ID, 1);
    EXPECT_EQ(w.cxLabel1->text(), QStringLiteral("演示场次（创建于 2026-11-30 09:00:00）"));
}

// slotCount includes the demo slot; rowsShown is how many rows the open list must have room for.
struct PopupCase {
    int slotCount;
    int rowsShown;
};

class SlotPopupTest : public MainWindowFixture, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(SlotPopupTest, ShowsTheHeaderAndUpToTwelveRows)
{
    // Starts at 2 because slot 1 is in the demo folder: a slotCount of 5 adds the four slots 2 to
    // 5.
    for (int id = 2; id <= GetParam().slotCount; ++id)
        DataModule1->ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (?,?,0,0)"), {id, QStringLiteral("场次%1").arg(id)});
    // Hides the fixture's member of the same name, which stays empty; no main window is needed to
    // test the box. This widget owns the combo box and frees it.
    QWidget window;
    auto* box = new QComboBox(&window);
    SetupSlotLookup(box, *DataModule1->FDQry_kscc);
    DataModule1->OpenFDQry_kscc(false);
    window.show();
    box->showPopup();
    auto* list = qobject_cast<QTableView*>(box->view());
    ASSERT_NE(list, nullptr);
    const int rowHeight = list->verticalHeader()->defaultSectionSize();
    // Lets pending layout events run, since the heights read below are final only after them.
    QApplication::processEvents();
    EXPECT_TRUE(list->horizontalHeader()->isVisible());
    EXPECT_GE(list->horizontalHeader()->height(), list->horizontalHeader()->sizeHint().height());
    // Together with the next line this brackets the height: at least n whole rows and less than n
    // + 1. With 14 slots it must lie from 12 up to, but not including, 13 row heights, so the rest
    // is reached by scrolling.
    EXPECT_GE(list->viewport()->height(), GetParam().rowsShown * rowHeight);
    EXPECT_LT(list->viewport()->height(), (GetParam().rowsShown + 1) * rowHeight);
    box->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotPopupTest, ::testing::Values(PopupCase{1, 1}, PopupCase{5, 5}, PopupCase{14, 12}));

TEST_F(MainWindowFixture, ChooseSlotRefusesEmptyAndUnknownText)
{
    TF_main& w = open();
    choose(QString()); // "确定" on an empty box: asked to choose, dialog then cancelled
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请选择一个场试场次")});
    // -1 means that no slot has been chosen.
    EXPECT_EQ(w.Control->FKSCC_ID, -1);
    // A valid choice comes first, so the refusal of the unknown name has an earlier state to leave
    // untouched.
    choose(QStringLiteral("演示场次"));
    messages.asked.clear();
    choose(QStringLiteral("没有这一场"));
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
    EXPECT_EQ(w.Control->FKSCC_ID, 1); // everything as it was
    EXPECT_EQ(w.cxLabel1->text(), QStringLiteral("演示场次"));
    EXPECT_EQ(TF_main::ChosenSlotName, QStringLiteral("演示场次"));
}

TEST_F(MainWindowFixture, AnsweringNoToTheExitQuestionKeepsEverything)
{
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    w.btn_start->trigger();
    w.show();
    messages.answers = {ui::MsgResult::No};
    // close() returns false when the window ignores the close event, which is how No keeps it
    // open.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(messages.asked.back().text, QStringLiteral("是否确定要退出Ravlin控制台？"));
    EXPECT_EQ(messages.asked.back().buttons, ui::MsgButtons::YesNo);
    EXPECT_EQ(ExamKSCC_ID, 1);
    EXPECT_TRUE(w.Timer_ref->isActive());
    messages.answers = {ui::MsgResult::Yes};
    EXPECT_TRUE(w.close());
    // The exam was still running at this Yes, so closing has to stop the refresh timer itself.
    EXPECT_FALSE(w.Timer_ref->isActive());
}

TEST_F(MainWindowFixture, ShowingWritesTheUpdateManifest)
{
    // The file must be in place before show(), as the manifest lists what the folder holds at that
    // moment.
    folder.write(QStringLiteral("UpdateFile/UpdateClient/client.exe"), "x");
    TF_main& w = open();
    w.show();
    EXPECT_TRUE(folder.read(QStringLiteral("UpdateFile/UpdateClient/UpdateFile.md5")).startsWith("\\client.exe|"));
}

TEST_F(MainWindowFixture, RefreshKeepsTheFocusedRowAndAFailedOneClearsBothFlags)
{
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    w.btn_start->trigger();
    const int row = rowOf(3);
    // Puts the focus on roster row 3. The checks below read its _id and not its row number,
    // because a refresh may move the row.
    w.tvgrid->setCurrentIndex(w.tvgrid->model()->index(row, 1));
    DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (1,4,50)"));
    w.btn_refClick();
    EXPECT_EQ(cell(w.tvgrid->currentIndex().row(), u"_id").toInt(), 3);
    EXPECT_EQ(cell(rowOf(4), u"分数").toDouble(), 50);

    DataModule1->ExecSql(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名) values (9,1,1,'x','新来')"));
    w.btn_refClick(); // a row more: the model resets, the focus follows the key
    EXPECT_EQ(cell(w.tvgrid->currentIndex().row(), u"_id").toInt(), 3);

    // Takes the results table away, so the refresh's query fails half way through.
    DataModule1->ExecSql(QStringLiteral("alter table 联网考试 rename to 旧成绩"));
    // Called directly and not from the event loop, so the error arrives here instead of being told
    // by the general handler.
    EXPECT_THROW(w.btn_refClick(), DbError);
    // Tag marks a refresh under way, and one that is called while it is set returns at once. Left
    // at 1 by the error, it would block later refreshes, so it must be back at 0, as must the data
    // module's busy flag and the grid's painting.
    EXPECT_EQ(w.Control->FDQuery1->Tag, 0);
    EXPECT_EQ(DataModule1->BusyFlag(), 0);
    EXPECT_TRUE(w.tvgrid->updatesEnabled());
}

TEST_F(MainWindowFixture, RefreshDuringARefreshDoesNothing)
{
    TF_main& w = open();
    choose(QStringLiteral("演示场次"));
    // Stands in for a refresh that has begun and not finished. The 61 stored next must stay out of
    // the grid.
    w.Control->FDQuery1->Tag = 1;
    DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (1,2,61)"));
    w.btn_refClick();
    EXPECT_TRUE(cell(rowOf(2), u"分数").isNull());
    // Set by the test, so the test also takes it back; the refresh that was turned away does not
    // touch it.
    w.Control->FDQuery1->Tag = 0;
}

// Works without the fixture, whose factory would supply a recording component: here the window
// must use its real loader. The first round has no RestSvr.so, the second a library that lacks one
// export.
TEST(MainWindowWithoutComponent, MissingOrIncompleteRestSvrIsReportedAndTheWindowStillWorks)
{
    TestFolder folder;
    folder.createDataDb();
    QDir(folder.path()).mkpath(QStringLiteral("UpdateFile/UpdateClient"));
    for (bool incomplete : {false, true}) {
        if (incomplete) { // eight of the nine exports
            ASSERT_TRUE(QFile::copy(QStringLiteral(PARTIAL_RESTSVR_SO), folder.file(QStringLiteral("RestSvr.so"))));
        }
        DataModule1 = new TDataModule1(folder.path());
        // Both rounds share one folder, so the second finds slot 1 already there; "or replace"
        // keeps the insert from failing on the key.
        DataModule1->ExecSql(QStringLiteral("insert or replace into 考试场次 (_id,场次名称,结束,禁用) values (1,'a',0,0)"));
        {
            // Declared before the window so that it outlives it: the window's end may still ask
            // its question. The block closes before the data module is deleted, since the window
            // uses it.
            ScriptedMessages messages;
            TF_main w(folder.path()); // the real loader
            ASSERT_EQ(messages.asked.size(), 1u);
            EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
            // The message names what is wrong: the file when there is none, the absent function
            // when the library is incomplete.
            EXPECT_TRUE(messages.asked[0].text.contains(incomplete ? QStringLiteral("UpdateOnLineState") : QStringLiteral("RestSvr.so")))
                << messages.asked[0].text.toStdString();
            EXPECT_FALSE(w.Timer1->isActive());
            w.Control->ChooseSlot(1);
            w.btn_start->trigger(); // start and end still work, with nobody to tell
            EXPECT_EQ(ExamKSCC_ID, 1);
            w.btn_start->trigger();
            EXPECT_EQ(ExamKSCC_ID, -1);
            // Queues the answer for the exit question before the window goes out of scope.
            messages.answers = {ui::MsgResult::Yes};
        }
        delete DataModule1;
        DataModule1 = nullptr;
    }
}

} // namespace

namespace {

TEST(BrowserAddress, ListsThisMachinesAddressesButTheLoopbackWhereThereAreOthers)
{
    // The addresses are passed in, so the result does not depend on the machine's network. Further
    // addresses are joined by two spaces, the loopback stands only when it is alone, and an empty
    // list gives an empty text without the leading words.
    struct Case {
        QStringList addresses;
        QString text;
    };
    for (const Case& c : {Case{{"127.0.0.1", "192.168.1.20"}, QStringLiteral("考生机浏览器打开：http://192.168.1.20:32201/")},
                          Case{{"127.0.0.1", "192.168.1.20", "10.0.0.7"}, QStringLiteral("考生机浏览器打开：http://192.168.1.20:32201/  http://10.0.0.7:32201/")},
                          Case{{"127.0.0.1"}, QStringLiteral("考生机浏览器打开：http://127.0.0.1:32201/")},
                          Case{{}, QString()}})
        EXPECT_EQ(ExamControl::BrowserAddressText(c.addresses, 32201), c.text);
}

} // namespace
