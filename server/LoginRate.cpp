/*
 * Keeps a token bucket per examinee, refilled by elapsed time only when it is looked at, so no
 * timer runs.
 */
#include "LoginRate.h"

#include <algorithm>
#include <cmath>

namespace examserver {

void LoginRate::refill(Bucket& b, Clock::time_point now)
{
    // Fractions count: 15 seconds earn 2.5 tokens. A time before b.at earns nothing.
    const double earned = std::chrono::duration<double>(now - b.at) / kRefill;
    b.tokens = std::min<double>(kBurst, b.tokens + std::max(0.0, earned));
    b.at = now;
}

std::optional<int> LoginRate::Take(int examineeId, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_buckets.size() >= kMaxEntries && !m_buckets.contains(examineeId))
        for (auto it = m_buckets.begin(); it != m_buckets.end();) {
            refill(it->second, now);
            it = it->second.tokens >= kBurst ? m_buckets.erase(it) : std::next(it); // a full bucket is the same as none
        }
    auto [it, added] = m_buckets.try_emplace(examineeId, Bucket{kBurst, now});
    Bucket& b = it->second;
    refill(b, now);
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return std::nullopt;
    }
    // Time until one whole token, rounded up: 0.25 tokens leave 4.5 seconds, told as 5. A refusal
    // takes no token.
    const double seconds = (1 - b.tokens) * std::chrono::duration<double>(kRefill).count();
    return std::max(1, static_cast<int>(std::ceil(seconds)));
}

} // namespace examserver
