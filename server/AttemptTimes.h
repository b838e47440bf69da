#pragma once
#include <QDateTime>

namespace examserver {

struct AttemptTimes {
    QDateTime start;
    QDateTime end;
    int seconds = 0;
};

// The client's start and end, bounded by the server's own clock: the start not before the login,
// the end not after the receipt, each with kClockTolerance for clocks that differ. What falls
// outside is clamped, not refused; an end before the start is refused. The duration is the
// longer of the bounded one and the one the server measured (measuredSeconds).
AttemptTimes BoundedTimes(const QDateTime& start, const QDateTime& end, const QDateTime& login, const QDateTime& receipt,
                          qint64 measuredSeconds);

} // namespace examserver
