// Step reuseSearches. Saves: a prefix shares its start corner with its parent and a suffix its
// end corner, and the parent's search from that corner already reached the values the
// sub-problem's own search from there would reach at its meeting step; they are kept and handed
// down, so only the other direction is searched (about half of each sub-problem's work). Records
// unchanged: the values handed down are exactly those the sub-problem's search would compute on
// the diagonals where its meeting can lie (see FindSplit), so it meets where and as the plain
// search meets; values that leave its box are refused and both directions are searched.
#include "diff/DiffRun.h"

using namespace diff;

// The search of a sub-problem of known distance that shares a corner with one searched before:
// only the other direction runs. False when no kept values fit (or when cancelled).
template <typename T>
bool DiffRun<T>::SearchGiven(int offset1, int offset2, int n, int m, int distance, Searches& searches, Split& split)
{
    using Given = diff::Plan::Given;
    Given given = Given::None;
    if (LoadGiven(offset1, offset2, n, m, distance, searches.fromStart, true))
        given = Given::Forward;
    else if (LoadGiven(offset1, offset2, n, m, distance, searches.fromEnd, false))
        given = Given::Backward;
    if (given == Given::None)
        return false;
    const int meetStep = (distance + 1) / 2;
    diff::Recorder forwardKept(searches.forward, kept), backwardKept(searches.backward, kept);
    const diff::Plan plan{given, meetStep, given == Given::Forward ? nullptr : &forwardKept,
                          given == Given::Backward ? nullptr : &backwardKept};
    if (!SearchSplit(s1 + offset1, s2 + offset2, n, m, meetStep, meetStep, plan, split))
        return false;
    searches.used = given;
    return true;
}

// Puts the values a chain kept for this sub-problem into its array of that direction, after
// InitDiagonals; false when there are none or they do not all lie inside the sub-problem's box.
template <typename T>
bool DiffRun<T>::LoadGiven(int offset1, int offset2, int n, int m, int distance, const Inherited& from, bool forward)
{
    diff::Diagonals& to = forward ? fDiag : bDiag;
    return VisitGiven(
        offset1, offset2, n, m, distance, from, forward,
        [&](int kLo, int kHi) {
            InitDiagonals(n, m);
            to.cover(kLo - 1, kHi + 1);
        },
        [&](int k, std::int32_t x) { to.at(k) = x; });
}

template bool DiffRun<char16_t>::SearchGiven(int, int, int, int, int, Searches&, Split&);
template bool DiffRun<std::int32_t>::SearchGiven(int, int, int, int, int, Searches&, Split&);
