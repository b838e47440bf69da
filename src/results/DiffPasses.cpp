/*
 * Advances a two-ended search for a short edit path between sequences a and b, one step per call.
 * A pass takes a range of diagonals k = x - y, works out how far each reaches from its two
 * neighbours, and reports a Hit on the first one where the forward and backward fronts meet. The
 * fronts f and r carry the state between calls: a pass reads the half of the other parity and
 * writes its own, so the neighbouring half must already be filled. 16-bit text goes eight
 * diagonals at a time where the processor has AVX2; everything else, leftovers included, takes the
 * scalar walk, which finds the same hit.
 */
#include "results/DiffPasses.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Left undefined on other processors, where the passes compile with the scalar walk alone.
#define RAVLIN_DIFF_AVX2 1
#endif

namespace diff {

namespace {

// The furthest point on forward diagonal k from its neighbours' values up (k + 1) and down (k - 1).
template <typename T>
inline int forwardReach(const T* a, const T* b, int n, int m, int k, std::int32_t up, std::int32_t down)
{
    // x is the last element of a already consumed, so the next pair to compare is a[x + 1] and b[y
    // + 1]. Coming from k + 1 consumes an element of b and keeps x; coming from k - 1 consumes one
    // of a. With up 5 and down 3, x is 5; with both 3, it is 4.
    int x = up > down ? up : down + 1;
    const int y = x - k;
    // Zero or negative once either sequence is used up; the test below then stops before reading a
    // or b.
    const int limit = std::min(n - 1 - x, m - 1 - y);
    if (limit > 0 && a[x + 1] == b[y + 1]) // most diagonals end at once: test one first
        x += matchForward(a + x + 1, b + y + 1, limit);
    return x;
}

// Mirror of forwardReach, but x and y are themselves the next pair to compare, moving towards
// index 0. At -1 nothing is left, and limit has to count index 0 too: for k = 1 and x = 4, y is 3
// and limit is 4.
template <typename T>
inline int backwardReach(const T* a, const T* b, int k, std::int32_t up, std::int32_t down)
{
    int x = up > down ? down : up - 1;
    const int y = x - k;
    const int limit = std::min(x, y) + 1;
    if (limit > 0 && a[x] == b[y])
        x -= matchBackward(a + x, b + y, limit);
    return x;
}

// Walks positions jHi down to jLo of parity p (diagonal k = kHi at jHi).
template <typename T>
bool forwardScalar(const T* a, const T* b, int n, int m, Diagonals& f, const Diagonals& r, int p, int jHi,
                   int jLo, int kHi, bool check, Hit& hit)
{
    // Reads and writes use opposite parities, so the walk overwrites no neighbour it still needs.
    std::int32_t* const cur = f.half(p);
    const std::int32_t* const other = f.half(p ^ 1) + p; // other[j] is k + 1, other[j - 1] is k - 1
    const std::int32_t* const opp = r.half(p);
    for (int j = jHi, k = kHi; j >= jLo; --j, k -= 2) {
        const int x = forwardReach(a, b, n, m, k, other[j], other[j - 1]);
        cur[j] = x;
        // The fronts meet once the forward x reaches or passes the backward one. The value is
        // stored first, so the front includes the diagonal that hit.
        if (check && x >= opp[j]) {
            hit = {k, x};
            return true;
        }
    }
    return false;
}

template <typename T>
bool backwardScalar(const T* a, const T* b, Diagonals& r, const Diagonals& f, int p, int jHi, int jLo, int kHi,
                    Hit& hit)
{
    std::int32_t* const cur = r.half(p);
    const std::int32_t* const other = r.half(p ^ 1) + p;
    const std::int32_t* const opp = f.half(p);
    for (int j = jHi, k = kHi; j >= jLo; --j, k -= 2) {
        const int x = backwardReach(a, b, k, other[j], other[j - 1]);
        cur[j] = x;
        // Backward values shrink, so the comparison is turned round; this pass tests every
        // diagonal it visits, with no check flag.
        if (x <= opp[j]) {
            hit = {k, x};
            return true;
        }
    }
    return false;
}

#ifdef RAVLIN_DIFF_AVX2

// The AVX2 functions are built whatever the target processor, so this must be asked before calling
// one; a processor without AVX2 would fault on them. The answer is kept after the first call.
bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Eight diagonals at a time. Off the path almost every diagonal ends at once, so the first
// elements of all eight are fetched together; a lane whose elements match, or whose next two
// elements are not both inside the sub-problem, goes through the one-diagonal code.
__attribute__((target("avx2"))) bool forwardAvx2(const char16_t* a, const char16_t* b, int n, int m, Diagonals& f,
                                                 const Diagonals& r, int p, int jHi, int jLo, int kHi, bool check,
                                                 Hit& hit)
{
    std::int32_t* const cur = f.half(p);
    const std::int32_t* const other = f.half(p ^ 1) + p;
    const std::int32_t* const opp = r.half(p);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i twoBeforeEnd1 = _mm256_set1_epi32(n - 2), twoBeforeEnd2 = _mm256_set1_epi32(m - 2);
    const __m256i beforeEnd1 = _mm256_set1_epi32(n - 1), beforeEnd2 = _mm256_set1_epi32(m - 1);
    const __m256i laneK = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const int* const aWords = reinterpret_cast<const int*>(a + 1); // a[x + 1] with index x, scale 2
    const int* const bWords = reinterpret_cast<const int*>(b + 1);
    int j0 = jHi - 7;
    for (; j0 >= jLo; j0 -= 8) {
        // Lane 7 holds the highest diagonal: in the first block k0 is kHi - 14, and lane 7 is kHi
        // again.
        const int k0 = kHi - 2 * (jHi - j0); // diagonal of lane 0
        const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + j0));
        const __m256i down = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + j0 - 1));
        // Same choice as in forwardReach: for integers, up > down means up >= down + 1.
        __m256i x = _mm256_max_epi32(up, _mm256_add_epi32(down, one));
        const __m256i y = _mm256_sub_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(k0), laneK));
        // x + 2 <= n - 1 and y + 2 <= m - 1: two elements readable at x + 1 and y + 1.
        const __m256i inner = _mm256_and_si256(_mm256_cmpgt_epi32(twoBeforeEnd1, x), _mm256_cmpgt_epi32(twoBeforeEnd2, y));
        const __m256i canSnake = _mm256_and_si256(_mm256_cmpgt_epi32(beforeEnd1, x), _mm256_cmpgt_epi32(beforeEnd2, y));
        // Each gather loads two elements per lane, hence the inner mask; only the low half, the
        // element at x + 1, is compared.
        const __m256i ga = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), aWords, x, inner, 2);
        const __m256i gb = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), bWords, y, inner, 2);
        const __m256i same = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(ga, gb), low16), _mm256_setzero_si256());
        // A lane outside inner that can still move has too few elements left for the gather, so it
        // is sent to the scalar code untested. Lanes already at an end keep x.
        const __m256i slow = _mm256_or_si256(_mm256_and_si256(same, inner), _mm256_andnot_si256(inner, canSnake));
        if (int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(slow))) {
            alignas(32) std::int32_t xs[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
            // Clearing the lowest set bit each round visits just the marked lanes: 0b100100 gives
            // lanes 2 and 5.
            for (; lanes; lanes &= lanes - 1) {
                const int i = std::countr_zero(static_cast<unsigned>(lanes));
                xs[i] = forwardReach(a, b, n, m, k0 + 2 * i, other[j0 + i], other[j0 + i - 1]);
            }
            x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + j0), x);
        if (check) {
            const __m256i backward = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(opp + j0));
            const int behind = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(backward, x)));
            // A lane has met when backward is not greater than x. If met is 0b100100, i is 5 and
            // the hit is on k0 + 10, the diagonal the scalar walk would reach first.
            if (const int met = ~behind & 0xFF) {
                const int i = 31 - std::countl_zero(static_cast<unsigned>(met)); // the highest diagonal first
                hit = {k0 + 2 * i, cur[j0 + i]};
                return true;
            }
        }
    }
    // The highest position not yet done. With jHi 20 and jLo 3, blocks start at 13 and 5, j0 ends
    // at -3, and positions 4 and 3 are left; with under eight positions, jRest is jHi.
    const int jRest = j0 + 7;
    return forwardScalar(a, b, n, m, f, r, p, jRest, jLo, kHi - 2 * (jHi - jRest), check, hit);
}

__attribute__((target("avx2"))) bool backwardAvx2(const char16_t* a, const char16_t* b, Diagonals& r,
                                                  const Diagonals& f, int p, int jHi, int jLo, int kHi, Hit& hit)
{
    std::int32_t* const cur = r.half(p);
    const std::int32_t* const other = r.half(p ^ 1) + p;
    const std::int32_t* const opp = f.half(p);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i laneK = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const int* const aWords = reinterpret_cast<const int*>(a); // a[x - 1] and a[x] with index x - 1, scale 2
    const int* const bWords = reinterpret_cast<const int*>(b);
    int j0 = jHi - 7;
    for (; j0 >= jLo; j0 -= 8) {
        const int k0 = kHi - 2 * (jHi - j0);
        const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + j0));
        const __m256i down = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + j0 - 1));
        __m256i x = _mm256_min_epi32(down, _mm256_sub_epi32(up, one));
        const __m256i y = _mm256_sub_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(k0), laneK));
        // x >= 1 and y >= 1: two elements readable at x - 1 and y - 1.
        const __m256i inner = _mm256_and_si256(_mm256_cmpgt_epi32(x, zero), _mm256_cmpgt_epi32(y, zero));
        const __m256i canSnake = _mm256_and_si256(_mm256_cmpgt_epi32(x, minusOne), _mm256_cmpgt_epi32(y, minusOne));
        // Loading from x - 1 puts a[x] in the upper half, so the read never goes beyond a[x],
        // which may be the last element. The shift by 16 below then discards a[x - 1].
        const __m256i ga = _mm256_mask_i32gather_epi32(zero, aWords, _mm256_sub_epi32(x, one), inner, 2);
        const __m256i gb = _mm256_mask_i32gather_epi32(zero, bWords, _mm256_sub_epi32(y, one), inner, 2);
        const __m256i same = _mm256_cmpeq_epi32(_mm256_srli_epi32(_mm256_xor_si256(ga, gb), 16), zero);
        const __m256i slow = _mm256_or_si256(_mm256_and_si256(same, inner), _mm256_andnot_si256(inner, canSnake));
        if (int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(slow))) {
            alignas(32) std::int32_t xs[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
            for (; lanes; lanes &= lanes - 1) {
                const int i = std::countr_zero(static_cast<unsigned>(lanes));
                xs[i] = backwardReach(a, b, k0 + 2 * i, other[j0 + i], other[j0 + i - 1]);
            }
            x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + j0), x);
        const __m256i forward = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(opp + j0));
        const int ahead = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(x, forward)));
        if (const int met = ~ahead & 0xFF) {
            const int i = 31 - std::countl_zero(static_cast<unsigned>(met));
            hit = {k0 + 2 * i, cur[j0 + i]};
            return true;
        }
    }
    const int jRest = j0 + 7;
    return backwardScalar(a, b, r, f, p, jRest, jLo, kHi - 2 * (jHi - jRest), hit);
}

#endif

} // namespace

template <typename T>
bool forwardPass(const T* a, const T* b, int n, int m, Diagonals& f, const Diagonals& r, int kHi, int kLo,
                 bool check, Hit& hit)
{
    // An empty range is no hit and leaves the front untouched.
    if (kHi < kLo)
        return false;
    const int p = kHi & 1;
    const int jHi = f.pos(kHi);
    // kHi and kLo must share a parity, as positions step by two diagonals: 5 down to -3 is five
    // positions.
    const int jLo = jHi - (kHi - kLo) / 2;
#ifdef RAVLIN_DIFF_AVX2
    // Must be decided at compile time, because forwardAvx2 accepts only char16_t pointers.
    if constexpr (sizeof(T) == 2) {
        if (haveAvx2())
            return forwardAvx2(a, b, n, m, f, r, p, jHi, jLo, kHi, check, hit);
    }
#endif
    return forwardScalar(a, b, n, m, f, r, p, jHi, jLo, kHi, check, hit);
}

// The lengths go unused: moving towards the start, index 0 is the only bound.
template <typename T>
bool backwardPass(const T* a, const T* b, int n, int m, Diagonals& r, const Diagonals& f, int kHi, int kLo, Hit& hit)
{
    (void)n;
    (void)m;
    if (kHi < kLo)
        return false;
    const int p = kHi & 1;
    const int jHi = r.pos(kHi);
    const int jLo = jHi - (kHi - kLo) / 2;
#ifdef RAVLIN_DIFF_AVX2
    if constexpr (sizeof(T) == 2) {
        if (haveAvx2())
            return backwardAvx2(a, b, r, f, p, jHi, jLo, kHi, hit);
    }
#endif
    return backwardScalar(a, b, r, f, p, jHi, jLo, kHi, hit);
}

// The templates are defined here, so other sources can link only to these two element types; a new
// one needs its own lines.
template bool forwardPass(const char16_t*, const char16_t*, int, int, Diagonals&, const Diagonals&, int, int, bool, Hit&);
template bool forwardPass(const std::int32_t*, const std::int32_t*, int, int, Diagonals&, const Diagonals&, int, int,
                          bool, Hit&);
template bool backwardPass(const char16_t*, const char16_t*, int, int, Diagonals&, const Diagonals&, int, int, Hit&);
template bool backwardPass(const std::int32_t*, const std::int32_t*, int, int, Diagonals&, const Diagonals&, int, int,
                           Hit&);

} // namespace diff
