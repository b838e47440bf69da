#pragma once
// Where a run keeps its records, and how it writes their elements. Internal to the engine.
#include "diff/Diff.h"

#include <memory>
#include <utility>
#include <vector>

namespace diff {

// Leaves new elements uninitialised: the engine writes every record of a run of them at once.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// One contiguous block of records instead of one heap block per record.
struct RecordList : std::vector<TCompareRec, UninitialisedAllocator<TCompareRec>> {};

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
