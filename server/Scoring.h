#pragma once
#include "exam/ExamText.h"

#include <QString>
#include <chrono>
#include <optional>

namespace examserver {

// How a typed text measures up against the article (both with CR LF pairs removed).
struct Score {
    int total = 0;      // 总字数: characters of the article
    int seconds = 0;    // 所用时间
    int unfinished = 0; // 未完成字数: the article's untyped tail
    int correct = 0;    // 正确字数
    int wrong = 0;      // 错误字数: typed in place of another character
    int extra = 0;      // 多打数
    int missing = 0;    // 少打数: left out before the end of what was typed
    double accuracy = 0; // 正确率, percent of the typed characters that are right
    double speed = 0;    // 正确速度, correct characters per minute
    double score = 0;    // 分数
};

inline constexpr int kFormulaCount = 5;
QString FormulaName(int index); // "标准公式1" ... "标准公式5"

// Compares with the diff engine and applies the formula (0..4) and the minimum-correct rule.
// The article's part past where the typing stopped (TypedPrefixLength) is untyped (未完成),
// never left out (少打). Empty when the deadline passes before the comparison is done.
std::optional<Score> ScoreAttempt(const QString& article, const QString& typed, int seconds, int formula, int minimumCorrect,
                                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

} // namespace examserver
