#pragma once
#include "app/RoomView.h"

#include <QHash>
#include <QStaticText>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

// The room view page: a tile per roster examinee, coloured and named by state, a header line
// of counts, and the order (by number or by computer name). Filled from outside.
class RoomTiles : public QWidget {
    Q_OBJECT
public:
    // A tile holds four lines: the name, the whole number, the state line, the live line. It is at least
    // kTileWidth wide, and as wide as the room's longest number needs (a school's 10-digit
    // numbers, 18-digit ones), up to kMaxTileWidth.
    static constexpr int kTileWidth = 88;
    static constexpr int kMaxTileWidth = 180;
    static constexpr int kTileHeight = 52;
    static constexpr int kGap = 4;

    explicit RoomTiles(QWidget* parent = nullptr);
    void SetRoom(room::Room room, int articleLength);
    const room::Room& Room() const { return m_room; }
    // The tile under a point of the widget, as an index into the seats, or -1.
    int SeatAt(const QPoint& p) const;
    QRect TileRect(int index) const;
    int TileWidth() const { return m_tileWidth; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void seatActivated(int rosterId);
    // The tile's menu (right click, or the menu key on the tile under the pointer).
    void seatMenuRequested(int rosterId, const QPoint& globalPos);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int columns() const;
    int m_tileWidth = kTileWidth;
    // Laying out Chinese text costs far more than drawing it: each tile's lines are laid out
    // once and kept while they stay the same.
    const QStaticText& line(QHash<QString, QStaticText>& cache, const QString& text, const QFont& font);

    room::Room m_room;
    int m_articleLength = 0;
    QHash<QString, QStaticText> m_firstLines;
    QHash<QString, QStaticText> m_numberLines;
    QHash<QString, QStaticText> m_secondLines;
    QHash<QString, QStaticText> m_liveLines;
};

class RoomPage : public QWidget {
    Q_OBJECT
public:
    explicit RoomPage(QWidget* parent = nullptr);

    QLabel* RoomHeader;
    QComboBox* RoomOrder;  // 按考生号排列, 按计算机名排列, 异常优先
    QComboBox* RoomFilter; // 全部状态, then one state each
    QPushButton* RoomMessageAll; // 全体消息: a message to every desk still typing
    QPushButton* RoomAuditLog;   // 操作记录
    QLabel* NoServer;
    RoomTiles* Tiles;

    room::Order Order() const;
    std::optional<room::SeatState> Filter() const;
    void ShowRoom(room::Room room, int articleLength);
    void ShowNoServer();
};
