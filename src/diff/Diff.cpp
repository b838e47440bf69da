#include "diff/Diff.h"

#include "diff/kernels/Kernels.h"
#include "diff/RecordElements.h"
#include "diff/PlainDiff.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

using diff::setFirst;
using diff::setSecond;

namespace {

using diff::kBackwardUnreached;
using diff::kForwardUnreached;
constexpr int kNoBound = -1;
// The bound is computed when its estimate may reach this distance (else it gives up early)...
constexpr int kBoundWorthFrom = 200;
// ...and always when the lengths differ by this much (a text typed halfway).
constexpr int kBoundAlwaysFromGap = 64;

template <typename T>
constexpr const char* kNoSplitMessage = "oops - error in RecursiveDiffChr()";
template <>
constexpr const char* kNoSplitMessage<std::int32_t> = "oops - error in RecursiveDiffInt()";

} // namespace

// One run of Execute over sequences of T: the diagonal buffers live as long as the run.
template <typename T>
class DiffRun {
public:
    DiffRun(TDiff& diff, const T* s1, const T* s2)
        : engine(diff), s1(s1), s2(s2), kernels(tableFor(diff.m_options.kernel)), steps(diff.m_options.steps)
    {
        keepGoing = [this] {
            pump();
            return !engine.fCancelled;
        };
    }

    static bool Execute(TDiff& engine, const T* p1, const T* p2, int len1, int len2);
    // Trim the equal tail and head, search the rest, catch up with the trailing matches.
    static void Search(TDiff& engine, const T* p1, const T* p2, int len1, int len2);

    void allocate(int M)
    {
        fDiag.allocate(M);
        bDiag.allocate(M);
        kept.reserve(1024);
    }

    void release()
    {
        fDiag.release();
        bDiag.release();
    }
    // The values kept for a sub-problem from a search that started at one of its corners.
    struct Inherited {
        const diff::Chain* chain = nullptr;
        int index = 0;
        const diff::Snapshot* entry() const { return chain && index < chain->length ? &chain->entries[index] : nullptr; }
        Inherited next() const { return {chain, index + 1}; }
    };
    // bound: at least the sub-problem's edit distance (kNoBound when unknown); only speed depends
    // on it. Below the top the bound is the distance itself.
    void RecursiveDiff(int offset1, int offset2, int n, int m, int bound, Inherited fromStart, Inherited fromEnd);

    struct Split {
        int prefix1, prefix2; // lengths of the prefix
        int suffix1, suffix2; // where the suffix starts
        int prefixBound, suffixBound;
    };
    // The searches of one sub-problem: what they take from the corners' chains and keep in
    // forward and backward for the sub-problems below.
    struct Searches {
        Inherited fromStart, fromEnd;
        diff::Chain& forward;
        diff::Chain& backward;
        diff::Plan::Given used = diff::Plan::Given::None;
    };
    bool FindSplit(int offset1, int offset2, int n, int m, int bound, Searches& searches, Split& split);
    bool SearchBoth(const T* a, const T* b, int n, int m, int U, int last, Searches& searches, Split& split);
    bool SearchGiven(int offset1, int offset2, int n, int m, int distance, Searches& searches, Split& split);
    bool SearchSplit(const T* a, const T* b, int n, int m, int U, int last, const diff::Plan& plan, Split& split);
    bool SolveTwo(int offset1, int offset2, int n, int m);
    bool SolveThree(int offset1, int offset2, int n, int m);
    // Up to this distance a search runs on the stack (5% faster at 10,000 characters with 1% edits
    // on an AMD Zen 5 than with 24; no change elsewhere).
    static constexpr int kSmallDistance = 64;
    static constexpr int kSmallReach = kSmallDistance + (kSmallDistance + 1) / 2 + 2;
    // Nearly all of a larger distance may be additions or nearly all deletions (a text typed
    // halfway): with at most this many others, each step covers at most kNarrow + 2 diagonals.
    static constexpr int kNarrow = 32;
    static_assert(kNarrow + 2 <= kSmallReach);
    bool FitsSplitSmall(int E, int minimum) const;
    bool SplitSmall(int offset1, int offset2, int n, int m, int bound, Searches& searches, Split& split);
    Split SplitAt(const T* a, const T* b, int n, int m, const diff::Meeting& meeting) const;
    template <typename Range, typename Put>
    bool VisitGiven(int offset1, int offset2, int n, int m, int distance, const Inherited& from, bool forward,
                    Range range, Put put);
    bool LoadGiven(int offset1, int offset2, int n, int m, int distance, const Inherited& from, bool forward);
    int DistanceBound(const T* a, const T* b, int n, int m, int worthFrom);
    void AppendChange(int offset1, int count, TChangeKind kind);
    // The run compares of this run's kernel.
    int matchForwardLong(const T* a, const T* b, int limit) const { return kernels.matchForward(a, b, limit); }
    int matchBackwardLong(const T* a, const T* b, int limit) const { return kernels.matchBackward(a, b, limit); }
    static const diff::KernelTable<T>& tableFor(diff::Kernel kernel)
    {
        if constexpr (sizeof(T) == 2)
            return diff::CharKernel(kernel);
        else
            return diff::IntKernel();
    }
    void CatchUp(int offset1);

private:
    // count more records at the end of the list, to be written by the caller.
    static TCompareRec* grow(TCompareList& list, int count)
    {
        const std::size_t base = list.size();
        list.resize(base + static_cast<std::size_t>(count));
        return list.data() + base;
    }
    void pump()
    {
        if (engine.m_pump)
            engine.m_pump();
    }
    void InitDiagonals(int n, int m)
    {
        fDiag.start(0, -1, kForwardUnreached);
        bDiag.start(n - m, n - 1, kBackwardUnreached);
    }

    TDiff& engine; // whose list, statistics, pump and cancel the run works on
    const T* s1;
    const T* s2;
    const diff::KernelTable<T>& kernels; // the run's, from the engine's options
    const diff::Steps steps;   // the speed-ups switched on
    diff::Diagonals fDiag; // forward and backward values, one per diagonal, alive during a run
    diff::Diagonals bDiag;
    std::vector<std::int32_t> kept; // the values of the chains of the sub-problems being solved
    std::function<bool()> keepGoing; // the search's pump
    // First record of the trailing run of additions or deletions that the next opposite change
    // pairs with: the record a backward scan over that run would find.
    std::size_t runStart = 0;
};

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

// The search of a sub-problem of known distance that shares a corner with one searched before:
// only the other direction runs. False when no kept values fit (or when cancelled).
template <typename T>
bool DiffRun<T>::SearchGiven(int offset1, int offset2, int n, int m, int distance, Searches& searches, Split& split)
{
    using Given = diff::Plan::Given;
    Given given = Given::None;
    if (LoadGiven(offset1, offset2, n, m, distance, searches.fromStart, true))
        given = Given::Forward;
    else if (LoadGiven(offset1, offset2, n, m, distance, searches.fromEnd, false))
        given = Given::Backward;
    if (given == Given::None)
        return false;
    const int meetStep = (distance + 1) / 2;
    diff::Recorder forwardKept(searches.forward, kept), backwardKept(searches.backward, kept);
    const diff::Plan plan{given, meetStep, given == Given::Forward ? nullptr : &forwardKept,
                          given == Given::Backward ? nullptr : &backwardKept};
    if (!SearchSplit(s1 + offset1, s2 + offset2, n, m, meetStep, meetStep, plan, split))
        return false;
    searches.used = given;
    return true;
}

// Hands the values a chain kept for this sub-problem to put(k, x), highest diagonal first, after
// range(kLo, kHi) with the diagonals its meeting is checked on; false when there are none or they
// do not all lie inside the sub-problem's box (some may have been handed over by then).
template <typename T>
template <typename Range, typename Put>
bool DiffRun<T>::VisitGiven(int offset1, int offset2, int n, int m, int distance, const Inherited& from, bool forward,
                            Range range, Put put)
{
    const diff::Snapshot* s = from.entry();
    const int meetStep = (distance + 1) / 2;
    // The forward values meet at meetStep; the backward ones at distance / 2, a step earlier when odd.
    if (!s || !s->taken || s->step != (forward ? meetStep : distance / 2))
        return false;
    // The diagonals checked for the meeting: a forward pass's when the distance is odd.
    const diff::StepRanges r = diff::stepRanges(n, m, meetStep, meetStep);
    const int kHi = distance % 2 ? r.kForward : r.kBackward;
    const int kLo = distance % 2 ? r.kMinForward : r.kMinBackward;
    // Backward values are kept from the end corner of an enclosing sub-problem: shifted to ours.
    const int shift1 = offset1 - from.chain->origin1;
    const int shiftK = shift1 - (offset2 - from.chain->origin2);
    range(kLo, kHi);
    // Diagonals not searched there stay unreached.
    const int top = std::min(kHi, s->kHi - shiftK);
    const int bottom = std::max(kLo, s->kLo - shiftK);
    if (top < bottom)
        return true;
    const std::int32_t* value = kept.data() + s->at + (top + shiftK - s->kLo) / 2;
    for (int k = top; k >= bottom; k -= 2, --value) {
        const std::int32_t x = *value - shift1; // unreached backward values stay far out
        const long long y = static_cast<long long>(x) - k;
        if (forward ? x > n - 1 || y > m - 1 : x < -1 || y < -1)
            return false; // outside our box
        put(k, x);
    }
    return true;
}

// Puts the values a chain kept for this sub-problem into its array of that direction, after
// InitDiagonals; false when there are none or they do not all lie inside the sub-problem's box.
template <typename T>
bool DiffRun<T>::LoadGiven(int offset1, int offset2, int n, int m, int distance, const Inherited& from, bool forward)
{
    diff::Diagonals& to = forward ? fDiag : bDiag;
    return VisitGiven(
        offset1, offset2, n, m, distance, from, forward,
        [&](int kLo, int kHi) {
            InitDiagonals(n, m);
            to.cover(kLo - 1, kHi + 1);
        },
        [&](int k, std::int32_t x) { to.at(k) = x; });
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
    if (steps.reuseSearches && VisitGiven(offset1, offset2, n, m, bound, searches.fromStart, true, none,
                                          [&](int k, std::int32_t x) { f[k] = x; })) {
        given = Given::Forward;
    } else {
        startForward();
        if (steps.reuseSearches && VisitGiven(offset1, offset2, n, m, bound, searches.fromEnd, false, none,
                                              [&](int k, std::int32_t x) { r[k] = x; }))
            given = Given::Backward;
        else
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

// The shapes a path of two changes can take in a sub-problem whose first elements differ and
// whose last elements differ: both changes sit at the ends with one run of matches between them.
// Unclear when both orders fit (an alternating pattern), which only the search decides.
enum class TwoChanges { None, Unclear, DeleteDelete, AddAdd, DeleteAdd, AddDelete };

template <typename T>
TwoChanges twoChanges(const T* a, const T* b, int n, int m, const diff::KernelTable<T>& kernels)
{
    const auto matchForwardLong = kernels.matchForward;
    if (n == m + 2)
        return matchForwardLong(a + 1, b, m) == m ? TwoChanges::DeleteDelete : TwoChanges::None;
    if (m == n + 2)
        return matchForwardLong(a, b + 1, n) == n ? TwoChanges::AddAdd : TwoChanges::None;
    if (n != m || n == 0)
        return TwoChanges::None;
    if (n == 1)
        return TwoChanges::DeleteAdd;
    const bool deleteFirst =
        a[1] == b[0] && a[n - 1] == b[n - 2] && matchForwardLong(a + 1, b, n - 1) == n - 1;
    const bool addFirst = a[0] == b[1] && a[n - 2] == b[n - 1] && matchForwardLong(a, b + 1, n - 1) == n - 1;
    if (deleteFirst && addFirst)
        return TwoChanges::Unclear;
    return deleteFirst ? TwoChanges::DeleteAdd : addFirst ? TwoChanges::AddDelete : TwoChanges::None;
}

// A sub-problem of distance two whose path is plain, solved as the recursion would solve it:
// the split leaves the two changes as sub-problems of one element each. False (nothing done)
// when the path is not plain.
template <typename T>
bool DiffRun<T>::SolveTwo(int offset1, int offset2, int n, int m)
{
    const TwoChanges shape = twoChanges(s1 + offset1, s2 + offset2, n, m, kernels);
    if (shape == TwoChanges::None || shape == TwoChanges::Unclear)
        return false;
    const bool deleteFirst = shape == TwoChanges::DeleteDelete || shape == TwoChanges::DeleteAdd;
    const bool deleteLast = shape == TwoChanges::DeleteDelete || shape == TwoChanges::AddDelete;
    // The two one-element sub-problems, each a recursive step of its own (pumped even once cancelled).
    pump();
    if (!engine.fCancelled)
        AppendChange(offset1, 1, deleteFirst ? TChangeKind::ckDelete : TChangeKind::ckAdd);
    pump();
    if (!engine.fCancelled)
        AppendChange(deleteLast ? offset1 + n - 1 : offset1 + n, 1,
                     deleteLast ? TChangeKind::ckDelete : TChangeKind::ckAdd);
    return true;
}

// A sub-problem of distance three, split without a search. Its odd distance meets in the forward
// pass of step two, on one of the two diagonals the backward pass of step one reached: the one
// above (the last change adds b's last element) whenever the rest before it is a path of two
// changes, else the one below (it deletes a's last element). So the suffix is that one change
// and the prefix what precedes the run of matches before it. False (nothing done) when neither
// fits, which the search then sorts out.
template <typename T>
bool DiffRun<T>::SolveThree(int offset1, int offset2, int n, int m)
{
    const T* const a = s1 + offset1;
    const T* const b = s2 + offset2;
    const int delta = n - m;
    if (delta != 1 && delta != -1 && delta != 3 && delta != -3)
        return false;
    for (const bool addLast : {true, false}) {
        if (addLast ? delta == 3 : delta == -3) // no such change on that path
            continue;
        const int end1 = addLast ? n : n - 1; // where the last change starts
        const int end2 = addLast ? m - 1 : m;
        const int back =
            end1 > 0 && end2 > 0 ? matchBackwardLong(a + end1 - 1, b + end2 - 1, std::min(end1, end2)) : 0;
        if (twoChanges(a, b, end1 - back, end2 - back, kernels) == TwoChanges::None)
            continue;
        RecursiveDiff(offset1, offset2, end1 - back, end2 - back, 2, {}, {});
        RecursiveDiff(offset1 + end1, offset2 + end2, n - end1, m - end2, 1, {}, {});
        return true;
    }
    return false;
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

// Myers' forward search kept to a few diagonals around the one that got furthest. It follows
// real paths, so a path that has used up one sequence, finished with the rest of the other,
// bounds the edit distance from above; with the scattered errors of typed text that bound is
// the distance or close to it. Costs O(distance of the typed part), which only a distance of
// about worthFrom or more pays back: an eighth of the way in, a lower estimate gives up
// (kNoBound).
template <typename T>
int DiffRun<T>::DistanceBound(const T* a, const T* b, int n, int m, int worthFrom)
{
    constexpr int halfWidth = 6;
    constexpr int lookFurther = 2 * halfWidth; // steps after the first finish, for a shorter one
    constexpr std::int32_t none = std::numeric_limits<std::int32_t>::min() / 2;
    const int M = std::max(n, m);
    std::int32_t* const V = fDiag.scratch() + M + 1; // furthest count of sequence 1 consumed, per diagonal
    V[0] = matchForwardLong(a, b, std::min(n, m));
    int lo = 0, hi = 0, best = 0;
    int bound = n + m, stopAt = n + m;
    auto finish = [&](int D, int x, int y) {
        if (x == n || y == m) {
            bound = std::min(bound, D + (n - x) + (m - y));
            stopAt = std::min(stopAt, D + lookFurther);
        }
    };
    finish(0, V[0], V[0]);
    for (int D = 1; D < std::min(bound, stopAt + 1); ++D) {
        const int newLo = std::max({-m, -D, best - halfWidth});
        const int newHi = std::min({n, D, best + halfWidth});
        int bestProgress = -1;
        int bestLow = best, bestHigh = best; // the diagonals that got furthest
        for (int k = newLo + ((newLo - D) & 1); k <= newHi; k += 2) {
            std::int32_t x = none;
            if (k + 1 <= hi && k + 1 >= lo && V[k + 1] - k <= m)
                x = V[k + 1];
            if (k - 1 >= lo && k - 1 <= hi && V[k - 1] < n)
                x = std::max(x, V[k - 1] + 1);
            if (x < 0 || x - k < 0) {
                V[k] = none;
                continue;
            }
            const int y = x - k;
            if (x < n && y < m && a[x] == b[y])
                x += matchForwardLong(a + x, b + y, std::min(n - x, m - y));
            V[k] = x;
            finish(D, x, x - k);
            const int progress = 2 * x - k;
            if (progress > bestProgress) {
                bestProgress = progress;
                bestLow = bestHigh = k;
            } else if (progress == bestProgress) {
                bestHigh = k;
            }
        }
        // Centred on the middle of a tie: a run of deletions or additions fans out into one, and
        // always taking its lowest or highest diagonal lets the band drift off the path.
        best = bestLow + (bestHigh - bestLow) / 2;
        lo = newLo;
        hi = newHi;
        if (worthFrom > 0 && bestProgress >= (n + m) / 8) {
            if (static_cast<long long>(D) * (n + m) < static_cast<long long>(worthFrom) * bestProgress)
                return kNoBound;
            worthFrom = 0;
        }
    }
    return bound;
}

template <typename T>
void DiffRun<T>::CatchUp(int offset1)
{
    // The matches up to offset1, written in one go: the running record ends as the last of them.
    TCompareRec& last = engine.LastCompareRec;
    const int count = offset1 - 1 - last.oldIndex1;
    if (count <= 0)
        return;
    TCompareRec* out = grow(engine.fCompareList, count);
    // A match record is its indexes and elements and zeros: written as plain words.
    static_assert(sizeof(TCompareRec) == 20 && offsetof(TCompareRec, oldIndex1) == 4 &&
                  offsetof(TCompareRec, oldIndex2) == 8 && offsetof(TCompareRec, ints) == 12);
    static_assert(static_cast<int>(TChangeKind::ckNone) == 0);
    kernels.writeMatches(reinterpret_cast<char*>(out), count, last.oldIndex1 + 1, last.oldIndex2 + 1, s1 + last.oldIndex1 + 1,
                         s2 + last.oldIndex2 + 1);
    last = out[count - 1];
    engine.fDiffStats.matches += count;
}

template <typename T>
void DiffRun<T>::AppendChange(int offset1, int count, TChangeKind kind)
{
    CatchUp(offset1);
    TCompareRec& last = engine.LastCompareRec;
    auto& list = engine.fCompareList;
    TDiffStats& stats = engine.fDiffStats;
    if (kind == TChangeKind::ckAdd) {
        int i = 0;
        for (; i < count && last.Kind == TChangeKind::ckDelete; ++i) {
            const std::size_t j = runStart++;
            TCompareRec& r = list[j];
            r.Kind = TChangeKind::ckModify;
            --stats.deletes;
            ++stats.modifies;
            ++last.oldIndex2;
            r.oldIndex2 = last.oldIndex2;
            setSecond(r, s2[last.oldIndex2]);
            if (j == list.size() - 1)
                last.Kind = TChangeKind::ckModify;
        }
        if (i == count)
            return;
        // Nothing left to pair with: the rest are appended in one go.
        if (last.Kind != TChangeKind::ckAdd)
            runStart = list.size();
        const int rest = count - i;
        TCompareRec* out = grow(list, rest);
        for (int e = 0; e < rest; ++e) {
            TCompareRec& r = out[e];
            r.Kind = TChangeKind::ckAdd;
            r.oldIndex1 = last.oldIndex1;
            r.oldIndex2 = last.oldIndex2 + 1 + e;
            r.ints.int1 = 0;
            r.ints.int2 = 0;
            setSecond(r, s2[r.oldIndex2]);
        }
        last = out[rest - 1];
        stats.adds += rest;
    } else if (kind == TChangeKind::ckDelete) {
        int i = 0;
        for (; i < count && last.Kind == TChangeKind::ckAdd; ++i) {
            const std::size_t j = runStart++;
            TCompareRec& r = list[j];
            r.Kind = TChangeKind::ckModify;
            --stats.adds;
            ++stats.modifies;
            ++last.oldIndex1;
            r.oldIndex1 = last.oldIndex1;
            setFirst(r, s1[last.oldIndex1]);
            if (j == list.size() - 1)
                last.Kind = TChangeKind::ckModify;
        }
        if (i == count)
            return;
        if (last.Kind != TChangeKind::ckDelete)
            runStart = list.size();
        const int rest = count - i;
        TCompareRec* out = grow(list, rest);
        for (int e = 0; e < rest; ++e) {
            TCompareRec& r = out[e];
            r.Kind = TChangeKind::ckDelete;
            r.oldIndex1 = last.oldIndex1 + 1 + e;
            r.oldIndex2 = last.oldIndex2;
            r.ints.int1 = 0;
            r.ints.int2 = 0;
            setFirst(r, s1[r.oldIndex1]);
        }
        last = out[rest - 1];
        stats.deletes += rest;
    }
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
        engine.fCompareList.reserve(static_cast<std::size_t>(len1) + len2 + (last1 + 1 - len1));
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

TDiff::TDiff(QObject* aOwner, diff::Options options) : QObject(aOwner), m_options(options)
{
    m_options.kernel = std::min(m_options.kernel, diff::bestKernel());
    Clear();
}

TDiff::~TDiff()
{
    Clear();
}

bool TDiff::Execute(const char16_t* pchrs1, const char16_t* pchrs2, int len1, int len2)
{
    if (m_options.plain)
        return diff::RunPlain(*this, pchrs1, pchrs2, len1, len2);
    return DiffRun<char16_t>::Execute(*this, pchrs1, pchrs2, len1, len2);
}

bool TDiff::Execute(const std::int32_t* pints1, const std::int32_t* pints2, int len1, int len2)
{
    if (m_options.plain)
        return diff::RunPlain(*this, pints1, pints2, len1, len2);
    return DiffRun<std::int32_t>::Execute(*this, pints1, pints2, len1, len2);
}

void TDiff::Clear()
{
    if (fExecuting) {
        // Called from inside the pump: freeing the list under the running comparison would
        // corrupt it, so the run is abandoned instead and empties the list on its way out.
        fCancelled = true;
        return;
    }
    ResetResults();
}

bool TDiff::Guarded(int len1, int len2, const std::function<void()>& search)
{
    if (fExecuting)
        return false;
    if (len1 < 0 || len2 < 0)
        throw std::invalid_argument("negative sequence length");
    struct RunGuard {
        TDiff& engine;
        bool finished = false;
        ~RunGuard()
        {
            if (!finished)
                engine.ResetResults();
            engine.fExecuting = false;
        }
    } guard{*this};
    fExecuting = true;
    fCancelled = false;
    ResetResults();
    search();
    if (fCancelled)
        return false;
    guard.finished = true;
    return true;
}

void TDiff::ResetResults()
{
    fCompareList.clear();
    LastCompareRec = TCompareRec{};
    LastCompareRec.oldIndex1 = -1;
    LastCompareRec.oldIndex2 = -1;
    fDiffStats = TDiffStats();
}

TCompareRec TDiff::Compares(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return fCompareList[static_cast<std::size_t>(index)];
}
