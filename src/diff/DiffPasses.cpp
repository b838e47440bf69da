#include "diff/DiffPasses.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RAVLIN_DIFF_X86 1
#endif

namespace diff {

namespace {

#ifdef RAVLIN_DIFF_X86
// Sixteen characters per compare, for the long snakes along the path.
__attribute__((target("avx2"))) inline int matchForwardWide(const char16_t* a, const char16_t* b, int limit)
{
    int i = 0;
    for (; i + 16 <= limit; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const unsigned differ = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, y)));
        if (differ)
            return i + std::countr_zero(differ) / 2;
    }
    return i + matchForward(a + i, b + i, limit - i);
}

__attribute__((target("avx2"))) inline int matchBackwardWide(const char16_t* a, const char16_t* b, int limit)
{
    int i = 0;
    for (; i + 16 <= limit; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a - i - 15));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b - i - 15));
        const unsigned differ = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, y)));
        if (differ)
            return i + std::countl_zero(differ) / 2;
    }
    return i + matchBackward(a - i, b - i, limit - i);
}

// Thirty-two characters per compare: most runs along the path end within the first. The last
// compare loads only the elements left (masked lanes are not read), so a short run or a short
// sub-problem takes one compare and no tail loop.
__attribute__((target("avx2,avx512f,avx512bw"))) inline int matchForwardWider(const char16_t* a, const char16_t* b,
                                                                             int limit)
{
    int i = 0;
    for (; i + 32 <= limit; i += 32) {
        const __mmask32 same = _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i));
        if (const unsigned differ = ~static_cast<unsigned>(same))
            return i + std::countr_zero(differ);
    }
    if (i >= limit)
        return i;
    const __mmask32 live = (1u << (limit - i)) - 1;
    const __mmask32 same = _mm512_mask_cmpeq_epi16_mask(live, _mm512_maskz_loadu_epi16(live, a + i),
                                                        _mm512_maskz_loadu_epi16(live, b + i));
    const unsigned differ = ~static_cast<unsigned>(same) & live;
    return differ ? i + std::countr_zero(differ) : limit;
}

__attribute__((target("avx2,avx512f,avx512bw"))) inline int matchBackwardWider(const char16_t* a, const char16_t* b,
                                                                              int limit)
{
    int i = 0;
    for (; i + 32 <= limit; i += 32) {
        const __mmask32 same =
            _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(a - i - 31), _mm512_loadu_si512(b - i - 31));
        if (const unsigned differ = ~static_cast<unsigned>(same))
            return i + std::countl_zero(differ);
    }
    if (i >= limit)
        return i;
    // The elements left are the top lanes of the block ending at a - i.
    const __mmask32 live = ~0u << (32 - (limit - i));
    const __mmask32 same = _mm512_mask_cmpeq_epi16_mask(live, _mm512_maskz_loadu_epi16(live, a - i - 31),
                                                        _mm512_maskz_loadu_epi16(live, b - i - 31));
    const unsigned differ = ~static_cast<unsigned>(same) & live;
    return differ ? i + std::countl_zero(differ) : limit;
}
#endif

// Elements per compare in a run: 8 (SSE2, or a word at a time), 16 (AVX2) or 32 (AVX-512).
template <int Width, typename T>
inline int snakeForward(const T* a, const T* b, int limit)
{
#ifdef RAVLIN_DIFF_X86
    if constexpr (Width == 32 && sizeof(T) == 2)
        return matchForwardWider(a, b, limit);
    if constexpr (Width == 16 && sizeof(T) == 2)
        return matchForwardWide(a, b, limit);
#endif
    return matchForward(a, b, limit);
}

template <int Width, typename T>
inline int snakeBackward(const T* a, const T* b, int limit)
{
#ifdef RAVLIN_DIFF_X86
    if constexpr (Width == 32 && sizeof(T) == 2)
        return matchBackwardWider(a, b, limit);
    if constexpr (Width == 16 && sizeof(T) == 2)
        return matchBackwardWide(a, b, limit);
#endif
    return matchBackward(a, b, limit);
}

// The furthest point on diagonal k from its neighbours' values up (k + 1) and down (k - 1): forward,
// x is the last element covered from the front; backward, the next one still to be covered from
// the back.
template <bool Forward, int Width, typename T>
inline int reach(const T* a, const T* b, int n, int m, int k, std::int32_t up, std::int32_t down)
{
    if constexpr (Forward) {
        int x = up > down ? up : down + 1;
        const int y = x - k;
        const int limit = std::min(n - 1 - x, m - 1 - y);
        if (limit > 0 && a[x + 1] == b[y + 1]) // most diagonals end at once: test one first
            x += snakeForward<Width>(a + x + 1, b + y + 1, limit);
        return x;
    } else {
        int x = up > down ? down : up - 1;
        const int y = x - k;
        const int limit = std::min(x, y) + 1;
        if (limit > 0 && a[x] == b[y])
            x -= snakeBackward<Width>(a + x, b + y, limit);
        return x;
    }
}

// Whether a search's value x on a diagonal has met the other search's value there.
template <bool Forward>
inline bool meets(std::int32_t x, std::int32_t other)
{
    return Forward ? x >= other : x <= other;
}

// One pass over positions jHi down to jLo of parity p (diagonal kHi at jHi) of this search's
// values (mine), checked against the other search's (theirs) when check is set.
template <bool Forward, int Width = 8, typename T>
bool passScalar(const T* a, const T* b, int n, int m, Diagonals& mine, const Diagonals& theirs, int p, int jHi,
                int jLo, int kHi, bool check, Hit& hit)
{
    std::int32_t* const cur = mine.half(p);
    const std::int32_t* const other = mine.half(p ^ 1) + p; // other[j] is k + 1, other[j - 1] is k - 1
    const std::int32_t* const opp = theirs.half(p);
    for (int j = jHi, k = kHi; j >= jLo; --j, k -= 2) {
        const int x = reach<Forward, Width>(a, b, n, m, k, other[j], other[j - 1]);
        cur[j] = x;
        if (check && meets<Forward>(x, opp[j])) {
            hit = {k, x};
            return true;
        }
    }
    return false;
}

#ifdef RAVLIN_DIFF_X86

Kernel supported()
{
    static const Kernel best = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                                   ? Kernel::Avx512Pairs
                                   : __builtin_cpu_supports("avx2") ? Kernel::Avx2 : Kernel::Plain;
    return best;
}

// AMD processors gather sixteen lanes at half the rate of eight, so the sixteen-lane pass that
// gathers twice came out slower there than the eight-lane one (Zen 5); the one that gathers once
// is the fastest there. On Intel processors, whose gathers are cheap, an eight-lane form of it was
// slower than the plain pass, which stays the default there.
Kernel preferred()
{
    static const Kernel kernel = supported() != Kernel::Avx512Pairs ? supported()
                                 : __builtin_cpu_is("amd")             ? Kernel::Avx512Pairs
                                                                       : Kernel::Avx512;
    return kernel;
}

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
    if (jHi - jLo < 15) // too short to gain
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

// Lanes whose x and y have not yet passed limit1 and limit2 in the search's direction.
template <bool Forward>
__attribute__((target("avx2,avx512f,avx512bw"))) inline __mmask16 within16(__m512i x, __m512i y, __m512i limit1,
                                                                          __m512i limit2)
{
    return Forward ? _mm512_mask_cmplt_epi32_mask(_mm512_cmplt_epi32_mask(x, limit1), y, limit2)
                   : _mm512_mask_cmpgt_epi32_mask(_mm512_cmpgt_epi32_mask(x, limit1), y, limit2);
}

// Whether any of sixteen values x (diagonals k0, k0 + 2, ..) meets the other search's: the highest.
template <bool Forward>
__attribute__((target("avx2,avx512f,avx512bw"))) inline bool meets16(__m512i x, const std::int32_t* theirs, int k0,
                                                                    Hit& hit)
{
    const __m512i theirX = _mm512_loadu_si512(theirs);
    const __mmask16 met = Forward ? _mm512_cmpge_epi32_mask(x, theirX) : _mm512_cmple_epi32_mask(x, theirX);
    if (!met)
        return false;
    const int i = 31 - std::countl_zero(static_cast<unsigned>(met)); // the highest diagonal first
    alignas(64) std::int32_t xs[16];
    _mm512_store_si512(xs, x);
    hit = {k0 + 2 * i, xs[i]};
    return true;
}

// The end of a sixteen-lane block: the lanes that snake or sit near an end go through the
// one-diagonal code (settle(i, x) seeing each one's new value), then the values are stored and
// checked against the other search's.
template <bool Forward, typename Settle>
__attribute__((target("avx2,avx512f,avx512bw"))) inline bool finishBlock16(
    const char16_t* a, const char16_t* b, int n, int m, const std::int32_t* other, std::int32_t* cur,
    const std::int32_t* opp, int j0, int k0, __m512i x, unsigned lanes, bool check, Hit& hit, Settle settle)
{
    if (lanes) {
        alignas(64) std::int32_t xs[16];
        _mm512_store_si512(xs, x);
        for (; lanes; lanes &= lanes - 1) {
            const int i = std::countr_zero(lanes);
            xs[i] = reach<Forward, 32>(a, b, n, m, k0 + 2 * i, other[j0 + i], other[j0 + i - 1]);
            settle(i, xs[i]);
        }
        x = _mm512_load_si512(xs);
    }
    _mm512_storeu_si512(cur + j0, x);
    return check && meets16<Forward>(x, opp + j0, k0, hit);
}

// Sixteen diagonals at a time, as passAvx2 works eight: the gathers cost the same per lane, the
// rest half as much.
#pragma GCC diagnostic push
// GCC 12's own _mm512_undefined_epi32 (behind _mm512_max_epi32) trips this warning.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool Forward>
__attribute__((target("avx2,avx512f,avx512bw"))) bool passAvx512(const char16_t* a, const char16_t* b, int n, int m,
                                                        Diagonals& mine, const Diagonals& theirs, int p, int jHi,
                                                        int jLo, int kHi, bool check, Hit& hit)
{
    if (jHi - jLo < 47) // narrower passes go eight at a time
        return passAvx2<Forward, 32>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
    std::int32_t* const cur = mine.half(p);
    const std::int32_t* const other = mine.half(p ^ 1) + p;
    const std::int32_t* const opp = theirs.half(p);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i laneK = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i fetch1 = _mm512_set1_epi32(Forward ? n - 2 : 0), fetch2 = _mm512_set1_epi32(Forward ? m - 2 : 0);
    const __m512i snake1 = _mm512_set1_epi32(Forward ? n - 1 : -1), snake2 = _mm512_set1_epi32(Forward ? m - 1 : -1);
    const int* const aWords = reinterpret_cast<const int*>(Forward ? a + 1 : a);
    const int* const bWords = reinterpret_cast<const int*>(Forward ? b + 1 : b);
    const __m512i wanted = _mm512_set1_epi32(Forward ? 0x0000FFFF : static_cast<int>(0xFFFF0000u));
    for (int j0 = jHi - 15;; j0 = std::max(j0 - 16, jLo)) {
        const int k0 = kHi - 2 * (jHi - j0);
        const __m512i up = _mm512_loadu_si512(other + j0);
        const __m512i down = _mm512_loadu_si512(other + j0 - 1);
        __m512i x = Forward ? _mm512_max_epi32(up, _mm512_add_epi32(down, one))
                            : _mm512_min_epi32(down, _mm512_sub_epi32(up, one));
        const __m512i y = _mm512_sub_epi32(x, _mm512_add_epi32(_mm512_set1_epi32(k0), laneK));
        const __mmask16 inner = within16<Forward>(x, y, fetch1, fetch2);
        const __mmask16 canSnake = within16<Forward>(x, y, snake1, snake2);
        const __m512i ix = Forward ? x : _mm512_sub_epi32(x, one);
        const __m512i iy = Forward ? y : _mm512_sub_epi32(y, one);
        const __m512i ga = _mm512_mask_i32gather_epi32(zero, inner, ix, aWords, 2);
        const __m512i gb = _mm512_mask_i32gather_epi32(zero, inner, iy, bWords, 2);
        const __mmask16 same = _mm512_mask_testn_epi32_mask(inner, _mm512_xor_si512(ga, gb), wanted);
        if (finishBlock16<Forward>(a, b, n, m, other, cur, opp, j0, k0, x, same | (canSnake & ~inner), check, hit,
                                   [](int, int) {}))
            return true;
        if (j0 == jLo)
            return false;
    }
}

// The elements a search stopped at on diagonal k with value x, as one word (a's in the low half):
// forward a[x + 1] and b[y + 1], backward a[x] and b[y]; 0 for one outside its text.
template <bool Forward>
inline std::int32_t elementsAt(const char16_t* a, const char16_t* b, int n, int m, int x, int k)
{
    const int i = Forward ? x + 1 : x;
    const int j = i - k;
    const std::uint32_t fromA = i >= 0 && i < n ? a[i] : 0;
    const std::uint32_t fromB = j >= 0 && j < m ? b[j] : 0;
    return static_cast<std::int32_t>(fromA | fromB << 16);
}

// passScalar keeping the elements beside the values.
template <bool Forward>
inline bool passPairsScalar(const char16_t* a, const char16_t* b, int n, int m, Diagonals& mine,
                            const Diagonals& theirs, int p, int jHi, int jLo, int kHi, bool check, Hit& hit)
{
    std::int32_t* const cur = mine.half(p);
    std::int32_t* const pairs = mine.pairHalf(p);
    const std::int32_t* const other = mine.half(p ^ 1) + p;
    const std::int32_t* const opp = theirs.half(p);
    for (int j = jHi, k = kHi; j >= jLo; --j, k -= 2) {
        const int x = reach<Forward, 32>(a, b, n, m, k, other[j], other[j - 1]);
        cur[j] = x;
        pairs[j] = elementsAt<Forward>(a, b, n, m, x, k);
        if (check && meets<Forward>(x, opp[j])) {
            hit = {k, x};
            return true;
        }
    }
    return false;
}

// Sixteen diagonals at a time with one gather instead of two. A diagonal reached from k + 1
// keeps that one's x (forward) and so the element of sequence 1 it stopped at; one reached from
// k - 1 keeps its y and so the element of sequence 2 (backward the other way round). Only the
// other element is fetched, from either text through one base. Every value written comes with its
// elements; a lane that takes them from a neighbour outside the texts cannot fetch anyway.
template <bool Forward>
__attribute__((target("avx2,avx512f,avx512bw"))) bool passPairs(const char16_t* a, const char16_t* b, int n, int m,
                                                               Diagonals& mine, const Diagonals& theirs, int p,
                                                               int jHi, int jLo, int kHi, bool check, Hit& hit)
{
    if (jHi - jLo < 15)
        return passPairsScalar<Forward>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
    std::int32_t* const cur = mine.half(p);
    std::int32_t* const pairs = mine.pairHalf(p);
    const std::int32_t* const other = mine.half(p ^ 1) + p;
    const std::int32_t* const otherPairs = mine.pairHalf(p ^ 1) + p;
    const std::int32_t* const opp = theirs.half(p);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    const __m512i laneK = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i fetch1 = _mm512_set1_epi32(Forward ? n - 2 : 0), fetch2 = _mm512_set1_epi32(Forward ? m - 2 : 0);
    const __m512i snake1 = _mm512_set1_epi32(Forward ? n - 1 : -1), snake2 = _mm512_set1_epi32(Forward ? m - 1 : -1);
    // Forward the word at x + 1 (its low half), backward the one ending at x (its high half);
    // sequence 2's elements through the same base, offset by where b lies from a (checked to fit).
    const int* const base = wordsFrom(a, Forward ? 1 : -1);
    const __m512i toB = _mm512_set1_epi32(static_cast<int>((reinterpret_cast<std::intptr_t>(b) -
                                                             reinterpret_cast<std::intptr_t>(a)) / 2));
    for (int j0 = jHi - 15;; j0 = std::max(j0 - 16, jLo)) {
        const int k0 = kHi - 2 * (jHi - j0);
        const __m512i up = _mm512_loadu_si512(other + j0);
        const __m512i down = _mm512_loadu_si512(other + j0 - 1);
        const __m512i pairsUp = _mm512_loadu_si512(otherPairs + j0);
        const __m512i pairsDown = _mm512_loadu_si512(otherPairs + j0 - 1);
        const __mmask16 upAhead = _mm512_cmpgt_epi32_mask(up, down);
        // Forward from k + 1 where up is ahead, keeping a's element; backward from k - 1 there,
        // keeping a's element too. Elsewhere b's element is kept, from the other neighbour.
        __m512i x = Forward ? _mm512_mask_blend_epi32(upAhead, _mm512_add_epi32(down, one), up)
                            : _mm512_mask_blend_epi32(upAhead, _mm512_sub_epi32(up, one), down);
        const __m512i keptA = _mm512_and_si512(Forward ? pairsUp : pairsDown, low);
        const __m512i keptB = _mm512_andnot_si512(low, Forward ? pairsDown : pairsUp);
        const __m512i y = _mm512_sub_epi32(x, _mm512_add_epi32(_mm512_set1_epi32(k0), laneK));
        const __mmask16 inner = within16<Forward>(x, y, fetch1, fetch2);
        const __mmask16 canSnake = within16<Forward>(x, y, snake1, snake2);
        const __m512i index = _mm512_mask_blend_epi32(upAhead, x, _mm512_add_epi32(y, toB));
        __m512i fetched = _mm512_mask_i32gather_epi32(zero, inner, index, base, 2);
        fetched = Forward ? _mm512_and_si512(fetched, low) : _mm512_srli_epi32(fetched, 16);
        // Where a's element is kept, b's was fetched, and the other way round.
        const __m512i elements = _mm512_mask_blend_epi32(upAhead, _mm512_or_si512(fetched, keptB),
                                                         _mm512_or_si512(keptA, _mm512_slli_epi32(fetched, 16)));
        const __mmask16 same =
            _mm512_mask_testn_epi32_mask(inner, _mm512_xor_si512(elements, _mm512_srli_epi32(elements, 16)), low);
        _mm512_storeu_si512(pairs + j0, elements);
        if (finishBlock16<Forward>(a, b, n, m, other, cur, opp, j0, k0, x, same | (canSnake & ~inner), check, hit,
                                   [&](int i, int settled) {
                                       pairs[j0 + i] = elementsAt<Forward>(a, b, n, m, settled, k0 + 2 * i);
                                   }))
            return true;
        if (j0 == jLo)
            return false;
    }
}
#pragma GCC diagnostic pop

#endif

struct ScalarPasses {
    template <bool Forward, typename T>
    static bool pass(const T* a, const T* b, int n, int m, Diagonals& mine, const Diagonals& theirs, int p, int jHi,
                     int jLo, int kHi, bool check, Hit& hit)
    {
        return passScalar<Forward>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
    }
};

// The positions from jHi down to jLo (diagonal kHi at jHi) whose diagonals the other search has
// values for; on the others it has not got there, so it cannot be met. Empty when hi < lo.
struct Held {
    int hi, lo;
};
inline Held heldBy(const Diagonals& other, int kHi, int jHi, int jLo)
{
    const int hi = kHi <= other.highest() ? jHi : jHi - (kHi - other.highest() + 1) / 2;
    const int lo = kHi < other.lowest() ? jHi + 1 : std::max(jLo, jHi - (kHi - other.lowest()) / 2);
    return {hi, lo};
}

// The first position from jHi down to jLo (diagonal kHi at jHi) where one search's given values
// meet the other's: where that search's pass would have found the meeting.
template <bool Forward>
inline bool scanMeeting(const Diagonals& mine, const Diagonals& theirs, int p, int jHi, int jLo, int kHi, Hit& hit)
{
    const Held held = heldBy(theirs, kHi, jHi, jLo);
    const std::int32_t* const own = mine.half(p);
    const std::int32_t* const other = theirs.half(p);
    for (int j = held.hi, k = kHi - 2 * (jHi - held.hi); j >= held.lo; --j, k -= 2)
        if (meets<Forward>(own[j], other[j])) {
            hit = {k, own[j]};
            return true;
        }
    return false;
}

// One pass, checked against the other search. Where that one has not got to, its array is
// filled with unreached values first, which never meet.
template <bool Forward, typename Passes, typename T>
inline bool checkedPass(const T* a, const T* b, int n, int m, Diagonals& mine, Diagonals& theirs, int p, int jHi,
                        int jLo, int kHi, bool check, Hit& hit)
{
    if (check)
        theirs.cover(kHi - 2 * (jHi - jLo), kHi);
    return Passes::template pass<Forward>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
}

template <typename T, typename Passes>
inline bool searchLoop(const T* a, const T* b, int n, int m, int U, int last, Diagonals& f, Diagonals& r,
                       const std::function<bool()>& keepGoing, const Plan& plan, Meeting& meeting)
{
    using Given = Plan::Given;
    const bool deltaOdd = ((n - m) & 1) != 0;
    // With a direction given, no meeting comes before its step and the given values are those
    // of that step, so the searched direction only checks there.
    const bool given = plan.given != Given::None;
    for (int D = 1; D <= last; ++D) {
        if (D % 200 == 0 && !keepGoing())
            return false;
        const StepRanges s = stepRanges(n, m, U, D);
        const bool checkNow = !given || D == plan.meetStep;
        if (s.kForward >= s.kMinForward) {
            const int p = s.kForward & 1;
            const int jHi = f.pos(s.kForward);
            const int jLo = jHi - (s.kForward - s.kMinForward) / 2;
            bool met;
            if (plan.given != Given::Forward) {
                f.cover(s.kMinForward - 1, s.kForward + 1);
                met = checkedPass<true, Passes>(a, b, n, m, f, r, p, jHi, jLo, s.kForward, deltaOdd && checkNow,
                                                meeting.hit);
                if (!met && plan.forward && D == plan.forward->next())
                    plan.forward->take(D, s.kForward, f.half(p) + jLo, jHi - jLo + 1);
            } else {
                met = checkNow && deltaOdd && scanMeeting<true>(f, r, p, jHi, jLo, s.kForward, meeting.hit);
            }
            if (met) {
                meeting.D = D;
                meeting.forward = true;
                return true;
            }
        }
        if (given && checkNow && deltaOdd)
            return false; // an odd distance meets in the forward pass
        if (s.kBackward >= s.kMinBackward) {
            const int p = s.kBackward & 1;
            const int jHi = r.pos(s.kBackward);
            const int jLo = jHi - (s.kBackward - s.kMinBackward) / 2;
            bool met;
            if (plan.given != Given::Backward) {
                r.cover(s.kMinBackward - 1, s.kBackward + 1);
                met = checkedPass<false, Passes>(a, b, n, m, r, f, p, jHi, jLo, s.kBackward, checkNow, meeting.hit);
                if (!met && plan.backward && D == plan.backward->next())
                    plan.backward->take(D, s.kBackward, r.half(p) + jLo, jHi - jLo + 1);
            } else {
                met = checkNow && scanMeeting<false>(r, f, p, jHi, jLo, s.kBackward, meeting.hit);
            }
            if (met) {
                meeting.D = D;
                meeting.forward = false;
                return true;
            }
        }
    }
    return false;
}

#ifdef RAVLIN_DIFF_X86
struct Avx2Passes {
    template <bool Forward>
    static bool pass(const char16_t* a, const char16_t* b, int n, int m, Diagonals& mine, const Diagonals& theirs,
                     int p, int jHi, int jLo, int kHi, bool check, Hit& hit)
    {
        return passAvx2<Forward>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
    }
};

struct Avx512Passes {
    template <bool Forward>
    static bool pass(const char16_t* a, const char16_t* b, int n, int m, Diagonals& mine, const Diagonals& theirs,
                     int p, int jHi, int jLo, int kHi, bool check, Hit& hit)
    {
        return passAvx512<Forward>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
    }
};

struct PairPasses {
    template <bool Forward>
    static bool pass(const char16_t* a, const char16_t* b, int n, int m, Diagonals& mine, const Diagonals& theirs,
                     int p, int jHi, int jLo, int kHi, bool check, Hit& hit)
    {
        return passPairs<Forward>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
    }
};

__attribute__((target("avx2,avx512f,avx512bw"), flatten)) bool searchPairs(const char16_t* a, const char16_t* b, int n,
                                                                          int m, int U, int last, Diagonals& f,
                                                                          Diagonals& r,
                                                                          const std::function<bool()>& keepGoing,
                                                                          const Plan& plan, Meeting& meeting)
{
    return searchLoop<char16_t, PairPasses>(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
}

// The pair kernel gains on wide passes only (it keeps the elements on narrow ones too), and
// needs both texts within reach of one base. A search without a bound on the distance is the
// top one of texts with few differences (the bound did not pay), with narrow passes.
bool pairsPay(const char16_t* a, const char16_t* b, int n, int m, int U, int last)
{
    const std::intptr_t apart = (reinterpret_cast<std::intptr_t>(b) - reinterpret_cast<std::intptr_t>(a)) / 2;
    if (apart > (1 << 30) || apart < -(1 << 30) || std::max(n, m) > (1 << 29) || U >= std::max(n, m))
        return false;
    const StepRanges s = stepRanges(n, m, U, std::min(U, last));
    return (s.kForward - s.kMinForward) / 2 >= 48;
}

// The start of each search that runs, with its elements. By step last the forward search stays
// within last diagonals of 0, the backward one within last of delta (and both read one beyond).
void startPairs(const char16_t* a, const char16_t* b, int n, int m, int last, Diagonals& f, Diagonals& r,
                const Plan& plan)
{
    const int delta = n - m;
    if (plan.given != Plan::Given::Forward) {
        f.keepPairs(-last - 2, last + 2);
        f.pairAt(0) = elementsAt<true>(a, b, n, m, -1, 0);
    }
    if (plan.given != Plan::Given::Backward) {
        r.keepPairs(delta - last - 2, delta + last + 2);
        r.pairAt(delta) = elementsAt<false>(a, b, n, m, n - 1, delta);
    }
}

__attribute__((target("avx2,avx512f,avx512bw"), flatten)) bool searchAvx512(const char16_t* a, const char16_t* b, int n, int m,
                                                                   int U, int last, Diagonals& f, Diagonals& r,
                                                                   const std::function<bool()>& keepGoing,
                                                                   const Plan& plan, Meeting& meeting)
{
    return searchLoop<char16_t, Avx512Passes>(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
}

// The whole loop in one function built for AVX2, with the passes inlined into it.
__attribute__((target("avx2"), flatten)) bool searchAvx2(const char16_t* a, const char16_t* b, int n, int m, int U,
                                                         int last, Diagonals& f, Diagonals& r,
                                                         const std::function<bool()>& keepGoing, const Plan& plan,
                                                         Meeting& meeting)
{
    return searchLoop<char16_t, Avx2Passes>(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
}
#endif

template <typename T>
inline void writeMatchesPlain(char* out, int count, int index1, int index2, const T* e1, const T* e2)
{
    for (int j = 0; j < count; ++j, out += 20) {
        const std::uint64_t kindAndIndex1 = static_cast<std::uint64_t>(static_cast<std::uint32_t>(index1 + j)) << 32;
        std::uint64_t index2AndFirst = static_cast<std::uint32_t>(index2 + j);
        std::uint32_t rest;
        if constexpr (sizeof(T) == 2) {
            index2AndFirst |= static_cast<std::uint64_t>(e1[j] | static_cast<std::uint32_t>(e2[j]) << 16) << 32;
            rest = 0;
        } else {
            index2AndFirst |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(e1[j])) << 32;
            rest = static_cast<std::uint32_t>(e2[j]);
        }
        std::memcpy(out, &kindAndIndex1, 8);
        std::memcpy(out + 8, &index2AndFirst, 8);
        std::memcpy(out + 16, &rest, 4);
    }
}

#ifdef RAVLIN_DIFF_X86
// Eight character records (forty words) at a time: word w of a block is field w % 5 of record
// w / 5. The index words of a block only grow by eight from one block to the next, and the
// element words are picked out of the eight elements' pairs.
__attribute__((target("avx2"))) void writeMatchesAvx2(char* out, int count, int index1, int index2,
                                                      const char16_t* e1, const char16_t* e2)
{
    alignas(32) static constexpr std::int32_t recordOf[5][8] = {
        {0, 0, 0, 0, 0, 1, 1, 1}, {1, 1, 2, 2, 2, 2, 2, 3}, {3, 3, 3, 3, 4, 4, 4, 4},
        {4, 5, 5, 5, 5, 5, 6, 6}, {6, 6, 6, 7, 7, 7, 7, 7}};
    alignas(32) static constexpr std::int32_t fieldOf[5][8] = {
        {0, 1, 2, 3, 4, 0, 1, 2}, {3, 4, 0, 1, 2, 3, 4, 0}, {1, 2, 3, 4, 0, 1, 2, 3},
        {4, 0, 1, 2, 3, 4, 0, 1}, {2, 3, 4, 0, 1, 2, 3, 4}};
    __m256i words[5], grow[5], record[5];
    for (int v = 0; v < 5; ++v) {
        record[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(recordOf[v]));
        const __m256i field = _mm256_load_si256(reinterpret_cast<const __m256i*>(fieldOf[v]));
        const __m256i first = _mm256_cmpeq_epi32(field, _mm256_set1_epi32(1));
        const __m256i second = _mm256_cmpeq_epi32(field, _mm256_set1_epi32(2));
        words[v] = _mm256_add_epi32(record[v], _mm256_or_si256(_mm256_and_si256(first, _mm256_set1_epi32(index1)),
                                                               _mm256_and_si256(second, _mm256_set1_epi32(index2))));
        words[v] = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_or_si256(first, second), _mm256_setzero_si256()), words[v]);
        grow[v] = _mm256_and_si256(_mm256_or_si256(first, second), _mm256_set1_epi32(8));
    }
    int j = 0;
    for (; j + 8 <= count; j += 8, out += 160) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e1 + j));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e2 + j));
        const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi16(first, second), _mm_unpacklo_epi16(first, second));
        // The element word of each record sits at lanes 3 | 0, 5 | 2, 7 | 4 | 1, 6 of the five vectors.
        const __m256i v0 = _mm256_blend_epi32(words[0], _mm256_permutevar8x32_epi32(pairs, record[0]), 0x08);
        const __m256i v1 = _mm256_blend_epi32(words[1], _mm256_permutevar8x32_epi32(pairs, record[1]), 0x21);
        const __m256i v2 = _mm256_blend_epi32(words[2], _mm256_permutevar8x32_epi32(pairs, record[2]), 0x84);
        const __m256i v3 = _mm256_blend_epi32(words[3], _mm256_permutevar8x32_epi32(pairs, record[3]), 0x10);
        const __m256i v4 = _mm256_blend_epi32(words[4], _mm256_permutevar8x32_epi32(pairs, record[4]), 0x42);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), v1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), v2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 96), v3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 128), v4);
        for (int v = 0; v < 5; ++v)
            words[v] = _mm256_add_epi32(words[v], grow[v]);
    }
    writeMatchesPlain(out, count - j, index1 + j, index2 + j, e1 + j, e2 + j);
}
#endif

} // namespace

Kernel bestKernel()
{
#ifdef RAVLIN_DIFF_X86
    __builtin_cpu_init(); // this may run before the processor checks are set up
    return supported();
#else
    return Kernel::Plain;
#endif
}

Kernel defaultKernel()
{
#ifdef RAVLIN_DIFF_X86
    __builtin_cpu_init();
    return preferred();
#else
    return Kernel::Plain;
#endif
}

template <typename T>
void writeMatches(char* out, int count, int index1, int index2, const T* e1, const T* e2, Kernel kernel)
{
#ifdef RAVLIN_DIFF_X86
    if constexpr (sizeof(T) == 2) {
        if (count >= 16 && kernel >= Kernel::Avx2)
            return writeMatchesAvx2(out, count, index1, index2, e1, e2);
    }
#endif
    writeMatchesPlain(out, count, index1, index2, e1, e2);
}

// The widest run compare the kernel in use has.
template <bool Forward, typename T>
int matchLong(const T* a, const T* b, int limit, Kernel kernel)
{
#ifdef RAVLIN_DIFF_X86
    if constexpr (sizeof(T) == 2) {
        if (kernel >= Kernel::Avx512)
            return Forward ? snakeForward<32>(a, b, limit) : snakeBackward<32>(a, b, limit);
        if (kernel == Kernel::Avx2)
            return Forward ? snakeForward<16>(a, b, limit) : snakeBackward<16>(a, b, limit);
    }
#endif
    (void)kernel;
    return Forward ? matchForward(a, b, limit) : matchBackward(a, b, limit);
}

template <typename T>
int matchForwardLong(const T* a, const T* b, int limit, Kernel kernel)
{
    return matchLong<true>(a, b, limit, kernel);
}

template <typename T>
int matchBackwardLong(const T* a, const T* b, int limit, Kernel kernel)
{
    return matchLong<false>(a, b, limit, kernel);
}

template int matchForwardLong(const char16_t*, const char16_t*, int, Kernel);
template int matchForwardLong(const std::int32_t*, const std::int32_t*, int, Kernel);
template int matchBackwardLong(const char16_t*, const char16_t*, int, Kernel);
template int matchBackwardLong(const std::int32_t*, const std::int32_t*, int, Kernel);

template void writeMatches(char*, int, int, int, const char16_t*, const char16_t*, Kernel);
template void writeMatches(char*, int, int, int, const std::int32_t*, const std::int32_t*, Kernel);

const char* kernelName(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Plain: return "plain";
    case Kernel::Avx2: return "AVX2";
    case Kernel::Avx512: return "AVX-512";
    case Kernel::Avx512Pairs: return "AVX-512 with kept elements";
    }
    return "?";
}

template <typename T>
bool searchMeeting(const T* a, const T* b, int n, int m, int U, int last, Diagonals& f, Diagonals& r,
                   const std::function<bool()>& keepGoing, const Plan& plan, Meeting& meeting, Kernel kernel)
{
#ifdef RAVLIN_DIFF_X86
    if constexpr (sizeof(T) == 2) {
        if (kernel == Kernel::Avx2)
            return searchAvx2(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
        if (kernel == Kernel::Avx512)
            return searchAvx512(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
        if (kernel == Kernel::Avx512Pairs) {
            if (!pairsPay(a, b, n, m, U, last))
                return searchAvx2(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
            startPairs(a, b, n, m, last, f, r, plan);
            return searchPairs(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
        }
    }
#endif
    (void)kernel;
    return searchLoop<T, ScalarPasses>(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
}

template bool searchMeeting(const char16_t*, const char16_t*, int, int, int, int, Diagonals&, Diagonals&,
                            const std::function<bool()>&, const Plan&, Meeting&, Kernel);
template bool searchMeeting(const std::int32_t*, const std::int32_t*, int, int, int, int, Diagonals&, Diagonals&,
                            const std::function<bool()>&, const Plan&, Meeting&, Kernel);

} // namespace diff
