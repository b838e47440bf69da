/*
 * Checks the room page, which shows one tile per examinee, and the tooltips of the grid and of the
 * tiles. The page tests put a JSON session list into the recorder, let the main window refresh
 * from it and the database, and read back seats, header text or tooltip. The tile tests leave the
 * main window out: they hand rooms straight to the tile widget and compare painted regions or
 * pixels. Sessions have to be set before the page is shown or the grid asked, because that is when
 * they are read.
 */
#include "app/MainWindowFixture.h"
#include "app/w_room.h"
#include "support/Screenshot.h"

#include <QScreen>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>

namespace {

// Wraps ready-made JSON objects, separated by commas, into the answer of a server. Slot 1 with the
// row {} gives {"liveSlot":1,"sessions":[{}]}. The rows are inserted unchecked, so they must be
// valid JSON themselves.
QByteArray sessionsOf(int liveSlot, const char* rows)
{
    return QByteArray("{\"liveSlot\":") + QByteArray::number(liveSlot) + ",\"sessions\":[" + rows + "]}";
}

class RoomPageTest : public MainWindowFixture {};

TEST_F(RoomPageTest, RoomPageShowsTilesCountsAndProgressAndLeadsToTheGrid)
{
    TF_main& w = openDuringExam();
    // Roster ids 2 and 3 land on seats[1] and seats[2]. The first is online and typing. The second
    // has a logged-in state but is offline, which has to show as missing.
    recorder->sessions = sessionsOf(1, R"({"mode":"exam","slotId":1,"rosterId":2,"online":true,"state":"考试中","typedCount":14,"computerName":"PC-2"},
                                          {"mode":"exam","slotId":1,"rosterId":3,"online":false,"state":"已登录","computerName":"PC-3"})");
    w.MainPages->setCurrentWidget(w.RoomView); // shown: refreshed at once
    const room::Room& r = w.RoomView->Tiles->Room();
    ASSERT_EQ(r.seats.size(), 5u);
    EXPECT_EQ(r.seats[1].state, room::SeatState::Typing);
    EXPECT_EQ(r.seats[1].typed, 14);
    EXPECT_EQ(r.seats[2].state, room::SeatState::Missing);
    // The five on the list include three without a session, which count towards neither online nor
    // missing.
    EXPECT_EQ(w.RoomView->RoomHeader->text(), QStringLiteral("名单 5 人　在线 1　考试中 1　已交卷 0　失联 1"));
    EXPECT_TRUE(w.RoomView->NoServer->isHidden());
    EXPECT_EQ(w.Timer_room->interval(), 2000);

    // A state written after the grid's last refresh shows at the room's next one.
    DataModule1->ExecSql(QStringLiteral("update 场次档案 set 状态='已交卷' where _id=5"));
    // Called directly, so the test need not wait two seconds for the timer. The row with _id 5 is
    // seats[4].
    w.RefreshRoom();
    EXPECT_EQ(w.RoomView->Tiles->Room().seats[4].state, room::SeatState::Submitted);

    // 200 tiles fit a 1600 × 900 screen: at least that many fit the page's width and height.
    const int columns = (w.RoomView->Tiles->width() - RoomTiles::kGap) / (w.RoomView->Tiles->TileWidth() + RoomTiles::kGap);
    // Counts only whole rows: the height left under the header is divided by tile plus gap, and
    // the integer division drops a tile that would be cut off.
    const int rows = (w.RoomView->height() - w.RoomView->RoomHeader->height()) / (RoomTiles::kTileHeight + RoomTiles::kGap);
    EXPECT_GE(columns * rows, 200) << columns << " x " << rows;

    // Tile indexes start at 0 and row ids at 1, so a double click on tile 2 has to select the grid
    // row whose _id is 3.
    QTest::mouseDClick(w.RoomView->Tiles, Qt::LeftButton, {}, w.RoomView->Tiles->TileRect(2).center());
    EXPECT_EQ(w.MainPages->currentIndex(), 0);
    ASSERT_FALSE(w.tvgrid->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(cell(w.tvgrid->selectionModel()->selectedRows().front().row(), u"_id").toInt(), 3);

    // Saves a picture only when the environment variable names a file. The page is shown again
    // first, because the double click has led to the grid.
    if (const QByteArray path = qgetenv("RAVLIN_ROOM_SCREENSHOT"); !path.isEmpty()) {
        w.MainPages->setCurrentWidget(w.RoomView);
        QApplication::processEvents();
        w.grab().save(QString::fromLocal8Bit(path));
    }
    w.btn_start->trigger();
}

TEST_F(RoomPageTest, TheGridsTooltipTellsOfLeavingGuessedPasswordsAndHints)
{
    TF_main& w = openDuringExam();
    // Wrong passwords are keyed by examinee number and sessions by roster id. Number 1002 and
    // roster id 2 are the same person, so both facts have to meet in one tooltip.
    recorder->sessions = QByteArray(R"({"liveSlot":1,"wrongPasswords":{"1002":4},"sessions":[
        {"examineeNumber":"1002","mode":"exam","slotId":1,"rosterId":2,"online":true,"leftWindow":3,"loggedInSecondsAgo":9}]})");
    // Finds the grid row by id and sends a help event to the middle of its second column, as a
    // resting mouse would. The result is empty when no tooltip is visible. The id must be in the
    // grid, otherwise row stays -1 and there is no cell to point at.
    const auto tooltipAt = [&](int examineeRowId) {
        int row = -1;
        for (int r = 0; r < w.tvgrid->model()->rowCount(); ++r)
            if (cell(r, u"_id").toInt() == examineeRowId)
                row = r;
        const QRect rect = w.tvgrid->visualRect(w.tvgrid->model()->index(row, 1));
        // Goes to the viewport, not the view, because cell rectangles are in viewport coordinates.
        QHelpEvent help(QEvent::ToolTip, rect.center(), w.tvgrid->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(w.tvgrid->viewport(), &help);
        QApplication::processEvents();
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltipAt(1), QString()); // first: a hidden tooltip fades for a while
    EXPECT_EQ(tooltipAt(2), QStringLiteral("离开考试页面 3 次；密码错误 4 次"));
    // A stored attempt's hints, whole, one to a line.
    DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数,标记) values (1,3,80,'整段插入：1 次，最长 115 个字符；离开页面：离开 2 次，共 9.0 秒')"));
    // The attempt was inserted behind the grid's back, so the grid has to be refreshed before its
    // tooltip can know of it.
    w.btn_ref->trigger();
    // The full-width semicolon between two hints becomes a line break followed by a full-width
    // space, which sets the second hint under the first.
    EXPECT_EQ(tooltipAt(3), QStringLiteral("标记：整段插入：1 次，最长 115 个字符\n　离开页面：离开 2 次，共 9.0 秒"));
    w.btn_start->trigger();
}

TEST_F(RoomPageTest, ATilesTooltipHasWhatTheTileCutsShort)
{
    TF_main& w = openDuringExam();
    recorder->sessions = sessionsOf(1, R"({"mode":"exam","slotId":1,"rosterId":2,"online":true,"state":"考试中","typedCount":14,
                                           "leftWindow":3,"computerName":"机房二-第十五排-07号机"})");
    w.MainPages->setCurrentWidget(w.RoomView);
    RoomTiles* tiles = w.RoomView->Tiles;
    const QPoint at = tiles->TileRect(1).center();
    // The tile widget gets the event itself, since tile rectangles are in its own coordinates.
    // Tile 1 is the examinee with roster id 2.
    QHelpEvent help(QEvent::ToolTip, at, tiles->mapToGlobal(at));
    QApplication::sendEvent(tiles, &help);
    QApplication::processEvents();
    EXPECT_TRUE(QToolTip::isVisible());
    // Only the start of the text is compared, up to the space after the computer name; whatever
    // follows it is left open.
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("1002 王芳\n⚠离开3次 考试中 机房二-第十五排-07号机 ")))
        << QToolTip::text().toStdString();
    w.btn_start->trigger();
}

TEST_F(MainWindowFixture, RoomPageSaysWhenNoServerRuns)
{
    // The factory throws as a failing library load would. The window must still come up, with the
    // notice visible and no seats.
    window = std::make_unique<TF_main>(folder.path(), [](const QString&) -> std::unique_ptr<IRestSvr> {
        throw std::runtime_error("RestSvr.so: cannot open shared object file");
    });
    messages.asked.clear();
    window->show();
    window->MainPages->setCurrentWidget(window->RoomView);
    EXPECT_FALSE(window->RoomView->NoServer->isHidden());
    EXPECT_TRUE(window->RoomView->Tiles->Room().seats.empty());
}

// Records the regions the tiles are painted in.
class PaintRegions : public QObject {
public:
    // Adds up over several paint events, so a test empties it before the step it wants to measure.
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // False lets the event go on to the widget. Returning true would stop the painting that is
        // being observed.
        return false;
    }
};

// Builds a room in which seat i has id i + 1 and number 1001 + i. With 40 seats and changedSeat 7,
// the seat numbered 1008 is missing with 700 typed, while the others are typing with 100. The
// default of -1 matches no seat.
room::Room roomOf(int seats, int changedSeat = -1)
{
    room::Room r;
    for (int i = 0; i < seats; ++i)
        r.seats.push_back({i + 1, QString::number(1001 + i), QStringLiteral("考生%1").arg(i), QStringLiteral("PC-%1").arg(i),
                           i == changedSeat ? room::SeatState::Missing : room::SeatState::Typing, i == changedSeat ? 700 : 100});
    return r;
}

TEST(RoomTilesTest, ARefreshRepaintsOnlyTheChangedTilesAndTheScreenEndsAsAFullPaint)
{
    RoomTiles tiles;
    tiles.resize(800, 400);
    tiles.show();
    // Without an exposed window there would be no paint events to record and nothing on the screen
    // to grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tiles));
    tiles.SetRoom(roomOf(40), 1000);
    QApplication::processEvents();
    PaintRegions regions;
    // Installed after the first full paint has been processed, so that paint is not counted as
    // part of the refresh.
    tiles.installEventFilter(&regions);

    tiles.SetRoom(roomOf(40, 7), 1000);
    QApplication::processEvents();
    EXPECT_TRUE(regions.painted.contains(tiles.TileRect(7)));
    // The bounding rectangle proves that nothing else was painted: the tile plus two pixels on
    // each side, where its border reaches into the gap.
    EXPECT_EQ(regions.painted.boundingRect(), tiles.TileRect(7).adjusted(-2, -2, 2, 2)) << "the tile and its border";

    // What the screen shows after the partial repaint is what a full paint of the new room draws.
    const QImage onScreen = tiles.screen()->grabWindow(tiles.winId()).toImage();
    RoomTiles fresh;
    fresh.resize(tiles.size());
    fresh.SetRoom(roomOf(40, 7), 1000);
    // QImage's comparison takes the format into account, so the grab is converted to the format of
    // the screen image first.
    const QImage full = fresh.grab().toImage().convertToFormat(onScreen.format());
    EXPECT_EQ(onScreen, full);

    // Back again: the border drawn into the gap is gone too.
    tiles.SetRoom(roomOf(40), 1000);
    QApplication::processEvents();
    RoomTiles before;
    before.resize(tiles.size());
    before.SetRoom(roomOf(40), 1000);
    EXPECT_EQ(tiles.screen()->grabWindow(tiles.winId()).toImage(), before.grab().toImage().convertToFormat(onScreen.format()));
    tiles.SetRoom(roomOf(40, 7), 1000);
    QApplication::processEvents();

    // The same refresh again paints nothing; another order or article length repaints everything.
    regions.painted = QRegion();
    // An equal room with an equal length is no change, so the recorded region has to stay empty.
    tiles.SetRoom(roomOf(40, 7), 1000);
    QApplication::processEvents();
    EXPECT_TRUE(regions.painted.isEmpty());
    // Only the length differs, from 1000 to 2000. The first and the last tile stand for the whole
    // widget here.
    tiles.SetRoom(roomOf(40, 7), 2000);
    QApplication::processEvents();
    EXPECT_TRUE(regions.painted.contains(tiles.TileRect(0)));
    EXPECT_TRUE(regions.painted.contains(tiles.TileRect(39)));
}

// A number being guessed is marked on its tile (the mark is drawn: the tile's pixels change).
TEST(RoomTilesTest, ATileMarksANumberBeingGuessed)
{
    RoomTiles tiles;
    tiles.resize(700, 200);
    room::Room r = roomOf(4);
    tiles.SetRoom(r, 1000);
    const QImage plain = tiles.grab().toImage();
    // The only difference between the two pictures. The typed count and state stay, so changed
    // pixels must come from the mark.
    r.seats[1].wrongPasswords = 6;
    tiles.SetRoom(r, 1000);
    const QImage marked = tiles.grab().toImage();
    saveScreenshot(tiles, "room_wrong_passwords.png");
    const QRect second = tiles.TileRect(1), first = tiles.TileRect(0);
    EXPECT_NE(plain.copy(second), marked.copy(second));
    EXPECT_EQ(plain.copy(first), marked.copy(first)) << "other tiles unchanged";
}

} // namespace

namespace {

// A school's 10-digit numbers (and 18-digit ones): every tile shows the whole number, and the
// name on a line of its own, so forty students that share a prefix can be told apart.
TEST(RoomTilesTest, TilesShowTheWholeNumberAndTheName)
{
    // Two digits are appended to each prefix: 8 + 2 gives ten digits, such as 2024030101 for the
    // first seat, and 16 + 2 gives eighteen.
    for (const QString& prefix : {QStringLiteral("20240301"), QStringLiteral("1101011990030712")}) {
        room::Room r;
        for (int i = 0; i < 40; ++i)
            r.seats.push_back({i + 1, prefix + QStringLiteral("%1").arg(i + 1, 2, 10, QChar(u'0')), QStringLiteral("学生%1").arg(i), {},
                               room::SeatState::Typing, 10, 0, 0});
        RoomTiles tiles;
        tiles.resize(1600, 800);
        tiles.SetRoom(r, 100);
        QFont small = tiles.font();
        small.setPixelSize(11);
        const QFontMetrics metrics(small);
        // Eliding returns the text unchanged when it fits, so equality means the number needs no
        // dots at 11 pixels in the tile's width less 8.
        for (const room::Seat& s : r.seats)
            EXPECT_EQ(metrics.elidedText(s.number, Qt::ElideRight, tiles.TileWidth() - 8), s.number) << s.number.toStdString();
        EXPECT_LE(tiles.TileWidth(), RoomTiles::kMaxTileWidth);
        saveScreenshot(tiles, prefix.size() > 10 ? "room_long_numbers.png" : "room_ten_digit_numbers.png");
    }
}

} // namespace
