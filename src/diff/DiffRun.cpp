// The recursion: trim, split each sub-problem where its forward and backward searches meet,
// solve the prefix and then the suffix. The speed-ups it calls live in their own files.
#include "diff/DiffRun.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

using namespace diff;

template <typename T>
void DiffRun<T>::RecursiveDiff(int offset1, int offset2, int n, int m, int bound, Inherited fromStart,
                               Inherited fromEnd)
{
    pump();
    if (engine.fCancelled)
        return;
    if constexpr (sizeof(T) == 4) {
        if (n == 0 && m <= 0)
            throw std::logic_error("oops!");
    }
    if (n == 0) {
        AppendChange(offset1, m, TChangeKind::ckAdd);
        return;
    }
    if (m == 0) {
        AppendChange(offset1, n, TChangeKind::ckDelete);
        return;
    }
    if (n == 1 && m == 1) {
        if constexpr (sizeof(T) == 4) {
            if (s1[offset1] == s2[offset2])
                throw std::logic_error("oops!");
        }
        AppendChange(offset1, 1, TChangeKind::ckDelete);
        AppendChange(offset1, 1, TChangeKind::ckAdd);
        return;
    }
    // Step smallDistances: a path of two or three changes is found from its shape (SolveTwo,
    // SolveThree) instead of by a search, and split where the search would split it.
    if (steps.smallDistances && bound == 2 && SolveTwo(offset1, offset2, n, m))
        return;
    if (steps.smallDistances && bound == 3 && SolveThree(offset1, offset2, n, m))
        return;
    const std::size_t keptBefore = kept.size();
    diff::Chain forward, backward;
    forward.origin1 = backward.origin1 = offset1;
    forward.origin2 = backward.origin2 = offset2;
    Searches searches{fromStart, fromEnd, forward, backward};
    Split split;
    if (!FindSplit(offset1, offset2, n, m, bound, searches, split))
        return; // cancelled
    // The prefix starts where this sub-problem does, the suffix ends where it ends.
    using Given = diff::Plan::Given;
    const Inherited prefixStart = searches.used == Given::Forward ? fromStart.next() : Inherited{&forward, 0};
    const Inherited suffixEnd = searches.used == Given::Backward ? fromEnd.next() : Inherited{&backward, 0};
    RecursiveDiff(offset1, offset2, split.prefix1, split.prefix2, split.prefixBound, prefixStart, {});
    RecursiveDiff(offset1 + split.suffix1, offset2 + split.suffix2, n - split.suffix1, m - split.suffix2,
                  split.suffixBound, {}, suffixEnd);
    kept.resize(keptBefore);
}

// The middle of one sub-problem: where a furthest-reaching forward path and a backward path
// overlap on a diagonal. The prefix before the overlapping run of matches and the suffix after
// it are what the recursion solves next (the run itself is filled in by the next catch-up).
//
// With a bound on the edit distance the search skips the diagonals that cannot lead to an
// overlap by step U = ceil(bound / 2): an overlap on diagonal k at step D' only depends on the
// diagonals within D' - D of k at step D, and it lies between delta - D' and D' (forward values
// must reach it, and backward values too). Diagonals outside these cones keep stale or unreached
// values, which are never ahead of the true ones, so the skipped ones cannot cause an overlap of
// their own: when an overlap turns up by step U it is the one the full search finds first, with
// the same values. When none does (the bound was too low), the full search runs instead.
//
// Below the top the distance E is known, and with it the step of the meeting: forward at
// ceil(E / 2) when E is odd, backward at E / 2 when it is even. So each search keeps its values
// at the steps the sub-problems sharing its corner will meet at (a prefix's distance is the
// step of its parent's meeting), and such a sub-problem takes them instead of searching from
// that corner. An overlap's furthest-reaching paths lie on shortest paths of every sub-problem
// above, inside the cones searched there, so the kept values are exact where it matters; a
// sub-problem whose kept values leave its box searches both ways instead.
template <typename T>
bool DiffRun<T>::FindSplit(int offset1, int offset2, int n, int m, int bound, Searches& searches, Split& split)
{
    const T* const a = s1 + offset1;
    const T* const b = s2 + offset2;
    const int M = std::max(n, m);
    const int minimum = std::abs(n - m); // no script is shorter
    if (bound != kNoBound) {
        // Expected distances of the sub-problems along each corner (exact below the top).
        const int E = std::max(bound, minimum);
        const int meetStep = (E + 1) / 2;
        diff::Chain& forward = searches.forward;
        int step = meetStep;
        do {
            step = (step + 1) / 2; // the prefix's distance is this meeting's step
            forward.entries[forward.length++].step = step;
        } while (step > 1);
        diff::Chain& backward = searches.backward;
        for (int rest = E - meetStep; (rest /= 2) >= 1;) // the suffix's distance is what is left
            backward.entries[backward.length++].step = rest;
        // Step narrowSubproblems: see FitsSplitSmall.
        if (steps.narrowSubproblems && FitsSplitSmall(E, minimum)) {
            if (SplitSmall(offset1, offset2, n, m, E, searches, split))
                return true;
            if (engine.fCancelled)
                return false;
        }
        // Step reuseSearches: the second paragraph above.
        if (steps.reuseSearches && SearchGiven(offset1, offset2, n, m, E, searches, split))
            return true;
        if (engine.fCancelled)
            return false;
    }
    // Step narrowedCones: the first paragraph above.
    if (steps.narrowedCones && bound != kNoBound && bound < 2 * M) {
        const int U = (std::max(bound, minimum) + 1) / 2;
        if (SearchBoth(a, b, n, m, U, std::min(M, U), searches, split))
            return true;
        if (engine.fCancelled)
            return false;
    }
    if (SearchBoth(a, b, n, m, M, M, searches, split))
        return true;
    if (engine.fCancelled)
        return false;
    throw std::logic_error(kNoSplitMessage<T>);
}

// Both directions from scratch, keeping their values for the sub-problems along each corner.
template <typename T>
bool DiffRun<T>::SearchBoth(const T* a, const T* b, int n, int m, int U, int last, Searches& searches, Split& split)
{
    diff::Recorder forwardKept(searches.forward, kept), backwardKept(searches.backward, kept);
    InitDiagonals(n, m);
    return SearchSplit(a, b, n, m, U, last, {diff::Plan::Given::None, 0, &forwardKept, &backwardKept}, split);
}

// Steps D = 1 .. last of the search; false when cancelled or when no overlap turned up.
template <typename T>
bool DiffRun<T>::SearchSplit(const T* a, const T* b, int n, int m, int U, int last, const diff::Plan& plan,
                             Split& split)
{
    diff::Meeting meeting;
    if (!kernels.search(a, b, n, m, U, last, fDiag, bDiag, keepGoing, plan, meeting))
        return false;
    split = SplitAt(a, b, n, m, meeting);
    return true;
}

template <typename T>
typename DiffRun<T>::Split DiffRun<T>::SplitAt(const T* a, const T* b, int n, int m, const diff::Meeting& meeting) const
{
    const int D = meeting.D;
    const int x = meeting.hit.x;
    const int y = x - meeting.hit.k;
    if (meeting.forward) {
        const int x1 = x + 1;
        const int y1 = y + 1;
        const int back = matchBackwardLong(a + x1 - 1, b + y1 - 1, std::min(x1, y1));
        // The prefix is reached by a D-path, the suffix by a (D-1)-path from the end.
        return {x1 - back, y1 - back, x1, y1, D, D - 1};
    }
    const int xs = x + 1;
    const int ys = y + 1;
    // The inputs never change, so the run ahead may be measured before the prefix is solved.
    const int ahead = matchForwardLong(a + xs, b + ys, std::min(n - xs, m - ys));
    return {xs, ys, xs + ahead, ys + ahead, D, D};
}

template <typename T>
bool DiffRun<T>::Execute(TDiff& engine, const T* p1, const T* p2, int len1, int len2)
{
    return engine.Guarded(len1, len2, [&] { Search(engine, p1, p2, len1, len2); });
}

template <typename T>
void DiffRun<T>::Search(TDiff& engine, const T* p1, const T* p2, int len1, int len2)
{
    const int last1 = len1 - 1;
    // Tail before head: a, X, a against a gives deletion, deletion, match.
    while (len1 > 0 && len2 > 0 && p1[len1 - 1] == p2[len2 - 1]) {
        --len1;
        --len2;
    }
    DiffRun<T> run(engine, p1, p2);
    if (len1 > 0 || len2 > 0) {
        const int head = run.matchForwardLong(p1, p2, std::min(len1, len2));
        len1 -= head;
        len2 -= head;
        // Every record of the run fits: the trimmed lengths plus the matches cut off.
        engine.fCompareList->reserve(static_cast<std::size_t>(len1) + len2 + (last1 + 1 - len1));
        run.allocate(std::max(len1, len2));
        // The bound narrows the search when the lengths differ a lot (a text typed halfway), and
        // with the distance known below the top the sub-problems next to it share its searches.
        // Step distanceBound: without it the top searches every diagonal; below the top each
        // sub-problem's distance is known from its parent's split either way.
        const int bound = run.steps.distanceBound
                              ? run.DistanceBound(p1 + head, p2 + head, len1, len2, std::abs(len1 - len2) >= kBoundAlwaysFromGap ? 0 : kBoundWorthFrom)
                              : kNoBound;
        run.RecursiveDiff(head, head, len1, len2, bound, {}, {});
        run.release();
    }
    if (!engine.fCancelled)
        run.CatchUp(last1 + 1);
}

// Each step of the run is compiled in its own file: these are the two element types it runs on.
template bool DiffRun<char16_t>::Execute(TDiff&, const char16_t*, const char16_t*, int, int);
template bool DiffRun<std::int32_t>::Execute(TDiff&, const std::int32_t*, const std::int32_t*, int, int);
template void DiffRun<char16_t>::RecursiveDiff(int, int, int, int, int, Inherited, Inherited);
template void DiffRun<std::int32_t>::RecursiveDiff(int, int, int, int, int, Inherited, Inherited);
template bool DiffRun<char16_t>::SearchSplit(const char16_t*, const char16_t*, int, int, int, int, const Plan&, Split&);
template bool DiffRun<std::int32_t>::SearchSplit(const std::int32_t*, const std::int32_t*, int, int, int, int, const Plan&,
                                                 Split&);
template DiffRun<char16_t>::Split DiffRun<char16_t>::SplitAt(const char16_t*, const char16_t*, int, int,
                                                             const Meeting&) const;
template DiffRun<std::int32_t>::Split DiffRun<std::int32_t>::SplitAt(const std::int32_t*, const std::int32_t*, int, int,
                                                                     const Meeting&) const;
