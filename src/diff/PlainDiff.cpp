// The linear-space divide-and-conquer form of Myers' O(ND) search, as the paper gives it:
// E. W. Myers, "An O(ND) Difference Algorithm and Its Variations", Algorithmica 1 (1986),
// section 4b, "A Linear Space Refinement". Each sub-problem gets fresh diagonal arrays, runs its
// forward and backward searches one step D at a time, and splits at the first overlap into the
// part before the overlapping snake and the part after it; the records are written as the
// recursion reaches them, a deletion and an addition that meet becoming one modification.
#include "diff/PlainDiff.h"
#include "diff/RecordList.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

using diff::setFirst;
using diff::setSecond;

template <typename T>
class PlainRun {
public:
    PlainRun(TDiff& engine, const T* a, const T* b) : engine(engine), s1(a), s2(b) {}

    static bool Execute(TDiff& engine, const T* a, const T* b, int len1, int len2)
    {
        return engine.Guarded(len1, len2, [&] { Search(engine, a, b, len1, len2); });
    }

private:
    // Trim the equal tail and head, search the rest, catch up with the trailing matches.
    static void Search(TDiff& engine, const T* a, const T* b, int len1, int len2)
    {
        const int last1 = len1 - 1;
        // Equal tails first, then equal heads: the rest is what the search is for.
        while (len1 > 0 && len2 > 0 && a[len1 - 1] == b[len2 - 1]) {
            --len1;
            --len2;
        }
        PlainRun run(engine, a, b);
        if (len1 > 0 || len2 > 0) {
            int head = 0;
            while (head < len1 && head < len2 && a[head] == b[head])
                ++head;
            const int M = std::max(len1, len2) - head;
            run.fDiag.resize(2 * static_cast<std::size_t>(M) + 3);
            run.bDiag.resize(2 * static_cast<std::size_t>(M) + 3);
            run.RecursiveDiff(head, head, len1 - head, len2 - head);
        }
        if (!engine.fCancelled)
            run.CatchUp(last1 + 1);
    }

    static constexpr int kPumpEvery = 200; // steps D between two pumps inside one search

    bool pump()
    {
        if (engine.m_pump)
            engine.m_pump();
        return !engine.fCancelled;
    }


    // Matches up to the element before offset1 of the first sequence.
    void CatchUp(int offset1)
    {
        TCompareRec& last = engine.LastCompareRec;
        while (last.oldIndex1 < offset1 - 1) {
            last.Kind = TChangeKind::ckNone;
            ++last.oldIndex1;
            ++last.oldIndex2;
            setFirst(last, s1[last.oldIndex1]);
            setSecond(last, s2[last.oldIndex2]);
            engine.fCompareList->push_back(last);
            ++engine.fDiffStats.matches;
        }
    }

    // count additions or deletions at offset1 (AppendChangeChr, AppendChangeInt). One that
    // follows a run of the opposite kind turns the first unpaired record of that run into a
    // modification.
    void AppendChange(int offset1, int count, TChangeKind kind)
    {
        CatchUp(offset1);
        if (kind != TChangeKind::ckAdd && kind != TChangeKind::ckDelete)
            return;
        diff::RecordList& list = *engine.fCompareList;
        TCompareRec& last = engine.LastCompareRec;
        TDiffStats& stats = engine.fDiffStats;
        const bool add = kind == TChangeKind::ckAdd;
        const TChangeKind opposite = add ? TChangeKind::ckDelete : TChangeKind::ckAdd;
        for (int c = 0; c < count; ++c) {
            if (last.Kind == opposite) {
                --(add ? stats.deletes : stats.adds);
                ++stats.modifies;
                std::size_t j = list.size() - 1;
                while (j > 0 && list[j - 1].Kind == opposite)
                    --j;
                list[j].Kind = TChangeKind::ckModify;
                if (add) {
                    list[j].oldIndex2 = ++last.oldIndex2;
                    setSecond(list[j], s2[last.oldIndex2]);
                } else {
                    list[j].oldIndex1 = ++last.oldIndex1;
                    setFirst(list[j], s1[last.oldIndex1]);
                }
                if (j == list.size() - 1)
                    last.Kind = TChangeKind::ckModify;
            } else {
                last.Kind = kind;
                if (add) {
                    setFirst(last, T{});
                    setSecond(last, s2[++last.oldIndex2]);
                } else {
                    setSecond(last, T{});
                    setFirst(last, s1[++last.oldIndex1]);
                }
                list.push_back(last);
                ++(add ? stats.adds : stats.deletes);
            }
        }
    }

    // The run's diagonal arrays for a sub-problem: indexes -(M + 1) .. M + 1, every diagonal
    // unreached but the forward one at 0 (x = -1) and the backward one at n - m (x = n - 1). The
    // arrays are shared by every level: a level never reads them after its first recursive call.
    // f(k): furthest x reached forward on diagonal k = x - y (x, y the last elements consumed,
    // from -1); r(k): furthest x backward (the first elements not yet consumed).
    void InitDiagonals(int M, int n, int m)
    {
        std::fill(fDiag.begin(), fDiag.begin() + 2 * M + 3, kForwardUnreached);
        std::fill(bDiag.begin(), bDiag.begin() + 2 * M + 3, kBackwardUnreached);
        fDiag[static_cast<std::size_t>(M + 1)] = -1;
        bDiag[static_cast<std::size_t>(n - m + M + 1)] = n - 1;
    }

    // The sub-problem of n elements of the first sequence from o1 and m of the second from o2
    // (RecursiveDiffChr, RecursiveDiffInt).
    void RecursiveDiff(int o1, int o2, int n, int m)
    {
        if (!pump())
            return;
        if (n == 0) {
            AppendChange(o1, m, TChangeKind::ckAdd);
            return;
        }
        if (m == 0) {
            AppendChange(o1, n, TChangeKind::ckDelete);
            return;
        }
        if (n == 1 && m == 1) {
            AppendChange(o1, 1, TChangeKind::ckDelete);
            AppendChange(o1, 1, TChangeKind::ckAdd);
            return;
        }
        const T* const a = s1 + o1;
        const T* const b = s2 + o2;
        const int M = std::max(n, m);
        const int delta = n - m;
        InitDiagonals(M, n, m);
        const auto f = [&](int k) -> int& { return fDiag[static_cast<std::size_t>(k + M + 1)]; };
        const auto r = [&](int k) -> int& { return bDiag[static_cast<std::size_t>(k + M + 1)]; };
        for (int D = 1; D <= M; ++D) {
            if (D % kPumpEvery == 0 && !pump())
                return;
            // Forward step D: from the better neighbour, then along the snake.
            int k = D;
            while (k > n) // diagonals beyond the first sequence's end
                k -= 2;
            for (; k >= std::max(-m, -D); k -= 2) {
                int x = f(k + 1) > f(k - 1) ? f(k + 1) : f(k - 1) + 1;
                int y = x - k;
                while (x < n - 1 && y < m - 1 && a[x + 1] == b[y + 1]) {
                    ++x;
                    ++y;
                }
                f(k) = x;
                if (delta % 2 != 0 && f(k) >= r(k)) {
                    // Overlap after a forward step: the snake ends at (x, y); it starts where
                    // scanning back along it stops.
                    const int x1 = x + 1, y1 = y + 1;
                    while (x >= 0 && y >= 0 && a[x] == b[y]) {
                        --x;
                        --y;
                    }
                    RecursiveDiff(o1, o2, x + 1, y + 1);
                    RecursiveDiff(o1 + x1, o2 + y1, n - x1, m - y1);
                    return;
                }
            }
            // Backward step D, on the diagonals around delta.
            k = delta + D;
            while (k > n)
                k -= 2;
            for (; k >= std::max(-m, delta - D); k -= 2) {
                int x = r(k + 1) > r(k - 1) ? r(k - 1) : r(k + 1) - 1;
                int y = x - k;
                while (x > -1 && y > -1 && a[x] == b[y]) {
                    --x;
                    --y;
                }
                r(k) = x;
                if (r(k) <= f(k)) {
                    // Overlap after a backward step: the snake starts at (x + 1, y + 1).
                    const int xs = x + 1, ys = y + 1;
                    RecursiveDiff(o1, o2, xs, ys);
                    x = xs;
                    y = ys;
                    while (x < n && y < m && a[x] == b[y]) {
                        ++x;
                        ++y;
                    }
                    RecursiveDiff(o1 + x, o2 + y, n - x, m - y);
                    return;
                }
            }
        }
        throw std::logic_error(sizeof(T) == 2 ? "oops - error in RecursiveDiffChr()" : "oops - error in RecursiveDiffInt()");
    }

    static constexpr int kForwardUnreached = -2147483647;
    static constexpr int kBackwardUnreached = 2147483647;

    TDiff& engine;
    const T* s1;
    const T* s2;
    std::vector<int> fDiag, bDiag; // as long as the run's largest sub-problem needs
};


namespace diff {

bool RunPlain(TDiff& engine, const char16_t* a, const char16_t* b, int len1, int len2)
{
    return PlainRun<char16_t>::Execute(engine, a, b, len1, len2);
}

bool RunPlain(TDiff& engine, const std::int32_t* a, const std::int32_t* b, int len1, int len2)
{
    return PlainRun<std::int32_t>::Execute(engine, a, b, len1, len2);
}

} // namespace diff
