// The records: matches caught up in one go, additions and deletions paired into modifications.
#include "diff/DiffRun.h"
#include "diff/RecordList.h"

#include <cstddef>

using namespace diff;

template <typename T>
void DiffRun<T>::CatchUp(int offset1)
{
    // The matches up to offset1, written in one go: the running record ends as the last of them.
    TCompareRec& last = engine.LastCompareRec;
    // Matches advance both indexes equally, so sequence 1 alone gives the count. With
    // last.oldIndex1 at 4 and offset1 at 8, elements 5, 6 and 7 are written; with offset1 at 5 the
    // count is 0 and last keeps its kind, so touching changes can still pair.
    const int count = offset1 - 1 - last.oldIndex1;
    if (count <= 0)
        return;
    TCompareRec* out = grow(*engine.fCompareList, count);
    // A match record is its indexes and elements and zeros: written as plain words.
    static_assert(sizeof(TCompareRec) == 20 && offsetof(TCompareRec, oldIndex1) == 4 &&
                  offsetof(TCompareRec, oldIndex2) == 8 && offsetof(TCompareRec, ints) == 12);
    static_assert(static_cast<int>(TChangeKind::ckNone) == 0);
    kernels.writeMatches(reinterpret_cast<char*>(out), count, last.oldIndex1 + 1, last.oldIndex2 + 1, s1 + last.oldIndex1 + 1,
                         s2 + last.oldIndex2 + 1);
    // The copied kind is ckNone, so the next change finds nothing to pair with and starts its own
    // run.
    last = out[count - 1];
    engine.fDiffStats.matches += count;
}

// While last is an addition or a deletion, runStart is the first record of that run not yet
// paired. Three deletions followed by five additions become three modifications and two additions;
// followed by two, they leave the third deletion at runStart for a later addition.
template <typename T>
void DiffRun<T>::AppendChange(int offset1, int count, TChangeKind kind)
{
    CatchUp(offset1);
    TCompareRec& last = engine.LastCompareRec;
    auto& list = *engine.fCompareList;
    TDiffStats& stats = engine.fDiffStats;
    if (kind == TChangeKind::ckAdd) {
        int i = 0;
        for (; i < count && last.Kind == TChangeKind::ckDelete; ++i) {
            const std::size_t j = runStart++;
            TCompareRec& r = list[j];
            r.Kind = TChangeKind::ckModify;
            --stats.deletes;
            ++stats.modifies;
            ++last.oldIndex2;
            r.oldIndex2 = last.oldIndex2;
            setSecond(r, s2[last.oldIndex2]);
            // The run's final record is now paired; the new kind ends the loop before runStart can
            // index past the list.
            if (j == list.size() - 1)
                last.Kind = TChangeKind::ckModify;
        }
        if (i == count)
            return;
        // Nothing left to pair with: the rest are appended in one go.
        if (last.Kind != TChangeKind::ckAdd)
            runStart = list.size();
        const int rest = count - i;
        TCompareRec* out = grow(list, rest);
        for (int e = 0; e < rest; ++e) {
            TCompareRec& r = out[e];
            r.Kind = TChangeKind::ckAdd;
            r.oldIndex1 = last.oldIndex1;
            r.oldIndex2 = last.oldIndex2 + 1 + e;
            // Zeroed before setSecond, because the character and integer elements share storage.
            r.ints.int1 = 0;
            r.ints.int2 = 0;
            setSecond(r, s2[r.oldIndex2]);
        }
        last = out[rest - 1];
        stats.adds += rest;
    } else if (kind == TChangeKind::ckDelete) {
        int i = 0;
        // The mirror case: a pending addition already has its sequence 2 element, so pairing fills
        // in only the index and element of sequence 1.
        for (; i < count && last.Kind == TChangeKind::ckAdd; ++i) {
            const std::size_t j = runStart++;
            TCompareRec& r = list[j];
            r.Kind = TChangeKind::ckModify;
            --stats.adds;
            ++stats.modifies;
            ++last.oldIndex1;
            r.oldIndex1 = last.oldIndex1;
            setFirst(r, s1[last.oldIndex1]);
            if (j == list.size() - 1)
                last.Kind = TChangeKind::ckModify;
        }
        if (i == count)
            return;
        // Set before grow, while the size is still the index of the first new record; an open run
        // of deletions keeps its start.
        if (last.Kind != TChangeKind::ckDelete)
            runStart = list.size();
        const int rest = count - i;
        TCompareRec* out = grow(list, rest);
        for (int e = 0; e < rest; ++e) {
            TCompareRec& r = out[e];
            r.Kind = TChangeKind::ckDelete;
            r.oldIndex1 = last.oldIndex1 + 1 + e;
            r.oldIndex2 = last.oldIndex2;
            r.ints.int1 = 0;
            r.ints.int2 = 0;
            setFirst(r, s1[r.oldIndex1]);
        }
        last = out[rest - 1];
        stats.deletes += rest;
    }
}

// The template bodies are in this source file, so other files link against these two element
// types.
template void DiffRun<char16_t>::CatchUp(int);
template void DiffRun<std::int32_t>::CatchUp(int);
template void DiffRun<char16_t>::AppendChange(int, int, TChangeKind);
template void DiffRun<std::int32_t>::AppendChange(int, int, TChangeKind);
