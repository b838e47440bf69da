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
// longer of the bounded one and the one the server measured (measuredSeconds), less the time
// the invigilator paused the attempt (both clocks ran on through it).
AttemptTimes BoundedTimes(const QDateTime& start, const QDateTime& end, const QDateTime& login, const QDateTime& receipt,
                          qint64 measuredSeconds, qint64 pausedSeconds = 0);

// What 联网考试.时间调整 says of an attempt's time: "时间×1.25；加时 10 分钟；延时 5 分钟；暂停 150 秒",
// the parts there were; empty when none.
QString TimeAdjustments(double factor, int extraMinutes, long long addedMs, long long pausedMs);

} // namespace examserver
