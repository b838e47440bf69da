#pragma once
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// The attempt journal, without the service: what the typing page's batches of events replay to,
// and whether a handed-in text is that (server/PROTOCOL.md, The attempt journal).
namespace examserver::journal {

inline constexpr int kMaxBatchEvents = 2000;     // events in one batch
inline constexpr size_t kMaxBatchBytes = 262144; // one batch as JSON
inline constexpr int kMaxSeq = 1000000;

// One event of a batch, as far as the server reads it (a field of the wrong type reads as absent).
struct Event {
    long long t = 0;
    std::string kind; // "c", "start", "leave", …
    long long at = 0, removed = 0;
    QString inserted;
    std::string via;
    bool trusted = true;
};

// The batches' events in order, read once for the replay, the check and the hints. Broken:
// a batch that is no array, or a change without integer p and d and text s.
struct Events {
    std::vector<Event> list;
    size_t batches = 0;
    bool broken = false;
};
Events Parse(const std::vector<std::string>& batches);

// The typing area's text the changes make, in order; empty when the journal is broken or a
// change does not fit the text it is applied to (a forged journal).
std::optional<QString> Replay(const Events& events);
inline std::optional<QString> Replay(const std::vector<std::string>& batches) { return Replay(Parse(batches)); }

// What a result's 日志核对 says: "一致" the text is the journal's replay, "不一致" it is not,
// "不全" the server lacks batches the page says it sent (up to lastSeq).
QString Verdict(const Events& events, int lastSeq, const QString& typedText);

} // namespace examserver::journal
