// The plain kernel: one diagonal at a time, runs compared sixteen bytes at a time (SSE2).
#include "diff/kernels/Kernels.h"
#include "diff/kernels/PassSkeleton.h"

namespace diff {

namespace {

template <typename T>
bool search(const T* a, const T* b, int n, int m, int U, int last, Diagonals& f, Diagonals& r,
            const std::function<bool()>& keepGoing, const Plan& plan, Meeting& meeting)
{
    return searchLoop<T, ScalarPasses>(a, b, n, m, U, last, f, r, keepGoing, plan, meeting);
}

} // namespace

const KernelTable<char16_t> kScalarChars{&search<char16_t>, &matchForward<char16_t>, &matchBackward<char16_t>,
                                         &writeMatchesPlain<char16_t>};
const KernelTable<std::int32_t> kScalarInts{&search<std::int32_t>, &matchForward<std::int32_t>,
                                            &matchBackward<std::int32_t>, &writeMatchesPlain<std::int32_t>};

} // namespace diff
