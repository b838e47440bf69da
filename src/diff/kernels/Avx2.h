#pragma once
// The eight-diagonal pass (AVX2); the sixteen-diagonal kernels take it for narrow passes.
#include "diff/kernels/PassSkeleton.h"

#ifdef RAVLIN_DIFF_X86
#include <immintrin.h>

namespace diff {

// Passes narrower than this many diagonals gain nothing from eight lanes (bench/diff_bench.md).
inline constexpr int kMinAvx2PassWidth = 15;

// The text as 32-bit words from shift elements on, computed without forming a pointer outside it.
inline const int* wordsFrom(const char16_t* s, int shift)
{
    return reinterpret_cast<const int*>(reinterpret_cast<std::intptr_t>(s) + 2 * std::intptr_t{shift});
}

// Lanes whose value has not yet passed limit in the search's direction.
template <bool Forward>
__attribute__((target("avx2"))) inline __m256i within(__m256i v, __m256i limit)
{
    return Forward ? _mm256_cmpgt_epi32(limit, v) : _mm256_cmpgt_epi32(v, limit);
}

// Eight diagonals at a time. Off the path almost every diagonal ends at once, so the first
// elements of all eight are fetched together; a lane whose elements match, or that cannot fetch
// two elements inside the sub-problem, goes through the one-diagonal code. Forward the elements
// at x + 1 and y + 1 are fetched (and the one after each); backward those at x and y (and the one
// before each).
template <bool Forward, int Width = 16>
__attribute__((target("avx2"))) bool passAvx2(const char16_t* a, const char16_t* b, int n, int m, Diagonals& mine,
                                              const Diagonals& theirs, int p, int jHi, int jLo, int kHi, bool check,
                                              Hit& hit)
{
    if (jHi - jLo < kMinAvx2PassWidth) // too short to gain
        return passScalar<Forward, Width>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
    std::int32_t* const cur = mine.half(p);
    const std::int32_t* const other = mine.half(p ^ 1) + p;
    const std::int32_t* const opp = theirs.half(p);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i laneK = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    // Forward: x < n - 2 and y < m - 2 to fetch two, x < n - 1 and y < m - 1 to snake at all.
    // Backward: x > 0 and y > 0 to fetch two, x > -1 and y > -1 to snake at all.
    const __m256i fetch1 = _mm256_set1_epi32(Forward ? n - 2 : 0), fetch2 = _mm256_set1_epi32(Forward ? m - 2 : 0);
    const __m256i snake1 = _mm256_set1_epi32(Forward ? n - 1 : -1), snake2 = _mm256_set1_epi32(Forward ? m - 1 : -1);
    // Forward fetches at x + 1 (base a + 1, index x); backward at x - 1 (base a, index x - 1), the
    // element wanted then being the upper half of the pair.
    const int* const aWords = reinterpret_cast<const int*>(Forward ? a + 1 : a);
    const int* const bWords = reinterpret_cast<const int*>(Forward ? b + 1 : b);
    const __m256i wanted = _mm256_set1_epi32(Forward ? 0x0000FFFF : static_cast<int>(0xFFFF0000u));
    for (int j0 = jHi - 7;; j0 = std::max(j0 - 8, jLo)) {
        const int k0 = kHi - 2 * (jHi - j0); // diagonal of lane 0
        const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + j0));
        const __m256i down = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + j0 - 1));
        __m256i x = Forward ? _mm256_max_epi32(up, _mm256_add_epi32(down, one))
                            : _mm256_min_epi32(down, _mm256_sub_epi32(up, one));
        const __m256i y = _mm256_sub_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(k0), laneK));
        const __m256i inner = _mm256_and_si256(within<Forward>(x, fetch1), within<Forward>(y, fetch2));
        const __m256i canSnake = _mm256_and_si256(within<Forward>(x, snake1), within<Forward>(y, snake2));
        const __m256i ix = Forward ? x : _mm256_sub_epi32(x, one);
        const __m256i iy = Forward ? y : _mm256_sub_epi32(y, one);
        const __m256i ga = _mm256_mask_i32gather_epi32(zero, aWords, ix, inner, 2);
        const __m256i gb = _mm256_mask_i32gather_epi32(zero, bWords, iy, inner, 2);
        const __m256i same = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(ga, gb), wanted), zero);
        const __m256i slow = _mm256_or_si256(_mm256_and_si256(same, inner), _mm256_andnot_si256(inner, canSnake));
        if (int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(slow))) {
            alignas(32) std::int32_t xs[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
            for (; lanes; lanes &= lanes - 1) {
                const int i = std::countr_zero(static_cast<unsigned>(lanes));
                xs[i] = reach<Forward, Width>(a, b, n, m, k0 + 2 * i, other[j0 + i], other[j0 + i - 1]);
            }
            x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + j0), x);
        if (check) {
            const __m256i theirX = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(opp + j0));
            const __m256i apart = Forward ? _mm256_cmpgt_epi32(theirX, x) : _mm256_cmpgt_epi32(x, theirX);
            if (const int met = ~_mm256_movemask_ps(_mm256_castsi256_ps(apart)) & 0xFF) {
                const int i = 31 - std::countl_zero(static_cast<unsigned>(met)); // the highest diagonal first
                hit = {k0 + 2 * i, cur[j0 + i]};
                return true;
            }
        }
        // The last block overlaps the one before rather than leave a few diagonals to the
        // one-at-a-time code: a lane only reads the other parity, so it comes out the same again
        // (and did not meet the first time).
        if (j0 == jLo)
            return false;
    }
}

} // namespace diff
#endif
