/*
 * Takes one exam slot through the console's main window from start to reset, with three simulated
 * clients typing against the server library that the window loads. The settings are written before
 * the window is made, and the window tells which port its server got. Starting and ending the exam
 * is done by the same button, and the review windows are opened after the end. Each of them is
 * modal, so the steps for it are registered as handlers before the button that opens it is
 * triggered. The stored rows, the grid, the workbook and the PDF are then compared with each
 * other.
 */
#include "support/Screenshot.h"
#include "app/MainWindowFixture.h"
#include "app/RealServer.h"
#include "examinees/Workbook.h"
#include "results/w_ccda.h"
#include "results/w_difftxt.h"
#include "results/w_kscj.h"
#include "simclient/SimClient.h"
#include "support/ModalScript.h"
#include "support/ScriptedFiles.h"
#include "ui/GridExport.h"
#include "ui/GridSetup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTcpServer>
#include <QToolButton>
#include <thread>

namespace {

// A slot run with the real exam server and simulated clients, then reviewed: its results
// queried, a comparison opened whose counts are the stored ones, an examinee reset, the list
// exported and read back, the result sheet written.
TEST_F(MainWindowFixture, ExamThenReview)
{
    // The library and the port setting have to be in place before the window is built, because the
    // window makes the server.
    useRealServer(folder);
    DataModule1->ExecSql(QStringLiteral("delete from 系统设置 where _ccid=1 and Name='度量单位'"));
    DataModule1->ExecSql(QStringLiteral("insert into 系统设置 (_ccid,Name,Value) values (1,'度量单位','3')"));
    // The typed texts are kept only in dictation mode with upload on.
    DataModule1->ExecSql(QStringLiteral("delete from 系统设置 where _ccid=1 and Name in ('不显示文本','上传考生测试文本','查看成绩')"));
    // The three names were deleted just before, so each has exactly one row for the slot and no
    // older value can be read instead.
    for (const char* name : {"不显示文本", "上传考生测试文本", "查看成绩"})
        DataModule1->ExecSql(QStringLiteral("insert into 系统设置 (_ccid,Name,Value) values (1,?,'True')"), {QString::fromUtf8(name)});
    window = std::make_unique<TF_main>(folder.path());
    TF_main& w = *window;
    // The configured port is 0, so the number the system gave has to be asked for here.
    const int port = w.Control->ServerPort();
    choose(QStringLiteral("演示场次"));
    w.btn_start->trigger();
    std::vector<simclient::ExamineeOptions> examinees;
    for (int i = 0; i < 3; ++i) {
        simclient::ExamineeOptions o;
        o.number = QString::number(1001 + i);
        o.password = QStringLiteral("123456");
        o.computer = QStringLiteral("PC-%1").arg(i);
        // Seeds 11, 12 and 13 with error rates of 5, 10 and 15 percent give three different
        // typists that stay the same from run to run.
        o.seed = static_cast<unsigned>(11 + i);
        o.typing.errorRate = 0.05 * (i + 1);
        o.dictated = DataModule1->FDConnection1.scalar(QStringLiteral("select 考试文章 from 考试文章 where _ccid=1")).toString(); // read out
        examinees.push_back(o);
    }
    const simclient::LoadReport report = runClients(port, examinees);
    // Later steps use the third result row and expect two attempts after one reset, so nothing
    // below makes sense with fewer than three stored.
    ASSERT_EQ(report.stored, 3);
    w.btn_start->trigger(); // end the exam: the review windows are enabled again

    // Results, and a comparison whose counts are the stored ones.
    ModalScript script;
    QStringList counts;
    QString stored;
    script.when<Tf_kscj>([&](Tf_kscj& r) {
        r.cxLookupComboBox1->setEditText(QStringLiteral("演示场次"));
        r.btn_ref_da->click();
        EXPECT_EQ(r.tvgrid1->model()->rowCount(), 3);
        r.tvgrid1->setCurrentIndex(r.tvgrid1->model()->index(2, 3));
        saveScreenshot(r, "exam_results.png");
        const int row = ui::CurrentRow(r.tvgrid1);
        // Built in the form that joining the two status texts with a bar gives, so the later
        // comparison is one of plain strings.
        stored = QStringLiteral("多打：%1|少打：%2")
                     .arg(r.FDQuery1->value(row, r.FDQuery1->fieldIndex(QStringLiteral("多打数"))).toInt())
                     .arg(r.FDQuery1->value(row, r.FDQuery1->fieldIndex(QStringLiteral("少打数"))).toInt());
        // Opens the comparison for the current row. Its handler is the second one registered
        // below, and it runs while this one is still inside the click.
        r.cxButton1->click();
        const QString xlsx = folder.file(QStringLiteral("成绩.xlsx"));
        ui::WriteGridToExcel(r.tvgrid1, xlsx);
        const workbook::Sheet sheet = workbook::ReadFirstSheet(xlsx);
        // Row 0 is the heading and rows 1 to 3 are the attempts, so the last row index equals the
        // number of results.
        EXPECT_EQ(sheet.lastRow(), 3);
        EXPECT_EQ(sheet.cell(0, 0).text, QStringLiteral("场次名称"));
        EXPECT_EQ(sheet.cell(1, 0).text, QStringLiteral("演示场次"));
        ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("成绩单.pdf")), 1}});
        r.btn_sheet->click();
        r.close();
    });
    script.when<Tf_difftxt>([&](Tf_difftxt& view) {
        QElapsedTimer waited; // the comparison runs once the view is shown
        waited.start();
        while (view.StatusPanels[4]->text().isEmpty() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        counts << view.StatusPanels[3]->text() << view.StatusPanels[4]->text();
        saveScreenshot(view, "comparison.png");
        view.close();
    });
    w.btn_lwcj->trigger();
    ASSERT_EQ(script.ran, 2);
    EXPECT_EQ(counts.join(u'|'), stored);
    const QByteArray pdf = folder.read(QStringLiteral("成绩单.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // Counts page objects. The class [^s] keeps the page tree node, whose type is Pages, out of
    // the count.
    EXPECT_EQ(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 1);

    // Reset one examinee in the slot; the database is checked.
    ModalScript reset;
    reset.when<Tf_ccda>([&](Tf_ccda& c) {
        c.cxLookupComboBox1->setEditText(QStringLiteral("演示场次"));
        c.btn_ref_da->click();
        ASSERT_TRUE(c.FDQuery1->locate(QStringLiteral("考生号"), QStringLiteral("1002")));
        EXPECT_EQ(c.FDQuery1->value(QStringLiteral("考试次数")).toInt(), 1);
        c.tvgrid1->setCurrentIndex(c.tvgrid1->model()->index(c.FDQuery1->recNo(), 3));
        // The answer is queued before the action, since the reset asks for confirmation while it
        // is being triggered.
        messages.answers.push_back(ui::MsgResult::Yes);
        c.N1->trigger();
        c.close();
    });
    w.btn_ccda->trigger();
    ASSERT_EQ(reset.ran, 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1 and _ksid=(select _id from 考生档案 where 考生号='1002')")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1")).toInt(), 2);
    // Joining count and state into one text checks both: "0" means no attempts and an empty state.
    // A null state would make the whole expression null.
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数||状态 from 场次档案 where _ccid=1 and 考生号='1002'")).toString(), QStringLiteral("0"));
}

} // namespace
