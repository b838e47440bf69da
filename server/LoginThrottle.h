#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace examserver {

// Slows down password guessing where it comes from: after kFreeFailures wrong passwords for one
// examinee number from one client address (kFreeAddressFailures for any numbers from one
// address) each further try from that address waits 1, 2, 4 … seconds after the last failure,
// at most kMaxDelay. The wait is asked before the password is checked, so it holds a correct
// password from the guessing address too; from any other address the number is never delayed:
// a desk guessing someone's number cannot lock the real examinee out. A correct login clears
// its number's count at that address (the examinee's own mistakes) and nowhere else: a desk
// guessing the number stays counted while its owner logs in elsewhere. Counts are forgotten
// kForget after their last failure. Failures per number, from all addresses, are only
// counted, for the room view to show and the attempt to keep: a correct login clears none of them.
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
    void Succeeded(const std::string& number, const std::string& address);
    // Wrong passwords per number within kForget, from every address (numbers without any left out).
    std::unordered_map<std::string, int> Failures(Clock::time_point now);
    int FailuresOf(const std::string& number, Clock::time_point now);
    // An invigilator's 解除锁定: the number's counts from every address are gone.
    void Clear(const std::string& number);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last;
    };
    static std::optional<int> waitFor(const Entry& e, int free, Clock::time_point now);
    void record(std::unordered_map<std::string, Entry>& map, const std::string& key, Clock::time_point now);

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_pairs;     // number and address
    std::unordered_map<std::string, Entry> m_addresses;
    std::unordered_map<std::string, Entry> m_numbers; // from every address; never cleared by a success
};

} // namespace examserver
