/*
 * Keeps the state of one desk: queued commands, time spent paused and the time limit that results.
 * The caller passes the time in, so nothing here reads a clock or takes a lock. Ended pauses add
 * up in pausedMs, while an open one is measured from pausedSince whenever it is asked for.
 */
#include "DeskControl.h"

#include <algorithm>
#include <cmath>

namespace examserver {

const DeskControl::Command& DeskControl::Queue(std::string kind, nlohmann::json value, long long auditId)
{
    pending.push_back({nextId++, std::move(kind), std::move(value), auditId});
    return pending.back();
}

std::vector<long long> DeskControl::Confirm(const std::vector<long long>& ids)
{
    std::vector<long long> audits;
    std::erase_if(pending, [&](const Command& c) {
        if (std::find(ids.begin(), ids.end(), c.id) == ids.end())
            return false;
        audits.push_back(c.auditId);
        return true;
    });
    return audits;
}

void DeskControl::Pause(Clock::time_point now)
{
    if (!pausedSince)
        pausedSince = now;
}

void DeskControl::Resume(Clock::time_point now)
{
    if (!pausedSince)
        return;
    pausedMs += std::chrono::duration_cast<std::chrono::milliseconds>(now - *pausedSince).count();
    pausedSince.reset();
}

long long DeskControl::PausedMs(Clock::time_point now) const
{
    // A now taken before the pause began counts as zero, not as negative time.
    const long long running = pausedSince ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *pausedSince).count() : 0;
    return pausedMs + std::max(0LL, running);
}

long long AttemptLimitMs(int slotMinutes, double factor, int extraMinutes, long long addedMs)
{
    // Ten minutes at factor 1.25 with 5 extra minutes and 120000 ms added give 750000 + 300000 +
    // 120000 = 1170000 ms.
    const double base = std::max(0, slotMinutes) * 60000.0 * (factor > 0 ? factor : 1.0);
    return std::llround(base) + std::max(0, extraMinutes) * 60000LL + std::max(0LL, addedMs);
}

nlohmann::json TimingJson(long long limitMs, const DeskControl& desk, DeskControl::Clock::time_point now)
{
    return {{"limitMs", limitMs}, {"pausedMs", desk.PausedMs(now)}, {"paused", desk.Paused()}};
}

} // namespace examserver
