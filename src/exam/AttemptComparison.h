#pragma once
#include <QString>
#include <chrono>
#include <optional>

class TDiff;

namespace exam {

// The counts of one attempt, as the stored result keeps them and the review shows them.
struct AttemptCounts {
    int total = 0;      // 总字数: the article's characters
    int correct = 0;    // 正确字数
    int wrong = 0;      // 错误字数: typed in place of another character
    int extra = 0;      // 多打数
    int missing = 0;    // 少打数: left out before the end of what was typed
    int unfinished = 0; // 未完成字数: the article past where the typing stopped
    int reached = 0;    // the article's characters the comparison covers (the rest is untyped)
};

// Compares an article with a typed text (line breaks already removed) by the one counting rule:
// only the part of the article the typing reached (TypedPrefixLength) is compared, and within
// it the deletions after the last typed character are untyped too. The diff keeps the records
// of that comparison. Empty when the deadline passes first (the diff is then cancelled).
std::optional<AttemptCounts> CompareAttempt(TDiff& diff, const QString& article, const QString& typed,
                                            std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

} // namespace exam
