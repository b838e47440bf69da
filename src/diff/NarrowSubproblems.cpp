// Step narrowSubproblems. Saves: a sub-problem with few differences, or with few besides a
// difference in length (a text typed halfway), reaches only a few diagonals per step; this plain
// loop over them, on the stack or in the diagonal buffers, costs less per step than starting the
// kernels' search over the whole arrays. Records unchanged: it is the same forward and backward
// search, the same passes in the same order with the same tie rule, over the diagonals it can
// reach; when it finds no meeting by the bound's step the general search runs instead.
#include "diff/DiffRun.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace diff;

// Whether SplitSmall takes a sub-problem of distance E whose lengths differ by minimum: few
// differences (its arrays on the stack), or few besides the difference in length (its arrays in
// the diagonal buffers, where they fit). Either way each step covers few diagonals, for which this
// plain loop costs less per step than the general search.
template <typename T>
bool DiffRun<T>::FitsSplitSmall(int E, int minimum) const
{
    if (E <= kSmallDistance)
        return true;
    const int reach = minimum + (E + 1) / 2 + 2;
    return (E - minimum) / 2 <= kNarrow && 2 * reach + 1 <= fDiag.capacity();
}

// A sub-problem with few differences, or few besides the difference in length (FitsSplitSmall):
// the same search as SearchGiven and SearchBoth, over the few diagonals it can reach, on the stack
// or in the diagonal buffers. Takes the values kept for it from a corner when there are
// some (the distance being known) and runs only the other direction, else runs both up to the
// bound's step; keeps its values for the sub-problems below as the others do. False when no
// meeting turned up (the bound was too low) or when cancelled.
template <typename T>
bool DiffRun<T>::SplitSmall(int offset1, int offset2, int n, int m, int bound, Searches& searches, Split& split)
{
    using Given = diff::Plan::Given;
    const T* const a = s1 + offset1;
    const T* const b = s2 + offset2;
    const int delta = n - m;
    const bool deltaOdd = (delta & 1) != 0;
    const int U = (bound + 1) / 2;
    // Both searches stay within U + 1 diagonals of their corners' diagonals, 0 and delta.
    const int reach = std::abs(delta) + U + 2;
    std::int32_t forwardValues[2 * kSmallReach + 1];
    std::int32_t backwardValues[2 * kSmallReach + 1];
    const bool onStack = reach <= kSmallReach;
    std::int32_t* const f = onStack ? forwardValues + kSmallReach : fDiag.scratch() + reach;
    std::int32_t* const r = onStack ? backwardValues + kSmallReach : bDiag.scratch() + reach;
    // Each start as InitDiagonals leaves it, and the kept values (if any) over it.
    auto startForward = [&] {
        std::fill(f - reach, f + reach + 1, kForwardUnreached);
        f[0] = -1;
    };
    auto startBackward = [&] {
        std::fill(r - reach, r + reach + 1, kBackwardUnreached);
        r[delta] = n - 1;
    };
    startForward();
    startBackward();
    Given given = Given::None;
    auto none = [](int, int) {};
    // Kept values handed over before a refusal are undone; an array nothing was written to is not
    // filled again (four fills became two where no values are kept, as at the top: each is
    // 2 * reach + 1 entries, 6 KB for 1,000 characters typed halfway).
    bool written = false;
    if (steps.reuseSearches && VisitGiven(offset1, offset2, n, m, bound, searches.fromStart, true, none,
                                          [&](int k, std::int32_t x) { f[k] = x, written = true; })) {
        given = Given::Forward;
    } else {
        if (std::exchange(written, false))
            startForward();
        if (steps.reuseSearches && VisitGiven(offset1, offset2, n, m, bound, searches.fromEnd, false, none,
                                              [&](int k, std::int32_t x) { r[k] = x, written = true; }))
            given = Given::Backward;
        else if (written)
            startBackward();
    }
    diff::Recorder forwardKept(searches.forward, kept), backwardKept(searches.backward, kept);
    std::int32_t taken[kSmallReach + 1];
    auto keep = [&](diff::Recorder& recorder, const std::int32_t* values, int D, int kHi, int kLo) {
        if (D != recorder.next())
            return;
        int count = 0;
        for (int k = kHi - (kHi - kLo) / 2 * 2; k <= kHi; k += 2) // kLo bounds the pass, of kHi's parity
            taken[count++] = values[k];
        recorder.take(D, kHi, taken, count);
    };
    diff::Meeting meeting;
    bool met = false;
    for (int D = 1; D <= U && !met; ++D) {
        if (D % 200 == 0 && !keepGoing())
            return false;
        const diff::StepRanges s = diff::stepRanges(n, m, U, D);
        const bool checkNow = given == Given::None || D == U;
        for (int k = s.kForward; k >= s.kMinForward; k -= 2) {
            int x = f[k];
            if (given != Given::Forward) {
                x = f[k + 1] > f[k - 1] ? f[k + 1] : f[k - 1] + 1;
                const int limit = std::min(n - 1 - x, m - 1 - (x - k));
                if (limit > 0 && a[x + 1] == b[x - k + 1])
                    x += matchForwardLong(a + x + 1, b + x - k + 1, limit);
                f[k] = x;
            } else if (!checkNow || !deltaOdd) {
                break; // given: only looked at where the meeting is
            }
            if (checkNow && deltaOdd && x >= r[k]) {
                meeting = {D, true, {k, x}};
                met = true;
                break;
            }
        }
        if (met)
            break;
        if (given != Given::Forward && s.kForward >= s.kMinForward)
            keep(forwardKept, f, D, s.kForward, s.kMinForward);
        if (given != Given::None && checkNow && deltaOdd)
            return false; // an odd distance meets in the forward pass
        for (int k = s.kBackward; k >= s.kMinBackward; k -= 2) {
            int x = r[k];
            if (given != Given::Backward) {
                x = r[k + 1] > r[k - 1] ? r[k - 1] : r[k + 1] - 1;
                const int limit = std::min(x, x - k) + 1;
                if (limit > 0 && a[x] == b[x - k])
                    x -= matchBackwardLong(a + x, b + x - k, limit);
                r[k] = x;
            } else if (!checkNow) {
                break;
            }
            if (checkNow && x <= f[k]) {
                meeting = {D, false, {k, x}};
                met = true;
                break;
            }
        }
        if (!met && given != Given::Backward && s.kBackward >= s.kMinBackward)
            keep(backwardKept, r, D, s.kBackward, s.kMinBackward);
    }
    if (!met)
        return false;
    split = SplitAt(a, b, n, m, meeting);
    searches.used = given;
    return true;
}

template bool DiffRun<char16_t>::FitsSplitSmall(int, int) const;
template bool DiffRun<std::int32_t>::FitsSplitSmall(int, int) const;
template bool DiffRun<char16_t>::SplitSmall(int, int, int, int, int, Searches&, Split&);
template bool DiffRun<std::int32_t>::SplitSmall(int, int, int, int, int, Searches&, Split&);
