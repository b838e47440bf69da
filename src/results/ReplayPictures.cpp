/*
 * Draws a journal's timeline bar and its speed curve into a rectangle of whatever painter the
 * caller supplies, so a window and an image can share them. PaintTimeline takes its marks from the
 * journal, while PaintSpeed gets speeds already worked out. Both can show a moment in milliseconds
 * as an upright line, and a negative position leaves it out.
 */
#include "results/ReplayPictures.h"

#include <QPainter>

#include <algorithm>

namespace replay {

void PaintTimeline(QPainter& p, const QRect& area, const Journal& journal, qint64 position)
{
    std::vector<Mark> marks = journal.Marks();
    // Pauses under the rest: time away within a pause still shows.
    std::stable_partition(marks.begin(), marks.end(), [](const Mark& m) { return m.kind == Mark::Kind::Pause; });
    // At least 1, because x() divides by it and an empty journal lasts 0.
    const qint64 duration = std::max<qint64>(1, journal.Duration());
    const QRect bar = area.adjusted(0, 4, -1, -4);
    p.fillRect(bar, QColor(0xe8, 0xec, 0xf1));
    // Maps a time to a column: with a bar 1199 wide starting at 0, half the duration gives 599.
    // The end gives 1199, the column kept free by the -1 above.
    const auto x = [&](qint64 t) { return bar.left() + static_cast<int>(bar.width() * static_cast<double>(t) / duration); };
    for (const Mark& m : marks) {
        QColor c;
        switch (m.kind) {
        case Mark::Kind::Pause: c = QColor(0xa0, 0xa8, 0xb2); break;
        case Mark::Kind::Leave: c = QColor(0xe6, 0x9f, 0x00); break;
        case Mark::Kind::Resume: c = QColor(0x00, 0x72, 0xb2); break;
        case Mark::Kind::HandIn: c = Qt::black; break;
        }
        // A rectangle built from two points includes both, so even a mark without length is 3
        // pixels wide.
        p.fillRect(QRect(QPoint(x(m.from), bar.top()), QPoint(std::max(x(m.to), x(m.from) + 2), bar.bottom())), c);
    }
    if (position >= 0)
        p.fillRect(QRect(x(position) - 1, area.top(), 3, area.height()), QColor(0xd5, 0x5e, 0x00));
}

void PaintSpeed(QPainter& p, const QRect& whole, const QVector<double>& speeds, qint64 position)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(whole, Qt::white);
    // The scale ends 10% above the fastest value but never below 60: a peak of 100 gives 110, a
    // peak of 50 gives 60. It is therefore never zero when dividing below.
    const double top = std::max(60.0, speeds.isEmpty() ? 0.0 : *std::max_element(speeds.begin(), speeds.end()) * 1.1);
    const QRectF area = QRectF(whole).adjusted(36, 6, -6, -16);
    p.setPen(QColor(0x50, 0x60, 0x6f));
    p.drawText(QRectF(whole.left(), area.top() - 6, 34, 14), Qt::AlignRight, QString::number(static_cast<int>(top)));
    p.drawText(QRectF(whole.left(), area.bottom() - 8, 34, 14), Qt::AlignRight, QStringLiteral("0"));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    // One value makes no line, and the spacing divides by size - 1.
    if (speeds.size() > 1) {
        QPolygonF line;
        for (int i = 0; i < speeds.size(); ++i)
            line << QPointF(area.left() + area.width() * i / (speeds.size() - 1), area.bottom() - area.height() * speeds[i] / top);
        p.setPen(QPen(QColor(0x00, 0x72, 0xb2), 1.5));
        p.drawPolyline(line);
        // With 11 speeds, position 5000 gives (5 - 1) / 10 = 0.4, the place of speed 4. This holds
        // for speeds one second apart; the clamp keeps the first second at the left edge.
        if (position >= 0) {
            // Speed i stands for the second ending at i + 1.
            const double at = area.left() + area.width() * std::clamp((position / 1000.0 - 1) / (speeds.size() - 1), 0.0, 1.0);
            p.setPen(QColor(0xd5, 0x5e, 0x00));
            p.drawLine(QPointF(at, area.top()), QPointF(at, area.bottom()));
        }
    }
    p.restore();
}

} // namespace replay
