// Step distanceBound. Saves: without a bound the top sub-problem searches every diagonal its
// steps reach, about D^2 of them for distance D; with one the narrowed cones (DiffRun.cpp) keep
// it to those that can still meet, and below the top every distance is known exactly. Records
// unchanged: the bound only decides which diagonals are searched, never where the search splits;
// a bound below the true distance makes the narrowed search find no meeting, and the full
// search then runs as without it.
#include "diff/DiffRun.h"

#include <algorithm>
#include <limits>

using namespace diff;

// Myers' forward search kept to a few diagonals around the one that got furthest. It follows
// real paths, so a path that has used up one sequence, finished with the rest of the other,
// bounds the edit distance from above; with the scattered errors of typed text that bound is
// the distance or close to it. Costs O(distance of the typed part), which only a distance of
// about worthFrom or more pays back: an eighth of the way in, a lower estimate gives up
// (kNoBound).
template <typename T>
int DiffRun<T>::DistanceBound(const T* a, const T* b, int n, int m, int worthFrom)
{
    constexpr int halfWidth = 6; // diagonals either side of the best (bench/diff_bench.md)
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

template int DiffRun<char16_t>::DistanceBound(const char16_t*, const char16_t*, int, int, int);
template int DiffRun<std::int32_t>::DistanceBound(const std::int32_t*, const std::int32_t*, int, int, int);
