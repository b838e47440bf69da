#include "exam/AttemptComparison.h"

#include "diff/Diff.h"
#include "exam/TypedPrefix.h"

namespace exam {

std::optional<AttemptCounts> CompareAttempt(TDiff& diff, const QString& article, const QString& typed,
                                            std::chrono::steady_clock::time_point deadline)
{
    AttemptCounts c;
    c.total = static_cast<int>(article.size());
    // Only the part of the article the typing reached is compared: the rest is untyped even
    // when the last typed character equals the article's last one.
    const std::optional<int> reached = TypedPrefixLength(article, typed, deadline);
    if (!reached)
        return std::nullopt;
    c.reached = *reached;
    c.unfinished = c.total - *reached;
    const bool timed = deadline != std::chrono::steady_clock::time_point::max();
    if (timed)
        diff.SetPump([&] {
            if (std::chrono::steady_clock::now() > deadline)
                diff.Cancel();
        });
    const bool done = diff.Execute(reinterpret_cast<const char16_t*>(article.utf16()), reinterpret_cast<const char16_t*>(typed.utf16()),
                                   *reached, static_cast<int>(typed.size())) &&
                      !diff.Cancelled();
    if (timed)
        diff.SetPump({});
    if (!done)
        return std::nullopt;
    const auto& records = diff.Records();
    // Within that part, deletions after the last record that consumed typed text are untyped too.
    int tail = 0;
    for (auto it = records.rbegin(); it != records.rend() && it->Kind == TChangeKind::ckDelete; ++it)
        ++tail;
    c.unfinished += tail;
    const TDiffStats stats = diff.DiffStats();
    c.correct = stats.matches;
    c.wrong = stats.modifies;
    c.extra = stats.adds;
    c.missing = stats.deletes - tail;
    return c;
}

} // namespace exam
