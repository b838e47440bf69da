#include "exam/TypedPrefix.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace exam {

std::optional<int> TypedPrefixLength(const QString& article, const QString& typed,
                                     std::chrono::steady_clock::time_point deadline)
{
    const int n = static_cast<int>(article.size());
    const int m = static_cast<int>(typed.size());
    if (m == 0)
        return 0;
    const int words = (m + 63) / 64;

    // One bit mask of typed positions per distinct typed character. The characters are numbered
    // first and the masks allocated once: grown one character at a time, a Chinese text's
    // hundreds of distinct characters copied the table hundreds of times (most of a review's
    // comparison time).
    std::vector<std::int32_t> maskOf(65536, -1);
    std::int32_t distinct = 0;
    for (int i = 0; i < m; ++i)
        if (std::int32_t& index = maskOf[typed[i].unicode()]; index < 0)
            index = distinct++;
    std::vector<std::uint64_t> masks(static_cast<size_t>(distinct) * static_cast<size_t>(words), 0);
    for (int i = 0; i < m; ++i)
        masks[static_cast<size_t>(maskOf[typed[i].unicode()]) * static_cast<size_t>(words) + static_cast<size_t>(i / 64)] |=
            std::uint64_t{1} << (i % 64);

    // V: a 1 bit for each typed position not yet in the subsequence; the LCS is m - ones(V).
    std::vector<std::uint64_t> v;
    auto reset = [&] {
        v.assign(static_cast<size_t>(words), ~std::uint64_t{0});
        if (m % 64)
            v.back() = (std::uint64_t{1} << (m % 64)) - 1;
    };
    // One article character: V' = (V + U) | (V - U) with U = V & match; U is a subset of V, so
    // V - U never borrows. Returns whether the LCS grew.
    //
    // Counting V's ones after each step would cost a popcount per word (a library call where the
    // processor's instruction is not assumed, half the time of a whole exam's scoring). Within
    // each run of ones holding a match, the lowest match turns to 0 and the carry turns the 0
    // above the run to 1, so the count of ones falls only when the carry runs past the last typed
    // position: the LCS grows by one exactly then.
    const int topBit = m % 64;
    auto step = [&](char16_t c) {
        const std::uint64_t* match = &masks[static_cast<size_t>(maskOf[c]) * static_cast<size_t>(words)];
        std::uint64_t carry = 0;
        bool grew = false;
        for (int w = 0; w < words; ++w) {
            std::uint64_t& word = v[static_cast<size_t>(w)];
            const std::uint64_t u = word & match[w];
            std::uint64_t partial = 0, sum = 0;
            const bool over1 = __builtin_add_overflow(word, u, &partial);
            const bool over2 = __builtin_add_overflow(partial, carry, &sum);
            carry = (over1 || over2) ? 1 : 0;
            std::uint64_t next = sum | (word & ~u);
            if (w == words - 1) {
                if (topBit) { // the carry past the last typed position lands on this bit, and is dropped
                    grew = ((sum >> topBit) & 1) != 0;
                    next &= (std::uint64_t{1} << topBit) - 1;
                } else {
                    grew = carry != 0;
                }
            }
            word = next;
        }
        return grew;
    };

    reset();
    int best = 0, bestAt = 0; // the LCS only grows: it is at its greatest each time it grows
    for (int j = 0; j < n && best < m; ++j) {
        if ((j & 255) == 255 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        if (maskOf[article[j].unicode()] < 0) // a character nobody typed changes nothing
            continue;
        if (step(article[j].unicode())) {
            ++best;
            bestAt = j + 1;
        }
    }
    // Again up to that point: the typed characters after the last one placed in the subsequence
    // stand in place of the article's next ones (typed wrong), not beyond the end of the typing.
    reset();
    for (int j = 0; j < bestAt; ++j) {
        if ((j & 255) == 255 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        if (maskOf[article[j].unicode()] >= 0)
            step(article[j].unicode());
    }
    // The zeros of V mark the typed positions in the subsequence: the last one ends it.
    int lastPlaced = 0;
    for (int w = words - 1; w >= 0; --w) {
        const std::uint64_t valid = (w == words - 1 && m % 64) ? (std::uint64_t{1} << (m % 64)) - 1 : ~std::uint64_t{0};
        const std::uint64_t zeros = ~v[static_cast<size_t>(w)] & valid;
        if (zeros) {
            lastPlaced = w * 64 + (63 - std::countl_zero(zeros)) + 1;
            break;
        }
    }
    return std::min(n, bestAt + (m - lastPlaced));
}

} // namespace exam
