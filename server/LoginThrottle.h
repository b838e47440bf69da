#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace examserver {

// Slows down password guessing: after kFreeFailures wrong passwords for one examinee number
// (kFreeAddressFailures from one client address) each further attempt waits 1, 2, 4 … seconds
// after the last failure, at most kMaxDelay. A correct login clears its number's count; counts
// are forgotten kForget after their last failure. Correct logins never wait for anything.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeFailures = 5;
    static constexpr int kFreeAddressFailures = 20;
    static constexpr std::chrono::seconds kMaxDelay{300};
    static constexpr std::chrono::minutes kForget{15};
    static constexpr size_t kMaxEntries = 100000; // a flood of made-up numbers cannot grow it further

    // Seconds to wait before this number may be tried again from this address; empty: go on.
    std::optional<int> Wait(const std::string& number, const std::string& address, Clock::time_point now);
    void Failed(const std::string& number, const std::string& address, Clock::time_point now);
    void Succeeded(const std::string& number);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last;
    };
    static std::optional<int> waitFor(const Entry& e, int free, Clock::time_point now);
    void record(std::unordered_map<std::string, Entry>& map, const std::string& key, Clock::time_point now);

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_numbers;
    std::unordered_map<std::string, Entry> m_addresses;
};

} // namespace examserver
