#include "app/MainWindowFixture.h"
#include "app/RealServer.h"
#include "simclient/SimClient.h"

#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTabWidget>
#include <QTcpServer>
#include "app/w_room.h"
#include <thread>

namespace {

// The real RestSvr.so in the program folder, typing clients on loopback, the console's window
// watching. With RAVLIN_SCREENSHOT set, the window is saved there while the exam runs.
TEST_F(MainWindowFixture, ExamWithTheRealServerAndSimulatedClients)
{
    useRealServer(folder);
    window = std::make_unique<TF_main>(folder.path()); // loads RestSvr.so by its file name
    TF_main& w = *window;
    const int port = w.Control->ServerPort();
    ASSERT_TRUE(messages.asked.empty()) << messages.texts().join(u'\n').toStdString();
    w.resize(1400, 600);
    w.show();
    choose(QStringLiteral("演示场次"));
    w.btn_start->trigger();

    std::vector<simclient::ExamineeOptions> examinees;
    for (int i = 0; i < 4; ++i) {
        simclient::ExamineeOptions o;
        o.number = QString::number(1001 + i);
        o.password = QStringLiteral("123456");
        o.computer = QStringLiteral("考场-%1").arg(i + 1);
        o.seed = static_cast<unsigned>(i + 7);
        o.typing.errorRate = 0.04 * i;
        o.typing.stopFraction = 1.0 - 0.2 * i;
        examinees.push_back(o);
    }
    const simclient::LoadReport report = runClients(port, examinees);
    EXPECT_EQ(report.stored, 4) << (report.errorSamples.empty() ? "" : report.errorSamples[0].toStdString());

    simclient::Client waiting("127.0.0.1", port); // one examinee still at the desk
    ASSERT_EQ(waiting.Login(QStringLiteral("1005"), QStringLiteral("123456"), QStringLiteral("考场-5"), true).status, 200);
    w.Timer_refTimer();
    w.Timer1Timer();
    EXPECT_EQ(w.StatusPanels[1]->text(), QStringLiteral("1"));
    int withResults = 0;
    for (int r = 0; r < w.tvgrid->model()->rowCount(); ++r)
        withResults += cell(r, u"分数").isNull() ? 0 : 1;
    EXPECT_EQ(withResults, 4);
    EXPECT_EQ(cell(rowOf(5), u"状态").toString(), QStringLiteral("已登录"));
    EXPECT_EQ(cell(rowOf(1), u"状态").toString(), QStringLiteral("已交卷"));
    EXPECT_EQ(cell(rowOf(1), u"计算机名").toString(), QStringLiteral("考场-1"));

    if (const QByteArray path = qgetenv("RAVLIN_SCREENSHOT"); !path.isEmpty()) {
        QApplication::processEvents();
        w.grab().save(QString::fromLocal8Bit(path));
    }
    // The room view from the real server's sessions: four submitted, one still at the desk.
    waiting.Heartbeat(true, 40);
    w.MainPages->setCurrentWidget(w.RoomView);
    EXPECT_EQ(w.RoomView->RoomHeader->text(), QStringLiteral("名单 5 人　在线 1　考试中 1　已交卷 4　失联 0"));
    if (const QByteArray path = qgetenv("RAVLIN_ROOM_SCREENSHOT"); !path.isEmpty()) {
        QApplication::processEvents();
        w.grab().save(QString::fromLocal8Bit(path));
    }
    w.btn_start->trigger();
    EXPECT_EQ(ExamKSCC_ID, -1);
}

// An examinee still logged in when the exam is started again keeps the state the server knows.
TEST_F(MainWindowFixture, StartingAgainShowsTheStatesOfLoggedInExaminees)
{
    useRealServer(folder);
    window = std::make_unique<TF_main>(folder.path());
    TF_main& w = *window;
    const int port = w.Control->ServerPort();
    choose(QStringLiteral("演示场次"));
    w.btn_start->trigger();
    simclient::Client waiting("127.0.0.1", port);
    ASSERT_EQ(waiting.Login(QStringLiteral("1005"), QStringLiteral("123456"), QStringLiteral("考场-5"), true).status, 200);
    w.btn_start->trigger(); // end
    EXPECT_EQ(cell(rowOf(5), u"状态").toString(), QString());
    w.btn_start->trigger(); // start again
    EXPECT_EQ(cell(rowOf(5), u"状态").toString(), QStringLiteral("已登录"));
    w.btn_start->trigger();
}

} // namespace
