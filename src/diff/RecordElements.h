#pragma once
// The elements of a record, written as the character or the integer form keeps them.
#include "diff/Diff.h"

namespace diff {

template <typename T>
inline void setFirst(TCompareRec& r, T e)
{
    if constexpr (sizeof(T) == 2)
        r.chars.chr1 = e;
    else
        r.ints.int1 = e;
}

template <typename T>
inline void setSecond(TCompareRec& r, T e)
{
    if constexpr (sizeof(T) == 2)
        r.chars.chr2 = e;
    else
        r.ints.int2 = e;
}

} // namespace diff
