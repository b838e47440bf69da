/*
 * Slows down password guessing by counting failures under three keys: number with address, address
 * alone, and number alone. Wait is asked before a password is tried and reads the first two;
 * Failed then adds to the counts, or Succeeded clears the pair. The count by number never delays
 * anyone, it is only reported. One mutex covers the three maps.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace examserver {

// The wait doubles with each failure from the free-th on, counted from the last one: 1 second at
// free failures, 8 at free + 3, up to kMaxDelay. The cap of 16 keeps the shift in range.
std::optional<int> LoginThrottle::waitFor(const Entry& e, int free, Clock::time_point now)
{
    if (e.failures < free || now - e.last > kForget)
        return std::nullopt;
    const int doublings = std::min(e.failures - free, 16);
    const auto delay = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings), kMaxDelay);
    const auto left = e.last + delay - now;
    if (left <= Clock::duration::zero())
        return std::nullopt;
    // Rounded up, so 0.2 seconds left is told as 1, not 0.
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

namespace {

std::string pairKey(const std::string& number, const std::string& address)
{
    return address + '\n' + number; // neither holds a line break
}

} // namespace

std::optional<int> LoginThrottle::Wait(const std::string& number, const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    std::optional<int> wait;
    if (const auto it = m_pairs.find(pairKey(number, address)); it != m_pairs.end())
        wait = waitFor(it->second, kFreeFailures, now);
    // The longer of the two waits holds. Without an address there is no count by address.
    if (const auto it = m_addresses.find(address); !address.empty() && it != m_addresses.end())
        if (const auto byAddress = waitFor(it->second, kFreeAddressFailures, now))
            wait = std::max(wait.value_or(0), *byAddress);
    return wait;
}

// The caller holds m_mutex. A full map first drops forgotten entries. A key last seen longer than
// kForget ago starts again at 1.
void LoginThrottle::record(std::unordered_map<std::string, Entry>& map, const std::string& key, Clock::time_point now)
{
    if (map.size() >= kMaxEntries)
        std::erase_if(map, [&](const auto& entry) { return now - entry.second.last > kForget; });
    if (map.size() >= kMaxEntries && !map.contains(key))
        map.erase(map.begin()); // still full: make room rather than grow
    Entry& e = map[key];
    if (now - e.last > kForget)
        e.failures = 0;
    ++e.failures;
    e.last = now;
}

void LoginThrottle::Failed(const std::string& number, const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    record(m_pairs, pairKey(number, address), now);
    record(m_numbers, number, now);
    if (!address.empty())
        record(m_addresses, address, now);
}

// Only the pair is cleared: one correct login does not wipe what its address has failed on other
// numbers.
void LoginThrottle::Succeeded(const std::string& number, const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_pairs.erase(pairKey(number, address));
}

void LoginThrottle::Clear(const std::string& number)
{
    std::lock_guard lock(m_mutex);
    // The line break in the suffix keeps number 12 from matching 112.
    const std::string suffix = '\n' + number;
    std::erase_if(m_pairs, [&](const auto& entry) { return entry.first.ends_with(suffix); });
    m_numbers.erase(number);
}

std::unordered_map<std::string, int> LoginThrottle::Failures(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    std::unordered_map<std::string, int> out;
    // Forgotten entries are skipped here, not erased; record does that when the map is full.
    for (const auto& [number, e] : m_numbers)
        if (now - e.last <= kForget)
            out[number] = e.failures;
    return out;
}

int LoginThrottle::FailuresOf(const std::string& number, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_numbers.find(number);
    return it != m_numbers.end() && now - it->second.last <= kForget ? it->second.failures : 0;
}

} // namespace examserver
