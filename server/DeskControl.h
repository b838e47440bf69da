#pragma once
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace examserver {

// What the invigilator has done to one examinee's attempt in the live slot, without locks or
// the database: the commands the page has yet to confirm, the pauses, the time added. Kept per
// examinee, not per login, so a change of desk takes it along.
struct DeskControl {
    using Clock = std::chrono::steady_clock;

    // A command for the page: kind "message" (text), "pause", "resume", "extend" (minutes),
    // "collect" (hand in now), "handled" (the raised hand is answered).
    struct Command {
        long long id = 0;
        std::string kind;
        nlohmann::json value; // text or minutes; null for the others
        long long auditId = 0; // its 操作记录 row
    };

    std::vector<Command> pending; // sent with every answer until the page confirms each
    long long nextId = 1;
    std::optional<Clock::time_point> pausedSince;
    long long pausedMs = 0;      // ended pauses
    long long extraMs = 0;       // 延时 given during the exam
    std::optional<Clock::time_point> handSince; // a raised hand not yet answered
    bool allowMove = false;      // the next desk change is not charged its wait, however long

    const Command& Queue(std::string kind, nlohmann::json value, long long auditId);
    // The commands the page confirmed (by id): taken off, their audit rows returned.
    std::vector<long long> Confirm(const std::vector<long long>& ids);

    bool Paused() const { return pausedSince.has_value(); }
    void Pause(Clock::time_point now);
    void Resume(Clock::time_point now);
    // All the time paused, the pause going on included.
    long long PausedMs(Clock::time_point now) const;
};

// The time an attempt may take: the slot's limit times the examinee's factor, plus the
// examinee's extra minutes and whatever the invigilator added.
long long AttemptLimitMs(int slotMinutes, double factor, int extraMinutes, long long addedMs);

// What the page is told of its time with every answer: limitMs, pausedMs, paused.
nlohmann::json TimingJson(long long limitMs, const DeskControl& desk, DeskControl::Clock::time_point now);

} // namespace examserver
