#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace examserver {

// Correct logins of one examinee, held to a rate: kBurst at once, then one more every kRefill.
// A desk reloading, a console restart or a change of desk logs in a handful of times; a script
// with a known password logging in thousands of times a second would otherwise keep the
// server writing the roster and building sessions for nothing.
class LoginRate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBurst = 10;
    static constexpr std::chrono::seconds kRefill{6};
    static constexpr size_t kMaxEntries = 100000;

    // Takes one login for the examinee; empty when it may go on, else the seconds to wait.
    std::optional<int> Take(int examineeId, Clock::time_point now);

private:
    struct Bucket {
        double tokens = kBurst;
        Clock::time_point at;
    };
    static void refill(Bucket& b, Clock::time_point now);

    std::mutex m_mutex;
    std::unordered_map<int, Bucket> m_buckets;
};

} // namespace examserver
