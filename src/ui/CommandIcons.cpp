/*
 * Draws the command icons as shapes at whatever size is asked for: a coloured rounded tile with a
 * white sign on it. CommandIcon wraps an engine that stores just the command; Qt calls its paint
 * or pixmap, and pixmap itself goes through paint. tileColour and drawSign each switch over
 * Command, so a new command needs a case in both, or it appears as a plain grey tile.
 */
#include "ui/CommandIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace ui {
namespace {

// Tile colours of the ribbon's own pictures: teal, orange, blue, green, red, purple.
QColor tileColour(Command c)
{
    switch (c) {
    case Command::Add: return QColor(0x2E, 0x9B, 0x4F);
    case Command::Edit: return QColor(0x2F, 0x6D, 0xB5);
    case Command::Delete: return QColor(0xC8, 0x3A, 0x32);
    case Command::Save: return QColor(0x2F, 0x6D, 0xB5);
    case Command::Refresh: return QColor(0x1E, 0x8C, 0x8A);
    case Command::Import: return QColor(0xE0, 0x7B, 0x24);
    case Command::Export: return QColor(0xE0, 0x7B, 0x24);
    case Command::Query: return QColor(0x7A, 0x4F, 0xA8);
    case Command::DeleteAll: return QColor(0x8E, 0x24, 0x1F);
    case Command::Chart: return QColor(0x2E, 0x7D, 0x6B);
    case Command::Sheet: return QColor(0x4E, 0x5B, 0x8F);
    case Command::Replay: return QColor(0xA8, 0x5A, 0x1E);
    // Not a command, so it falls through to grey. With no default label, a compiler that checks
    // enum switches can point out a command without a colour.
    case Command::Count: break;
    }
    return Qt::gray;
}

// The white sign on a tile of side 32 (the painter is scaled for other sizes).
void drawSign(QPainter& p, Command c)
{
    QPen pen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // d is the unit vector along the shaft and n is perpendicular to it; the head's strokes end 5
    // back from the tip and 5 to either side. Import's shaft from (16, 6) to (16, 19) gives d =
    // (0, 1), n = (-1, 0) and stroke ends (11, 14) and (21, 14). The two points must differ, or
    // the division is by zero.
    auto arrow = [&](QPointF from, QPointF to) {
        p.drawLine(from, to);
        const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
        const QPointF n(-d.y(), d.x());
        p.drawLine(to, to - 5 * d + 5 * n);
        p.drawLine(to, to - 5 * d - 5 * n);
    };
    auto tray = [&] { p.drawPolyline(QPolygonF{{8, 19}, {8, 24}, {24, 24}, {24, 19}}); };
    switch (c) {
    case Command::Add:
        p.drawLine(QPointF(16, 8), QPointF(16, 24));
        p.drawLine(QPointF(8, 16), QPointF(24, 16));
        break;
    case Command::Edit:
        p.drawLine(QPointF(10, 22), QPointF(21, 11));
        p.drawLine(QPointF(8, 24), QPointF(10, 22));
        p.drawLine(QPointF(19, 9), QPointF(23, 13));
        break;
    case Command::Delete:
        p.drawLine(QPointF(10, 10), QPointF(22, 22));
        p.drawLine(QPointF(22, 10), QPointF(10, 22));
        break;
    case Command::Save:
        p.drawRoundedRect(QRectF(8, 8, 16, 16), 1.5, 1.5);
        p.drawLine(QPointF(12, 8), QPointF(12, 13));
        p.drawLine(QPointF(12, 13), QPointF(20, 13));
        p.drawLine(QPointF(20, 13), QPointF(20, 8));
        break;
    case Command::Refresh: {
        // Three quarters of a ring from the top round to the right, ending in an upward head.
        QPainterPath ring;
        // Angles run counter-clockwise from three o'clock, so 90 is the top point (16, 9) and a
        // sweep of 270 ends at (23, 16). Without this move, arcTo would first draw a line from the
        // path's origin.
        ring.arcMoveTo(QRectF(9, 9, 14, 14), 90);
        ring.arcTo(QRectF(9, 9, 14, 14), 90, 270);
        p.drawPath(ring);
        const QPointF end = ring.currentPosition();
        p.drawLine(end, end + QPointF(-4.5, 4.5));
        p.drawLine(end, end + QPointF(4.5, 4.5));
        break;
    }
    case Command::Import:
        arrow(QPointF(16, 6), QPointF(16, 19));
        tray();
        break;
    case Command::Export:
        arrow(QPointF(16, 19), QPointF(16, 6));
        tray();
        break;
    case Command::Query:
        p.drawEllipse(QRectF(8, 8, 11, 11));
        p.drawLine(QPointF(18, 18), QPointF(24, 24));
        break;
    case Command::DeleteAll: // a list struck through
        for (const qreal y : {10.0, 16.0, 22.0})
            p.drawLine(QPointF(8, y), QPointF(24, y));
        p.drawLine(QPointF(7, 25), QPointF(25, 7));
        break;
    case Command::Chart: // bars on a base line
        p.drawLine(QPointF(7, 24), QPointF(25, 24));
        p.drawLine(QPointF(11, 21), QPointF(11, 15));
        p.drawLine(QPointF(16, 21), QPointF(16, 9));
        p.drawLine(QPointF(21, 21), QPointF(21, 12));
        break;
    case Command::Sheet: // a page with lines
        p.drawRoundedRect(QRectF(9, 6, 14, 20), 1.5, 1.5);
        for (const qreal y : {12.0, 16.0, 20.0})
            p.drawLine(QPointF(12.5, y), QPointF(19.5, y));
        break;
    case Command::Replay: // play, under a time line
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(12, 8), QPointF(22, 14), QPointF(12, 20)}));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(7, 25), QPointF(25, 25));
        break;
    case Command::Count:
        break;
    }
}

class CommandIconEngine : public QIconEngine {
public:
    explicit CommandIconEngine(Command c) : m_command(c) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The painter belongs to the caller, so its transform, pen, brush and hints are put back
        // at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Maps the 32 unit design onto the rectangle: at 16 by 16 the scale is 0.5 and the 3.2 pen
        // becomes 1.6 pixels wide. The axes scale separately, so a rectangle that is not square
        // stretches the sign.
        painter->scale(rect.width() / 32.0, rect.height() / 32.0);
        QColor tile = tileColour(m_command);
        if (mode == QIcon::Disabled)
            tile = QColor(0xB0, 0xB0, 0xB0);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tile);
        painter->drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        drawSign(*painter, m_command);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap has undefined contents; clearing it keeps the area outside the rounded
        // corners transparent.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new CommandIconEngine(m_command); }

private:
    Command m_command;
};

} // namespace

QIcon CommandIcon(Command command)
{
    // QIcon takes ownership of the engine, so it is not deleted here.
    return QIcon(new CommandIconEngine(command));
}

} // namespace ui
