#pragma once
#include "results/AttemptReplay.h"

#include <QRect>

class QPainter;

// The replay's two pictures, drawn the same in the replay window and in the evidence pack.
namespace replay {

// The attempt's time as a bar: pauses grey, time away amber, desk changes blue, the hand-in
// black; where position stands (>= 0) a red line.
void PaintTimeline(QPainter& p, const QRect& area, const Journal& journal, qint64 position = -1);
// Characters a minute over the last ten seconds, second by second, with its scale.
void PaintSpeed(QPainter& p, const QRect& area, const QVector<double>& speeds, qint64 position = -1);

} // namespace replay
