#pragma once
// The search's pass skeleton, shared by every kernel: one pass of a step D over a range of
// diagonals (one at a time here; a kernel brings its own wider pass), the steps of a search with
// its checks for the meeting, and the records of a run of matches.
#include "diff/kernels/Diagonals.h"
#include "diff/kernels/Runs.h"

#include <functional>

namespace diff {

// Steps D between two calls of a search's keepGoing (the window's pump).
inline constexpr int kPumpEverySteps = 200;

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
        if (D % kPumpEverySteps == 0 && !keepGoing())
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

// Match records, 20 bytes each: a zero kind and its padding, index1 + j, index2 + j, then the
// elements: e1[j] and e2[j] as two 16-bit halves and four zero bytes, or as two 32-bit words.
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

} // namespace diff
