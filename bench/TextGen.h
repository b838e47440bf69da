#pragma once
// Chinese test texts with random edits, shared by the benchmarks.
#include <random>
#include <string>

namespace bench {

inline std::u16string chineseText(std::mt19937& rng, int length)
{
    std::uniform_int_distribution<int> ch(0x4E00, 0x4E00 + 2999);
    std::u16string s(static_cast<size_t>(length), u' ');
    for (auto& c : s)
        c = static_cast<char16_t>(ch(rng));
    return s;
}

// Substitutions, insertions and deletions, each a third of the edits.
inline std::u16string edit(std::mt19937& rng, const std::u16string& s, double rate)
{
    std::uniform_real_distribution<double> p(0, 1);
    std::uniform_int_distribution<int> ch(0x4E00, 0x4E00 + 2999);
    std::u16string out;
    out.reserve(s.size() + s.size() / 10);
    for (char16_t c : s) {
        const double r = p(rng);
        if (r < rate / 3)
            out += static_cast<char16_t>(ch(rng));
        else if (r < 2 * rate / 3)
            continue;
        else if (r < rate) {
            out += c;
            out += static_cast<char16_t>(ch(rng));
        } else
            out += c;
    }
    return out;
}

} // namespace bench
