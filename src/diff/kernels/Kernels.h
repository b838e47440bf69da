#pragma once
// The kernels: one instruction set's inner loops each, in a table chosen once per engine from
// its options. The integer form always runs the plain one.
#include "diff/Options.h"
#include "diff/kernels/Diagonals.h"
#include "diff/kernels/Platform.h"

#include <functional>

namespace diff {

// Steps D = 1 .. last of the search for the middle of a sub-problem of lengths n and m, over the
// diagonals that can still lead to a meeting by step U (see FindSplit). Both arrays must have
// been started. keepGoing runs at every kPumpEverySteps-th D; when it returns false the search
// stops. True with the first meeting; false when stopped, when none turned up by step last, or
// when a given direction did not meet at its step.
template <typename T>
using SearchFn = bool (*)(const T* a, const T* b, int n, int m, int U, int last, Diagonals& f, Diagonals& r,
                          const std::function<bool()>& keepGoing, const Plan& plan, Meeting& meeting);
// The number of equal elements from a and b on (forward) or back (backward), at most limit.
template <typename T>
using RunFn = int (*)(const T* a, const T* b, int limit);
// count match records at out (20 bytes each), of elements e1[j] and e2[j] at index1 + j and index2 + j.
template <typename T>
using WriteMatchesFn = void (*)(char* out, int count, int index1, int index2, const T* e1, const T* e2);

template <typename T>
struct KernelTable {
    SearchFn<T> search;
    RunFn<T> matchForward; // for runs that are often long (along the path)
    RunFn<T> matchBackward;
    WriteMatchesFn<T> writeMatches;
};

// The table of the kernel (or of the widest below it that this processor has).
const KernelTable<char16_t>& CharKernel(Kernel kernel);
const KernelTable<std::int32_t>& IntKernel();

// Each instruction set's table (Scalar.cpp, Avx2.cpp, Avx512.cpp).
extern const KernelTable<char16_t> kScalarChars;
extern const KernelTable<std::int32_t> kScalarInts;
#ifdef RAVLIN_DIFF_X86
extern const KernelTable<char16_t> kAvx2Chars;
extern const KernelTable<char16_t> kAvx512Chars;
extern const KernelTable<char16_t> kAvx512PairsChars;
#endif

} // namespace diff
