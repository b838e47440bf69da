// The AVX-512 kernels: sixteen diagonals at a time, runs compared thirty-two characters at a
// time; the pair kernel fetches one element per diagonal and keeps the other (see passPairs).
#include "diff/kernels/Avx2.h"
#include "diff/kernels/Kernels.h"

#ifdef RAVLIN_DIFF_X86

namespace diff {

// The match records are written eight at a time with AVX2, as that kernel writes them.
void writeMatchesWide(char* out, int count, int index1, int index2, const char16_t* e1, const char16_t* e2);

namespace {

// Chosen by measurement: bench/diff_bench.md.
// Passes narrower than this many diagonals go eight at a time.
constexpr int kMinAvx512PassWidth = 47;
// The pair kernel pays from this many diagonals per pass (at the bound's step) on.
constexpr int kMinPairsPassWidth = 48;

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
    if (jHi - jLo < kMinAvx512PassWidth) // narrower passes go eight at a time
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
    if (jHi - jLo < kMinAvx2PassWidth)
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
    return (s.kForward - s.kMinForward) / 2 >= kMinPairsPassWidth;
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

// The search of the eight-diagonal kernel, for the searches the pair kernel does not pay on.
__attribute__((target("avx2"), flatten)) bool searchEight(const char16_t* a, const char16_t* b, int n, int m, int U,
                                                          int last, Diagonals& f, Diagonals& r,
                                                          const std::function<bool()>& keepGoing, const Plan& plan,
                                                          Meeting& meeting)
{
    return kAvx2Chars.search(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
}

bool searchPairsWherePaying(const char16_t* a, const char16_t* b, int n, int m, int U, int last, Diagonals& f,
                            Diagonals& r, const std::function<bool()>& keepGoing, const Plan& plan, Meeting& meeting)
{
    if (!pairsPay(a, b, n, m, U, last))
        return searchEight(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
    startPairs(a, b, n, m, last, f, r, plan);
    return searchPairs(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
}

int matchForward32(const char16_t* a, const char16_t* b, int limit)
{
    return snakeForward<32>(a, b, limit);
}

int matchBackward32(const char16_t* a, const char16_t* b, int limit)
{
    return snakeBackward<32>(a, b, limit);
}

} // namespace

const KernelTable<char16_t> kAvx512Chars{&searchAvx512, &matchForward32, &matchBackward32, &writeMatchesWide};
const KernelTable<char16_t> kAvx512PairsChars{&searchPairsWherePaying, &matchForward32, &matchBackward32, &writeMatchesWide};

} // namespace diff

#endif
