// The AVX2 kernel: eight diagonals at a time, runs compared sixteen characters at a time.
#include "diff/kernels/Avx2.h"
#include "diff/kernels/Kernels.h"

#ifdef RAVLIN_DIFF_X86

namespace diff {

namespace {

struct Avx2Passes {
    template <bool Forward>
    static bool pass(const char16_t* a, const char16_t* b, int n, int m, Diagonals& mine, const Diagonals& theirs,
                     int p, int jHi, int jLo, int kHi, bool check, Hit& hit)
    {
        return passAvx2<Forward>(a, b, n, m, mine, theirs, p, jHi, jLo, kHi, check, hit);
    }
};

// The whole loop in one function built for AVX2, with the passes inlined into it.
__attribute__((target("avx2"), flatten)) bool searchAvx2(const char16_t* a, const char16_t* b, int n, int m, int U,
                                                         int last, Diagonals& f, Diagonals& r,
                                                         const std::function<bool()>& keepGoing, const Plan& plan,
                                                         Meeting& meeting)
{
    return searchLoop<char16_t, Avx2Passes>(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
}

// Runs of matches shorter than this are written one record at a time (bench/diff_bench.md).
constexpr int kMinBlockWrite = 16;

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

void writeMatches(char* out, int count, int index1, int index2, const char16_t* e1, const char16_t* e2)
{
    if (count >= kMinBlockWrite)
        return writeMatchesAvx2(out, count, index1, index2, e1, e2);
    writeMatchesPlain(out, count, index1, index2, e1, e2);
}

} // namespace

int matchForwardAvx2(const char16_t* a, const char16_t* b, int limit)
{
    return snakeForward<16>(a, b, limit);
}

int matchBackwardAvx2(const char16_t* a, const char16_t* b, int limit)
{
    return snakeBackward<16>(a, b, limit);
}

void writeMatchesWide(char* out, int count, int index1, int index2, const char16_t* e1, const char16_t* e2)
{
    writeMatches(out, count, index1, index2, e1, e2);
}

const KernelTable<char16_t> kAvx2Chars{&searchAvx2, &matchForwardAvx2, &matchBackwardAvx2, &writeMatchesWide};

} // namespace diff

#endif
