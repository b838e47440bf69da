/*
 * Drives the main window through scripted dialogs to create an exam slot, then runs that slot
 * against a real server with simulated clients. The dialogs are modal, so their handlers are
 * registered before the action that opens the first one. The slot id read back from the database
 * ties the halves together: it must be the exam that starts and the one the results are stored
 * under.
 */
#include "app/MainWindowFixture.h"
#include "app/RealServer.h"
#include "simclient/SimClient.h"
#include "support/ModalScript.h"
#include "slots/RosterPicking.h"
#include "slots/w_kscc.h"
#include "slots/w_kscc_info.h"
#include "slots/w_ksda_dr.h"
#include "support/ScriptedFiles.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTcpServer>
#include <thread>

namespace {

// A slot made through the windows (article file, three examinees) is the one the exam server
// runs: the clients log in with those examinees, type its article, and their results reach
// the live grid.
TEST_F(MainWindowFixture, SlotCreatedInTheWindowsRunsAnExam)
{
    useRealServer(folder);
    const QString article = QStringLiteral("春眠不觉晓，处处闻啼鸟。\r\n夜来风雨声，花落知多少。\r\n");
    // The file has a byte order mark, bare line feeds and no final line end; the stored article is
    // expected without the mark, with CR LF throughout and one at the end.
    folder.write(QStringLiteral("诗.txt"), "\xEF\xBB\xBF" + QStringLiteral("春眠不觉晓，处处闻啼鸟。\n夜来风雨声，花落知多少。").toUtf8());

    window = std::make_unique<TF_main>(folder.path());
    TF_main& w = *window;
    const int port = w.Control->ServerPort();
    ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("诗.txt")), 1}});
    ModalScript script;
    script.when<Tf_kscc>([](Tf_kscc& list) {
        // The click opens the slot dialog, whose handler runs before this one goes on to close the
        // list.
        list.btn_add_kscc->click();
        list.close();
    });
    script.when<Tf_kscc_info>([](Tf_kscc_info& d) {
        d.edt_titie->setText(QStringLiteral("周二下午"));
        d.cxButton1->click();
        d.btn_dr->click();
        d.btn_ok->click();
    });
    script.when<TF_ksda_dr>([](TF_ksda_dr& p) {
        // Rows count from 0, so row 1 is 1002 and row 4 is 1005; 1001 in row 0 stays off the
        // roster.
        for (int r : {1, 2, 4}) // 1002, 1003, 1005
            p.Picker()->SetSelectedChosen({r}, 1);
        p.cxButton3->click();
    });
    w.btn_ccgl->trigger();
    // One run for each of the three dialogs; a dialog that never opened would show here.
    ASSERT_EQ(script.ran, 3);
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("保存成功")});
    const int slotId = scalar(QStringLiteral("select _id from 考试场次 where 场次名称='周二下午'")).toInt();
    EXPECT_EQ(scalar(QStringLiteral("select 考试文章 from 考试文章 where _ccid=?"), {slotId}).toString(), article);

    choose(QStringLiteral("周二下午"));
    w.btn_start->trigger();
    ASSERT_EQ(ExamKSCC_ID, slotId);
    ASSERT_EQ(w.tvgrid->model()->rowCount(), 3);

    std::vector<simclient::ExamineeOptions> examinees;
    for (const char* number : {"1002", "1003", "1005"}) {
        simclient::ExamineeOptions o;
        o.number = QString::fromLatin1(number);
        o.password = QStringLiteral("123456");
        o.computer = QStringLiteral("机房-") + o.number;
        examinees.push_back(o);
    }
    simclient::ExamineeOptions stranger; // on the register, not on this slot's roster
    stranger.number = QStringLiteral("1001");
    stranger.password = QStringLiteral("123456");
    const simclient::LoadReport report = runClients(port, examinees);
    EXPECT_EQ(report.stored, 3) << (report.errorSamples.empty() ? "" : report.errorSamples[0].toStdString());
    simclient::Client outsider("127.0.0.1", port);
    // The number and password are those of a registered examinee, so the refusal comes from the
    // roster.
    EXPECT_NE(outsider.Login(stranger.number, stranger.password, QStringLiteral("x"), true).status, 200);

    // Called directly, so the grid is refreshed now and not at the timer's next tick.
    w.Timer_refTimer();
    int withResults = 0;
    for (int r = 0; r < w.tvgrid->model()->rowCount(); ++r) {
        withResults += cell(r, u"分数").isNull() ? 0 : 1;
        EXPECT_EQ(cell(r, u"状态").toString(), QStringLiteral("已交卷"));
    }
    EXPECT_EQ(withResults, 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=?"), {slotId}).toInt(), 3);
    w.btn_start->trigger();
}

} // namespace
