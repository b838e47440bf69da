#include "AttemptTimes.h"

#include "ExamService.h"

#include <QStringList>
#include <algorithm>

namespace examserver {

AttemptTimes BoundedTimes(const QDateTime& start, const QDateTime& end, const QDateTime& login, const QDateTime& receipt,
                          qint64 measuredSeconds, qint64 pausedSeconds)
{
    if (start.secsTo(end) < 0)
        throw ApiError(400, "结束时间早于开始时间");
    const qint64 tolerance = ExamService::kClockTolerance.count();
    AttemptTimes t{start, end, 0};
    if (t.start < login.addSecs(-tolerance) || t.start > receipt.addSecs(tolerance))
        t.start = std::clamp(t.start, login, receipt);
    if (t.end < t.start || t.end > receipt.addSecs(tolerance))
        t.end = std::clamp(t.end, t.start, std::max(t.start, receipt));
    // The duration is the server's to measure: a client's shorter one (a changed client, a
    // clock set back) would raise the speed; so would cutting a long one to the slot's limit
    // while every typed character counts. The tolerance above is for the times alone.
    t.seconds = static_cast<int>(std::max<qint64>(0, std::max(t.start.secsTo(t.end), measuredSeconds) - std::max<qint64>(0, pausedSeconds)));
    return t;
}

QString TimeAdjustments(double factor, int extraMinutes, long long addedMs, long long pausedMs)
{
    QStringList parts;
    if (factor > 0 && factor != 1.0)
        parts << QStringLiteral("时间×%1").arg(factor);
    if (extraMinutes > 0)
        parts << QStringLiteral("加时 %1 分钟").arg(extraMinutes);
    if (addedMs > 0)
        parts << QStringLiteral("延时 %1 分钟").arg(addedMs / 60000);
    if (pausedMs >= 1000)
        parts << QStringLiteral("暂停 %1 秒").arg(pausedMs / 1000);
    return parts.join(QStringLiteral("；"));
}

// An attempt id chosen by the client, kept with its result so that a resubmission (after a

} // namespace examserver
