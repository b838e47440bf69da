#pragma once
// The diagonal arrays of the search and what one search keeps for the sub-problems after it.
// A pass only reads the other parity of its own array (written at step D - 1), so the diagonals
// of one pass are independent of each other and may be worked on several at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace diff {

constexpr std::int32_t kForwardUnreached = -2147483647;
constexpr std::int32_t kBackwardUnreached = 2147483647;

// One value per diagonal k from -(M + 1) to M + 1, even and odd diagonals in separate halves, so
// the neighbours k - 1 and k + 1 of a run of diagonals of one parity lie side by side.
class Diagonals {
public:
    void allocate(int M)
    {
        kLimit = M + 1;
        base = (M + 3) & ~1; // even, and k + base > 0 for every k used
        const int halfSize = (base + M + 2) / 2 + 2;
        buffer.reset(new std::int32_t[2 * static_cast<std::size_t>(halfSize)]); // filled as the search widens
        halves[0] = buffer.get();
        halves[1] = buffer.get() + halfSize;
        halfCapacity = halfSize;
        pairBuffer.reset();
    }
    void release()
    {
        buffer.reset();
        pairBuffer.reset();
    }

    // Beside each value, the elements its search stopped at, for the kernel that keeps them:
    // room for diagonals kLo .. kHi (a search's), kept from one search to the next and grown when
    // a search needs more. Entries hold what the search wrote; the rest are never read.
    void keepPairs(int kLo, int kHi)
    {
        const int first = pos(std::max(kLo, -kLimit)) - 1;
        const int last = pos(std::min(kHi, kLimit)) + 1;
        if (!pairBuffer || first < pairFirst || last > pairLast) {
            pairBuffer.reset(); // the old stretch is not needed any more: freed before the new one
            pairFirst = first;
            pairLast = last;
            pairBuffer.reset(new std::int32_t[2 * static_cast<std::size_t>(last - first + 1)]);
        }
        // Indexed by position like the values, from the first position kept.
        const std::intptr_t origin = reinterpret_cast<std::intptr_t>(pairBuffer.get()) -
                                     static_cast<std::intptr_t>(sizeof(std::int32_t)) * pairFirst;
        pairHalves[0] = reinterpret_cast<std::int32_t*>(origin);
        pairHalves[1] = reinterpret_cast<std::int32_t*>(
            origin + static_cast<std::intptr_t>(sizeof(std::int32_t)) * (pairLast - pairFirst + 1));
    }
    std::int32_t& pairAt(int k) { return pairHalves[k & 1][(k + base) >> 1]; }
    std::int32_t* pairHalf(int parity) { return pairHalves[parity & 1]; }

    std::int32_t& at(int k) { return halves[k & 1][(k + base) >> 1]; }
    std::int32_t at(int k) const { return halves[k & 1][(k + base) >> 1]; }
    // Position of diagonal k within its half; k - 1 and k + 1 sit at pos(k) + (k & 1) - 1 and pos(k) + (k & 1) in the other.
    int pos(int k) const { return (k + base) >> 1; }
    std::int32_t* half(int parity) { return halves[parity & 1]; }
    const std::int32_t* half(int parity) const { return halves[parity & 1]; }

    // The whole buffer as scratch space of at least 2M + 3 entries.
    std::int32_t* scratch() { return buffer.get(); }
    int capacity() const { return 2 * halfCapacity; }

    // Every entry starts unreached but for the start; only the entries a step reads are filled,
    // as the search widens, which costs O(D) instead of O(M) for a sub-problem with few differences.
    void start(int k, std::int32_t value, std::int32_t unreached)
    {
        at(k) = value;
        lo = hi = k;
        fill = unreached;
    }
    // The diagonals that hold values: entries outside them were never written.
    int lowest() const { return lo; }
    int highest() const { return hi; }
    // Fills a stretch ahead at a time: most steps widen the range by one diagonal at each end.
    void cover(int from, int to)
    {
        if (lo > from) {
            const int newLo = std::max(from - kAhead, -kLimit);
            for (int k = lo - 1; k >= newLo; --k)
                at(k) = fill;
            lo = newLo;
        }
        if (hi < to) {
            const int newHi = std::min(to + kAhead, kLimit);
            for (int k = hi + 1; k <= newHi; ++k)
                at(k) = fill;
            hi = newHi;
        }
    }

private:
    std::unique_ptr<std::int32_t[]> buffer;
    std::int32_t* halves[2] = {nullptr, nullptr};
    std::unique_ptr<std::int32_t[]> pairBuffer;
    std::int32_t* pairHalves[2] = {nullptr, nullptr};
    int pairFirst = 0, pairLast = -1; // the positions it holds in each half
    int halfCapacity = 0;
    static constexpr int kAhead = 32; // entries filled ahead by cover (bench/diff_bench.md)
    int kLimit = 0; // diagonals -kLimit .. kLimit fit
    int base = 0;
    int lo = 0, hi = 0;
    std::int32_t fill = 0;
};

struct Hit {
    int k; // the diagonal where the two searches met
    int x; // and the value reached on it
};

struct Meeting {
    int D;        // the step
    bool forward; // found by the forward pass (else by the backward one)
    Hit hit;
};

// Values one search reached at chosen steps, kept for the sub-problems that later start from the
// same corner: a prefix shares its parent's start, a suffix its end. A path from that corner to a
// point inside such a sub-problem's box stays inside the box, so where the kept values lie inside
// it they are the sub-problem's own, and it need not search from that corner again.
struct Snapshot {
    int step;             // wanted
    bool taken;           // and reached by a whole pass
    int kLo, kHi;         // diagonals kLo, kLo + 2, .., kHi
    std::size_t at;       // where their values start in the store
};

struct Chain {
    static constexpr int kMaxLength = 34; // the steps at least halve from one entry to the next
    int origin1, origin2;                 // offsets of the sub-problem that searched
    int length = 0;
    Snapshot entries[kMaxLength];         // for the nearest sub-problem first; steps decrease
};

// Fills a chain's entries as the search passes their steps.
class Recorder {
public:
    Recorder(Chain& chain, std::vector<std::int32_t>& store) : chain(chain), store(store)
    {
        for (int i = 0; i < chain.length; ++i)
            chain.entries[i].taken = false;
        pending = chain.length - 1;
        nextStep = pending >= 0 ? chain.entries[pending].step : -1;
    }
    int next() const { return nextStep; }
    // count values of one pass at step D, the last of them on diagonal kHi.
    void take(int D, int kHi, const std::int32_t* values, int count)
    {
        Snapshot& s = chain.entries[pending];
        s = {D, true, kHi - 2 * (count - 1), kHi, store.size()};
        store.insert(store.end(), values, values + count);
        --pending;
        nextStep = pending >= 0 ? chain.entries[pending].step : -1;
    }

private:
    Chain& chain;
    std::vector<std::int32_t>& store;
    int pending;
    int nextStep;
};

// What a search takes from before and keeps for later.
struct Plan {
    enum class Given { None, Forward, Backward };
    // A direction whose values at the step of the meeting are already in its array: the search
    // runs only the other one, the sub-problem's distance (and so that step) being known.
    Given given = Given::None;
    int meetStep = 0;
    Recorder* forward = nullptr; // where each search's values are kept, if anywhere
    Recorder* backward = nullptr;
};

// The diagonals a forward and a backward pass of step D cover: Myers' ranges, narrowed to the
// cones of the meetings possible by step U (see FindSplit).
struct StepRanges {
    int kForward, kMinForward, kBackward, kMinBackward;
};

// The highest k <= k0 of k0's parity that is at most limit.
inline int lowerTo(int k0, int limit)
{
    return k0 > limit ? k0 - ((k0 - limit + 1) >> 1) * 2 : k0;
}

inline StepRanges stepRanges(int n, int m, int U, int D)
{
    const int delta = n - m;
    return {lowerTo(lowerTo(D, n), delta + 2 * U - D + 1), std::max({-m, -D, delta - 2 * U + D - 1}),
            lowerTo(lowerTo(delta + D, n), 2 * U - D + 1), std::max({-m, delta - D, -2 * U + D - 1})};
}

} // namespace diff
