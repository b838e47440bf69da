/*
 * Shows an exam room as a wrapping grid of coloured tiles under a bar with the counts, a filter,
 * an order and two buttons. ShowRoom writes the header and passes the finished room to the tiles,
 * which compare it with the one they hold and repaint as little as they can. The page does not
 * sort or filter the seats itself; Order and Filter only report what is chosen. Painting, hit
 * testing and partial updates share one mapping from seat index to rectangle, so they agree as
 * long as the tile width and seat list change together. Clicks on a tile leave as signals carrying
 * the roster id.
 */
#include "app/w_room.h"

#include <algorithm>

#include <QComboBox>
#include <QPushButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QScrollArea>
#include <QVBoxLayout>
#include <vector>

namespace {

// Okabe and Ito's palette, told apart with every common colour blindness; the state's word is
// written on every tile besides.
QColor tileColour(room::SeatState s)
{
    // There is no default label, so a compiler that checks enum switches can point out a state
    // added without a colour. Such a value would be drawn grey.
    switch (s) {
    case room::SeatState::Absent: return QColor(0xC8, 0xC8, 0xC8);
    case room::SeatState::LoggedIn: return QColor(0x56, 0xB4, 0xE9);
    case room::SeatState::Typing: return QColor(0x00, 0x9E, 0x73);
    case room::SeatState::Submitted: return QColor(0x00, 0x72, 0xB2);
    case room::SeatState::LoggedOut: return QColor(0xE8, 0xE8, 0xE8);
    case room::SeatState::Missing: return QColor(0xD5, 0x5E, 0x00);
    }
    return Qt::gray;
}

// The order of the filter box's entries after the first. The constructor fills the box from this
// array and Filter indexes it, so reordering here is enough; a state left out cannot be filtered
// for.
constexpr room::SeatState kFilterStates[] = {room::SeatState::Missing, room::SeatState::Typing, room::SeatState::LoggedIn,
                                              room::SeatState::Absent, room::SeatState::Submitted, room::SeatState::LoggedOut};

// The tiles whose fill needs white text. Keep it in step with tileColour, or the text becomes hard
// to read.
bool darkTile(room::SeatState s)
{
    return s == room::SeatState::Typing || s == room::SeatState::Submitted || s == room::SeatState::Missing;
}

} // namespace

RoomTiles::RoomTiles(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RoomTiles"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The scroll area asks for heightForWidth only if the policy announces it. Without this the
    // height would not follow the number of rows when the window's width changes.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RoomTiles::SetRoom(room::Room room, int articleLength)
{
    // Only the tiles whose text or colour changed are repainted: between two refreshes most
    // seats stay as they were, and painting every tile in view costs more than all the rest of
    // a refresh. The same seats in the same places (by roster id) show the same when equal.
    const bool samePlaces = articleLength == m_articleLength && room.seats.size() == m_room.seats.size()
                            && std::equal(room.seats.begin(), room.seats.end(), m_room.seats.begin(),
                                          [](const room::Seat& a, const room::Seat& b) { return a.rosterId == b.rosterId; });
    // New seats, a new order or another article length need the full path. The article length
    // counts because every tile's second line is made from it.
    if (!samePlaces) {
        m_room = std::move(room);
        m_articleLength = articleLength;
        QFont small = font();
        small.setPixelSize(11);
        const QFontMetrics metrics(small);
        int widest = 0;
        for (const room::Seat& seat : m_room.seats)
            widest = std::max(widest, metrics.horizontalAdvance(seat.number));
        // Only the numbers decide the width, with 10 pixels to spare and within the two limits.
        // Names are not measured; line shortens them instead.
        m_tileWidth = std::clamp(widest + 10, static_cast<int>(kTileWidth), static_cast<int>(kMaxTileWidth));
        m_firstLines.clear(); // laid out for another width
        m_numberLines.clear();
        m_secondLines.clear();
        m_liveLines.clear();
        // The tile width or seat count may have changed, and with it the height needed, so the
        // layout must ask again.
        updateGeometry();
        update();
        return;
    }
    // The old seats must still be in m_room for this comparison, so the move comes after the loop.
    // update only schedules painting, which then finds the new seats.
    for (size_t i = 0; i < room.seats.size(); ++i)
        if (!(room.seats[i] == m_room.seats[i]))
            update(TileRect(static_cast<int>(i)).adjusted(-kGap / 2, -kGap / 2, kGap / 2, kGap / 2)); // the missing tile's
                                                                                                     // border reaches into the gap
    m_room = std::move(room);
}

int RoomTiles::columns() const
{
    // One gap is taken off for the left edge, then each tile counts with the gap after it: with a
    // gap of 4 and tiles 100 wide, 1000 pixels give 996 / 104 = 9 columns. At least 1, since
    // TileRect divides by the result.
    return std::max(1, (width() - kGap) / (m_tileWidth + kGap));
}

// Fills row by row: with 9 columns, index 20 lands in column 2 of row 2, both counted from 0.
QRect RoomTiles::TileRect(int index) const
{
    const int c = columns();
    return QRect(kGap + (index % c) * (m_tileWidth + kGap), kGap + (index / c) * (kTileHeight + kGap), m_tileWidth, kTileHeight);
}

// A point in a gap or past the last tile belongs to no seat and gives -1.
int RoomTiles::SeatAt(const QPoint& p) const
{
    for (int i = 0; i < static_cast<int>(m_room.seats.size()); ++i)
        if (TileRect(i).contains(p))
            return i;
    return -1;
}

QSize RoomTiles::sizeHint() const
{
    // Exactly wide enough for 17 columns by the formula in columns.
    return QSize(17 * (m_tileWidth + kGap) + kGap, heightForWidth(17 * (m_tileWidth + kGap) + kGap));
}

int RoomTiles::heightForWidth(int width) const
{
    // The same formula as columns, but for the width proposed, which need not be the current one.
    // The rows are rounded up: 20 seats in 9 columns give (20 + 8) / 9 = 3. With no seats, one gap
    // of height remains.
    const int c = std::max(1, (width - kGap) / (m_tileWidth + kGap));
    const int rows = (static_cast<int>(m_room.seats.size()) + c - 1) / c;
    return kGap + rows * (kTileHeight + kGap);
}

// Returns the laid-out text, shortened to the tile less 4 pixels each side. The key is the text
// alone, so each cache must be used with one font only and emptied when the tile width changes.
// Draw the result before the next call on the same cache, which may clear or rehash it.
const QStaticText& RoomTiles::line(QHash<QString, QStaticText>& cache, const QString& text, const QFont& font)
{
    if (const auto it = cache.constFind(text); it != cache.constEnd())
        return *it;
    if (cache.size() > 8192) // states and names of long-gone rooms
        cache.clear();
    QStaticText laid(QFontMetrics(font).elidedText(text, Qt::ElideRight, m_tileWidth - 8));
    // Without this a name that looks like markup would be rendered as rich text.
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), font);
    return *cache.insert(text, laid);
}

void RoomTiles::paintEvent(QPaintEvent* event)
{
    // Square tiles without antialiasing, text layouts kept, and each font set once for all
    // tiles: 44 → about 9 ms per refresh of 500 seats.
    QPainter p(this);
    QFont small = font();
    small.setPixelSize(11);
    QFont bold = small;
    bold.setBold(true);
    std::vector<int> shown;
    // The event's rectangle encloses all the areas to repaint, so two changed tiles far apart also
    // bring in tiles between them.
    for (int i = 0; i < static_cast<int>(m_room.seats.size()); ++i)
        if (TileRect(i).intersects(event->rect()))
            shown.push_back(i);
    for (int i : shown) {
        const room::SeatState state = m_room.seats[static_cast<size_t>(i)].state;
        p.setPen(state == room::SeatState::Missing ? QPen(Qt::black, 2) : QPen(QColor(0x80, 0x80, 0x80), 1));
        p.setBrush(tileColour(state));
        // An outline drawn with a one-pixel pen covers one pixel more than its rectangle's size,
        // hence the -1.
        p.drawRect(TileRect(i).adjusted(0, 0, -1, -1));
    }
    // The name first, where the eye looks for a student; the whole number under it.
    p.setFont(bold);
    for (int i : shown) {
        const room::Seat& s = m_room.seats[static_cast<size_t>(i)];
        const QRect r = TileRect(i);
        p.setPen(darkTile(s.state) ? Qt::white : Qt::black);
        p.drawStaticText(r.left() + 4, r.top() + 1, line(m_firstLines, s.name, bold));
    }
    p.setFont(small);
    for (int i : shown) {
        const room::Seat& s = m_room.seats[static_cast<size_t>(i)];
        const QRect r = TileRect(i);
        p.setPen(darkTile(s.state) ? Qt::white : Qt::black);
        // The lines are 12 pixels apart for an 11-pixel font.
        p.drawStaticText(r.left() + 4, r.top() + 13, line(m_numberLines, s.number, small));
        p.drawStaticText(r.left() + 4, r.top() + 25, line(m_secondLines, room::SecondLine(s, m_articleLength), small));
        p.drawStaticText(r.left() + 4, r.top() + 37, line(m_liveLines, room::LiveLine(s), small));
    }
    // Work not saved for a while: a bar down the tile's right edge (the live line says it in words).
    p.setPen(Qt::NoPen);
    for (int i : shown) {
        const room::SaveAge age = room::SaveAgeOf(m_room.seats[static_cast<size_t>(i)]);
        if (age != room::SaveAge::Late && age != room::SaveAge::Stale)
            continue;
        const QRect r = TileRect(i);
        p.setBrush(age == room::SaveAge::Stale ? QColor(0xC6, 0x28, 0x28) : QColor(0xF0, 0xB0, 0x00));
        // On a tile spanning x 0 to 99 the bar fills 94 to 98 and leaves the one-pixel border at
        // 99 visible.
        p.drawRect(r.right() - 5, r.top() + 1, 5, r.height() - 2);
    }
}

bool RoomTiles::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The whole of what a tile may have to cut short.
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const int i = SeatAt(help->pos()); i >= 0) {
        const room::Seat& s = m_room.seats[static_cast<size_t>(i)];
        QToolTip::showText(help->globalPos(), s.number + u' ' + s.name + u'\n' + room::SecondLine(s, m_articleLength) + u'\n' + room::LiveLine(s), this);
    } else {
        // Over a gap the last seat's tip would otherwise linger.
        QToolTip::hideText();
    }
    return true;
}

void RoomTiles::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The roster id is sent rather than the index, because an index means another seat once the
    // order or filter changes.
    if (const int i = SeatAt(event->position().toPoint()); i >= 0)
        emit seatActivated(m_room.seats[static_cast<size_t>(i)].rosterId);
}

void RoomTiles::contextMenuEvent(QContextMenuEvent* event)
{
    if (const int i = SeatAt(event->pos()); i >= 0)
        emit seatMenuRequested(m_room.seats[static_cast<size_t>(i)].rosterId, event->globalPos());
}

RoomPage::RoomPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RoomPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    auto* top = new QHBoxLayout;
    RoomHeader = new QLabel(this);
    RoomHeader->setObjectName(QStringLiteral("RoomHeader"));
    RoomOrder = new QComboBox(this);
    RoomOrder->setObjectName(QStringLiteral("RoomOrder"));
    // Order switches on these positions, so the entries and its cases must change together.
    RoomOrder->addItems({QStringLiteral("按考生号排列"), QStringLiteral("按计算机名排列"), QStringLiteral("异常优先")});
    RoomFilter = new QComboBox(this);
    RoomFilter->setObjectName(QStringLiteral("RoomFilter"));
    // This entry takes index 0 and shifts the states by one, which Filter undoes.
    RoomFilter->addItem(QStringLiteral("全部状态"));
    for (const room::SeatState state : kFilterStates)
        RoomFilter->addItem(room::StateWord(state));
    RoomMessageAll = new QPushButton(QStringLiteral("全体消息…"), this);
    RoomMessageAll->setObjectName(QStringLiteral("RoomMessageAll"));
    RoomAuditLog = new QPushButton(QStringLiteral("操作记录"), this);
    RoomAuditLog->setObjectName(QStringLiteral("RoomAuditLog"));
    top->addWidget(RoomHeader, 1);
    top->addWidget(RoomFilter);
    top->addWidget(RoomOrder);
    top->addWidget(RoomMessageAll);
    top->addWidget(RoomAuditLog);
    layout->addLayout(top);
    NoServer = new QLabel(QStringLiteral("没有运行的考试服务器：考场视图无从显示。"), this);
    NoServer->setObjectName(QStringLiteral("NoServer"));
    NoServer->setAlignment(Qt::AlignCenter);
    NoServer->hide();
    layout->addWidget(NoServer);
    auto* scroll = new QScrollArea(this); // only beyond about 230 seats on a 1600 × 900 screen
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the tiles take the viewport's width, so the columns follow the window and only the
    // height scrolls.
    scroll->setWidgetResizable(true);
    Tiles = new RoomTiles;
    scroll->setWidget(Tiles);
    layout->addWidget(scroll, 1);
}

room::Order RoomPage::Order() const
{
    switch (RoomOrder->currentIndex()) {
    case 1: return room::Order::ByComputer;
    case 2: return room::Order::Incidents;
    default: return room::Order::ByNumber;
    }
}

std::optional<room::SeatState> RoomPage::Filter() const
{
    // Index 2 becomes 1, which is Typing. Index 0, or -1 for no selection, falls below zero and
    // means no filter.
    const int i = RoomFilter->currentIndex() - 1;
    if (i < 0 || i >= static_cast<int>(std::size(kFilterStates)))
        return std::nullopt;
    return kFilterStates[i];
}

void RoomPage::ShowRoom(room::Room room, int articleLength)
{
    NoServer->hide();
    const QString refused = room::RefusedLine(room.refused);
    RoomHeader->setText(room::CountsLine(room.counts) + (refused.isEmpty() ? QString() : QStringLiteral("　") + refused));
    // Must come last: the header above still reads the counts and refusals from the room moved
    // away here.
    Tiles->SetRoom(std::move(room), articleLength);
}

void RoomPage::ShowNoServer()
{
    NoServer->show();
    RoomHeader->clear();
    // The empty room removes the old tiles, so no tip, double click or menu can refer to a seat of
    // the stopped server.
    Tiles->SetRoom({}, 0);
}
