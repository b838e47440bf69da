// Step smallDistances. Saves: most sub-problems near the bottom of the recursion have distance
// two or three, and the searches there cost more than the records they write; their path is read
// off the shape of the two texts instead. Records unchanged: each shape is split where the search
// would split it and solved by the same recursive steps, in the same order (with a pump at each);
// a shape that both orders of changes fit is left to the search.
#include "diff/DiffRun.h"

#include <algorithm>

using namespace diff;

namespace {

// The shapes a path of two changes can take in a sub-problem whose first elements differ and
// whose last elements differ: both changes sit at the ends with one run of matches between them.
// Unclear when both orders fit (an alternating pattern), which only the search decides.
enum class TwoChanges { None, Unclear, DeleteDelete, AddAdd, DeleteAdd, AddDelete };

template <typename T>
TwoChanges twoChanges(const T* a, const T* b, int n, int m, const diff::KernelTable<T>& kernels)
{
    const auto matchForwardLong = kernels.matchForward;
    if (n == m + 2)
        return matchForwardLong(a + 1, b, m) == m ? TwoChanges::DeleteDelete : TwoChanges::None;
    if (m == n + 2)
        return matchForwardLong(a, b + 1, n) == n ? TwoChanges::AddAdd : TwoChanges::None;
    if (n != m || n == 0)
        return TwoChanges::None;
    if (n == 1)
        return TwoChanges::DeleteAdd;
    const bool deleteFirst =
        a[1] == b[0] && a[n - 1] == b[n - 2] && matchForwardLong(a + 1, b, n - 1) == n - 1;
    const bool addFirst = a[0] == b[1] && a[n - 2] == b[n - 1] && matchForwardLong(a, b + 1, n - 1) == n - 1;
    if (deleteFirst && addFirst)
        return TwoChanges::Unclear;
    return deleteFirst ? TwoChanges::DeleteAdd : addFirst ? TwoChanges::AddDelete : TwoChanges::None;
}

} // namespace

// A sub-problem of distance two whose path is plain, solved as the recursion would solve it:
// the split leaves the two changes as sub-problems of one element each. False (nothing done)
// when the path is not plain.
template <typename T>
bool DiffRun<T>::SolveTwo(int offset1, int offset2, int n, int m)
{
    const TwoChanges shape = twoChanges(s1 + offset1, s2 + offset2, n, m, kernels);
    if (shape == TwoChanges::None || shape == TwoChanges::Unclear)
        return false;
    const bool deleteFirst = shape == TwoChanges::DeleteDelete || shape == TwoChanges::DeleteAdd;
    const bool deleteLast = shape == TwoChanges::DeleteDelete || shape == TwoChanges::AddDelete;
    // The two one-element sub-problems, each a recursive step of its own (pumped even once cancelled).
    pump();
    if (!engine.fCancelled)
        AppendChange(offset1, 1, deleteFirst ? TChangeKind::ckDelete : TChangeKind::ckAdd);
    pump();
    if (!engine.fCancelled)
        AppendChange(deleteLast ? offset1 + n - 1 : offset1 + n, 1,
                     deleteLast ? TChangeKind::ckDelete : TChangeKind::ckAdd);
    return true;
}

// A sub-problem of distance three, split without a search. Its odd distance meets in the forward
// pass of step two, on one of the two diagonals the backward pass of step one reached: the one
// above (the last change adds b's last element) whenever the rest before it is a path of two
// changes, else the one below (it deletes a's last element). So the suffix is that one change
// and the prefix what precedes the run of matches before it. False (nothing done) when neither
// fits, which the search then sorts out.
template <typename T>
bool DiffRun<T>::SolveThree(int offset1, int offset2, int n, int m)
{
    const T* const a = s1 + offset1;
    const T* const b = s2 + offset2;
    const int delta = n - m;
    if (delta != 1 && delta != -1 && delta != 3 && delta != -3)
        return false;
    for (const bool addLast : {true, false}) {
        if (addLast ? delta == 3 : delta == -3) // no such change on that path
            continue;
        const int end1 = addLast ? n : n - 1; // where the last change starts
        const int end2 = addLast ? m - 1 : m;
        const int back =
            end1 > 0 && end2 > 0 ? matchBackwardLong(a + end1 - 1, b + end2 - 1, std::min(end1, end2)) : 0;
        if (twoChanges(a, b, end1 - back, end2 - back, kernels) == TwoChanges::None)
            continue;
        RecursiveDiff(offset1, offset2, end1 - back, end2 - back, 2, {}, {});
        RecursiveDiff(offset1 + end1, offset2 + end2, n - end1, m - end2, 1, {}, {});
        return true;
    }
    return false;
}

template bool DiffRun<char16_t>::SolveTwo(int, int, int, int);
template bool DiffRun<std::int32_t>::SolveTwo(int, int, int, int);
template bool DiffRun<char16_t>::SolveThree(int, int, int, int);
template bool DiffRun<std::int32_t>::SolveThree(int, int, int, int);
