/*
 * Turns a typed text into counts, percentages and one grade. The comparison supplies the counts,
 * accuracy, speed and completion are derived from them, and the chosen formula combines these into
 * a score held between 0 and 100.
 */
#include "Scoring.h"

#include "exam/AttemptComparison.h"
#include "diff/Diff.h"
#include "exam/ExamText.h"
#include "util/Common.h"

#include <algorithm>
#include <cmath>

namespace examserver {
namespace {

double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

QString FormulaName(int index)
{
    // Indexes start at 0, names at 1.
    return QStringLiteral("标准公式%1").arg(index + 1);
}

std::optional<Score> ScoreAttempt(const QString& articleText, const QString& typedText, int seconds, int formula,
                                  int minimumCorrect, std::chrono::steady_clock::time_point deadline)
{
    const QString article = exam::WithoutLineBreaks(articleText);
    const QString typed = exam::WithoutLineBreaks(typedText);
    TDiff diff;
    const std::optional<exam::AttemptCounts> c = exam::CompareAttempt(diff, article, typed, deadline);
    // Out of time: no partial score is given.
    if (!c)
        return std::nullopt;
    Score s;
    s.total = c->total;
    s.seconds = seconds;
    s.unfinished = c->unfinished;
    s.correct = c->correct;
    s.wrong = c->wrong;
    s.extra = c->extra;
    s.missing = c->missing;
    const int typedCount = static_cast<int>(typed.size());
    // With 270 of 300 typed characters correct in 120 seconds, accuracy is 90 and speed 135. The
    // formulas use these unrounded values.
    const double accuracy = typedCount > 0 ? 100.0 * s.correct / typedCount : 0;
    const double speed = seconds > 0 ? s.correct * 60.0 / seconds : 0;
    s.accuracy = round2(accuracy);
    s.speed = round2(speed);
    const double completion = s.total > 0 ? 100.0 * s.correct / s.total : 0;
    const int errors = s.wrong + s.extra + s.missing;
    double score = 0;
    // An index out of range takes the nearest formula: -1 becomes 0, 9 becomes 4.
    switch (std::clamp(formula, 0, kFormulaCount - 1)) {
    case 0: // share of the article typed correctly
        score = completion;
        break;
    case 1: // accuracy of what was typed
        score = accuracy;
        break;
    case 2: // 100 less one point per error and half a point per untyped character
        // 4 errors and 30 untyped characters give 100 - 4 - 15 = 81.
        score = 100.0 - errors - 0.5 * s.unfinished;
        break;
    case 3: // accuracy weighted by completion
        score = accuracy * completion / 100.0;
        break;
    case 4: // correct speed, one point per character a minute
        score = speed;
        break;
    }
    // Formula 2 can fall below 0 and formula 4 rise above 100.
    score = std::clamp(score, 0.0, 100.0);
    // Reaching the minimum exactly is enough. Below it only the score becomes 0; the other figures
    // stay.
    s.score = s.correct < minimumCorrect ? 0 : round2(score);
    return s;
}

} // namespace examserver
