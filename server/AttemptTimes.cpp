#include "AttemptTimes.h"

#include "ExamService.h"

#include <algorithm>

namespace examserver {

AttemptTimes BoundedTimes(const QDateTime& start, const QDateTime& end, const QDateTime& login, const QDateTime& receipt,
                          qint64 measuredSeconds)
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
    t.seconds = static_cast<int>(std::max(t.start.secsTo(t.end), measuredSeconds));
    return t;
}

// An attempt id chosen by the client, kept with its result so that a resubmission (after a

} // namespace examserver
