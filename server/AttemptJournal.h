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

// The typing area's text the changes of the batches make, in order; empty when a change does
// not fit the text it is applied to (a forged or broken journal).
std::optional<QString> Replay(const std::vector<std::string>& batches);

// What a result's 日志核对 says: "一致" the text is the journal's replay, "不一致" it is not,
// "不全" the server lacks batches the page says it sent (up to lastSeq).
QString Verdict(const std::vector<std::string>& batches, int lastSeq, const QString& typedText);

} // namespace examserver::journal
