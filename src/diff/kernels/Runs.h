#pragma once
// Runs of equal elements: how far two sequences agree from a point on, forward or backward.
#include "diff/kernels/Platform.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#ifdef RAVLIN_DIFF_X86
#include <immintrin.h>
#endif

namespace diff {

// Number of equal elements a[i] == b[i] from i = 0 up, at most limit; compares sixteen bytes
// at once (SSE2 is part of every x86-64), eight elsewhere.
template <typename T>
inline int matchForward(const T* a, const T* b, int limit)
{
    int i = 0;
#if defined(__SSE2__)
    constexpr int perBlock = 16 / sizeof(T);
    for (; i + perBlock <= limit; i += perBlock) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        if (const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF)
            return i + std::countr_zero(differ) / static_cast<int>(sizeof(T));
    }
#endif
    constexpr int perWord = 8 / sizeof(T);
    while (i + perWord <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (const std::uint64_t d = x ^ y)
            return i + std::countr_zero(d) / (8 * static_cast<int>(sizeof(T)));
        i += perWord;
    }
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

// Number of equal elements a[-i] == b[-i] from i = 0 down, at most limit.
template <typename T>
inline int matchBackward(const T* a, const T* b, int limit)
{
    int i = 0;
#if defined(__SSE2__)
    constexpr int perBlock = 16 / sizeof(T);
    for (; i + perBlock <= limit; i += perBlock) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a - i - (perBlock - 1)));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b - i - (perBlock - 1)));
        if (const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF)
            return i + (std::countl_zero(differ) - 16) / static_cast<int>(sizeof(T));
    }
#endif
    constexpr int perWord = 8 / sizeof(T);
    while (i + perWord <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a - i - (perWord - 1), 8);
        std::memcpy(&y, b - i - (perWord - 1), 8);
        if (const std::uint64_t d = x ^ y)
            return i + std::countl_zero(d) / (8 * static_cast<int>(sizeof(T)));
        i += perWord;
    }
    while (i < limit && a[-i] == b[-i])
        ++i;
    return i;
}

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

} // namespace diff
