#include "app/MainWindowFixture.h"
#include "app/w_room.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>

namespace {

QByteArray sessionsOf(int liveSlot, const char* rows)
{
    return QByteArray("{\"liveSlot\":") + QByteArray::number(liveSlot) + ",\"sessions\":[" + rows + "]}";
}

TEST_F(MainWindowFixture, RoomPageShowsTilesCountsAndProgressAndLeadsToTheGrid)
{
    TF_main& w = open();
    w.resize(1600, 900);
    w.show();
    choose(QStringLiteral("演示场次"));
    w.btn_start->trigger();
    recorder->sessions = sessionsOf(1, R"({"mode":"exam","slotId":1,"rosterId":2,"online":true,"state":"考试中","typedCount":14,"computerName":"PC-2"},
                                          {"mode":"exam","slotId":1,"rosterId":3,"online":false,"state":"已登录","computerName":"PC-3"})");
    w.MainPages->setCurrentWidget(w.RoomView); // shown: refreshed at once
    const room::Room& r = w.RoomView->Tiles->Room();
    ASSERT_EQ(r.seats.size(), 5u);
    EXPECT_EQ(r.seats[1].state, room::SeatState::Typing);
    EXPECT_EQ(r.seats[1].typed, 14);
    EXPECT_EQ(r.seats[2].state, room::SeatState::Missing);
    EXPECT_EQ(w.RoomView->RoomHeader->text(), QStringLiteral("名单 5 人　在线 1　考试中 1　已交卷 0　失联 1"));
    EXPECT_TRUE(w.RoomView->NoServer->isHidden());
    EXPECT_EQ(w.Timer_room->interval(), 2000);

    // A state written after the grid's last refresh shows at the room's next one.
    DataModule1->ExecSql(QStringLiteral("update 场次档案 set 状态='已交卷' where _id=5"));
    w.RefreshRoom();
    EXPECT_EQ(w.RoomView->Tiles->Room().seats[4].state, room::SeatState::Submitted);

    // 200 tiles fit a 1600 × 900 screen: at least that many fit the page's width and height.
    const int columns = (w.RoomView->Tiles->width() - RoomTiles::kGap) / (RoomTiles::kTileWidth + RoomTiles::kGap);
    const int rows = (w.RoomView->height() - w.RoomView->RoomHeader->height()) / (RoomTiles::kTileHeight + RoomTiles::kGap);
    EXPECT_GE(columns * rows, 200) << columns << " x " << rows;

    QTest::mouseDClick(w.RoomView->Tiles, Qt::LeftButton, {}, w.RoomView->Tiles->TileRect(2).center());
    EXPECT_EQ(w.MainPages->currentIndex(), 0);
    ASSERT_FALSE(w.tvgrid->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(cell(w.tvgrid->selectionModel()->selectedRows().front().row(), u"_id").toInt(), 3);

    if (const QByteArray path = qgetenv("RAVLIN_ROOM_SCREENSHOT"); !path.isEmpty()) {
        w.MainPages->setCurrentWidget(w.RoomView);
        QApplication::processEvents();
        w.grab().save(QString::fromLocal8Bit(path));
    }
    w.btn_start->trigger();
}

TEST_F(MainWindowFixture, RoomPageSaysWhenNoServerRuns)
{
    window = std::make_unique<TF_main>(folder.path(), [](const QString&) -> std::unique_ptr<IRestSvr> {
        throw std::runtime_error("RestSvr.so: cannot open shared object file");
    });
    messages.asked.clear();
    window->show();
    window->MainPages->setCurrentWidget(window->RoomView);
    EXPECT_FALSE(window->RoomView->NoServer->isHidden());
    EXPECT_TRUE(window->RoomView->Tiles->Room().seats.empty());
}

} // namespace
