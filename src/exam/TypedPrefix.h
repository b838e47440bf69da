#pragma once
#include <QString>
#include <chrono>
#include <optional>

namespace exam {

// Where typing stopped: the length of the article prefix that the typed text covers.
//
// The longest common subsequence of the typed text and the article's prefix of length P grows
// with P; it is found for every P at once, one article character at a time, with the
// bit-parallel LCS of Hyyrö ("Bit-parallel LCS-length computation revisited", 2004), in
// O(N·M/64). The prefix ends where that subsequence first reaches its greatest length, plus one
// article character for each typed character after the last one in the subsequence (typed in
// place of the article's next ones), never past the article's end.
//
// Empty when the deadline passes first.
std::optional<int> TypedPrefixLength(const QString& article, const QString& typed,
                                     std::chrono::steady_clock::time_point deadline);

} // namespace exam
