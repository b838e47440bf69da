#pragma once
// One run of the engine's search (the plain method plus its named speed-ups), shared by the
// files that hold its steps: DiffRun.cpp the recursion and the split, one file per speed-up,
// AppendChange.cpp the records. Internal to the engine.
#include "diff/Diff.h"
#include "diff/RecordList.h"
#include "diff/kernels/Kernels.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace diff {
inline constexpr int kNoBound = -1;
// The thresholds below are chosen by measurement: bench/diff_bench.md.
// The bound is computed when its estimate may reach this distance (else it gives up early)...
inline constexpr int kBoundWorthFrom = 200;
// ...and always when the lengths differ by this much (a text typed halfway).
inline constexpr int kBoundAlwaysFromGap = 64;

template <typename T>
inline constexpr const char* kNoSplitMessage = "oops - error in RecursiveDiffChr()";
template <>
inline constexpr const char* kNoSplitMessage<std::int32_t> = "oops - error in RecursiveDiffInt()";
} // namespace diff

// One run of Execute over sequences of T: the diagonal buffers live as long as the run. Its
// members are grouped by the file that defines them.
template <typename T>
class DiffRun {
public:
    // DiffRun.cpp: the plain method's recursion, with the steps switched on.
    static bool Execute(TDiff& engine, const T* p1, const T* p2, int len1, int len2);

    // The values kept for a sub-problem from a search that started at one of its corners.
    struct Inherited {
        const diff::Chain* chain = nullptr;
        int index = 0;
        const diff::Snapshot* entry() const { return chain && index < chain->length ? &chain->entries[index] : nullptr; }
        Inherited next() const { return {chain, index + 1}; }
    };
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

private:
    DiffRun(TDiff& diff, const T* s1, const T* s2)
        : engine(diff), s1(s1), s2(s2), kernels(tableFor(diff.m_options.kernel)), steps(diff.m_options.steps)
    {
        keepGoing = [this] {
            pump();
            return !engine.fCancelled;
        };
    }
    // Trim the equal tail and head, search the rest, catch up with the trailing matches.
    static void Search(TDiff& engine, const T* p1, const T* p2, int len1, int len2);
    // The sub-problem of n elements of the first sequence from offset1 and m of the second from
    // offset2 (RecursiveDiffChr, RecursiveDiffInt). bound: at least its edit distance (kNoBound
    // when unknown); only speed depends on it. Below the top the bound is the distance itself.
    void RecursiveDiff(int offset1, int offset2, int n, int m, int bound, Inherited fromStart, Inherited fromEnd);
    bool FindSplit(int offset1, int offset2, int n, int m, int bound, Searches& searches, Split& split);
    bool SearchBoth(const T* a, const T* b, int n, int m, int U, int last, Searches& searches, Split& split);
    bool SearchSplit(const T* a, const T* b, int n, int m, int U, int last, const diff::Plan& plan, Split& split);
    Split SplitAt(const T* a, const T* b, int n, int m, const diff::Meeting& meeting) const;

    // DistanceBound.cpp (step distanceBound).
    int DistanceBound(const T* a, const T* b, int n, int m, int worthFrom);

    // ReuseSearches.cpp (step reuseSearches); VisitGiven below, shared with SplitSmall.
    bool SearchGiven(int offset1, int offset2, int n, int m, int distance, Searches& searches, Split& split);
    bool LoadGiven(int offset1, int offset2, int n, int m, int distance, const Inherited& from, bool forward);
    template <typename Range, typename Put>
    bool VisitGiven(int offset1, int offset2, int n, int m, int distance, const Inherited& from, bool forward,
                    Range range, Put put);

    // NarrowSubproblems.cpp (step narrowSubproblems).
    // Up to this distance a search runs on the stack (bench/diff_bench.md).
    static constexpr int kSmallDistance = 64;
    static constexpr int kSmallReach = kSmallDistance + (kSmallDistance + 1) / 2 + 2;
    // Nearly all of a larger distance may be additions or nearly all deletions (a text typed
    // halfway): with at most this many others, each step covers at most kNarrow + 2 diagonals.
    static constexpr int kNarrow = 32;
    static_assert(kNarrow + 2 <= kSmallReach);
    bool FitsSplitSmall(int E, int minimum) const;
    bool SplitSmall(int offset1, int offset2, int n, int m, int bound, Searches& searches, Split& split);

    // SmallDistances.cpp (step smallDistances).
    bool SolveTwo(int offset1, int offset2, int n, int m);
    bool SolveThree(int offset1, int offset2, int n, int m);

    // AppendChange.cpp: the records (AppendChangeChr, AppendChangeInt).
    void AppendChange(int offset1, int count, TChangeKind kind);
    void CatchUp(int offset1); // the matches up to the element before offset1

    // count more records at the end of the list, to be written by the caller.
    static TCompareRec* grow(diff::RecordList& list, int count)
    {
        const std::size_t base = list.size();
        list.resize(base + static_cast<std::size_t>(count));
        return list.data() + base;
    }
    // The run compares of this run's kernel. Kept out of line: an indirect call inlined into the
    // narrow searches' loops holds registers across it, and the loops then reload their text
    // pointers from the stack on every diagonal (1000/halfway 3% slower; bench/diff_bench.md).
    [[gnu::noinline]] int matchForwardLong(const T* a, const T* b, int limit) const
    {
        return kernels.matchForward(a, b, limit);
    }
    [[gnu::noinline]] int matchBackwardLong(const T* a, const T* b, int limit) const
    {
        return kernels.matchBackward(a, b, limit);
    }
    static const diff::KernelTable<T>& tableFor(diff::Kernel kernel)
    {
        if constexpr (sizeof(T) == 2)
            return diff::CharKernel(kernel);
        else
            return diff::IntKernel();
    }
    void pump()
    {
        if (engine.m_pump)
            engine.m_pump();
    }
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
    void InitDiagonals(int n, int m)
    {
        fDiag.start(0, -1, diff::kForwardUnreached);
        bDiag.start(n - m, n - 1, diff::kBackwardUnreached);
    }

    TDiff& engine; // whose list, statistics, pump and cancel the run works on
    const T* s1;   // the sequences (Chrs1 and Chrs2, or Ints1 and Ints2)
    const T* s2;
    const diff::KernelTable<T>& kernels; // the run's, from the engine's options
    const diff::Steps steps;             // the speed-ups switched on
    diff::Diagonals fDiag; // forward and backward values, one per diagonal, alive during a run
    diff::Diagonals bDiag;
    std::vector<std::int32_t> kept;  // the values of the chains of the sub-problems being solved
    std::function<bool()> keepGoing; // the search's pump
    // First record of the trailing run of additions or deletions that the next opposite change
    // pairs with: the record a backward scan over that run would find.
    std::size_t runStart = 0;
};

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
