#include "Scoring.h"

#include "TypedPrefix.h"
#include "diff/Diff.h"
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
    return QStringLiteral("标准公式%1").arg(index + 1);
}

QString ArticleForUnit(const QString& article, int unit)
{
    if (unit == 1)
        return ToFullWidth(article);
    if (unit == 2)
        return ToHalfWidth(article);
    return article;
}

std::optional<Score> ScoreAttempt(const QString& articleText, const QString& typedText, int seconds, int formula,
                                  int minimumCorrect, std::chrono::steady_clock::time_point deadline)
{
    QString article = articleText;
    QString typed = typedText;
    article.remove(QStringLiteral("\r\n"));
    typed.remove(QStringLiteral("\r\n"));
    Score s;
    s.total = static_cast<int>(article.size());
    s.seconds = seconds;
    // Only the part of the article the typing reached is compared: the rest is untyped even
    // when the last typed character equals the article's last one.
    const std::optional<int> reached = TypedPrefixLength(article, typed, deadline);
    if (!reached)
        return std::nullopt;
    s.unfinished = s.total - *reached;
    TDiff diff;
    diff.SetPump([&] {
        if (std::chrono::steady_clock::now() > deadline)
            diff.Cancel();
    });
    if (!diff.Execute(reinterpret_cast<const char16_t*>(article.utf16()), reinterpret_cast<const char16_t*>(typed.utf16()), *reached,
                      static_cast<int>(typed.size())) ||
        diff.Cancelled())
        return std::nullopt;
    const auto& records = diff.Records();
    // Within that part, deletions after the last record that consumed typed text are untyped too.
    int tail = 0;
    for (auto it = records.rbegin(); it != records.rend() && it->Kind == TChangeKind::ckDelete; ++it)
        ++tail;
    s.unfinished += tail;
    const TDiffStats stats = diff.DiffStats();
    s.correct = stats.matches;
    s.wrong = stats.modifies;
    s.extra = stats.adds;
    s.missing = stats.deletes - tail;
    const int typedCount = static_cast<int>(typed.size());
    const double accuracy = typedCount > 0 ? 100.0 * s.correct / typedCount : 0;
    const double speed = seconds > 0 ? s.correct * 60.0 / seconds : 0;
    s.accuracy = round2(accuracy);
    s.speed = round2(speed);
    const double completion = s.total > 0 ? 100.0 * s.correct / s.total : 0;
    const int errors = s.wrong + s.extra + s.missing;
    double score = 0;
    switch (std::clamp(formula, 0, kFormulaCount - 1)) {
    case 0: // share of the article typed correctly
        score = completion;
        break;
    case 1: // accuracy of what was typed
        score = accuracy;
        break;
    case 2: // 100 less one point per error and half a point per untyped character
        score = 100.0 - errors - 0.5 * s.unfinished;
        break;
    case 3: // accuracy weighted by completion
        score = accuracy * completion / 100.0;
        break;
    case 4: // correct speed, one point per character a minute
        score = speed;
        break;
    }
    score = std::clamp(score, 0.0, 100.0);
    s.score = s.correct < minimumCorrect ? 0 : round2(score);
    return s;
}

} // namespace examserver
