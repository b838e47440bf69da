// Which kernel runs: the widest this processor has, or the one found fastest on it.
#include "diff/kernels/Kernels.h"

#include <algorithm>

namespace diff {

namespace {

#ifdef RAVLIN_DIFF_X86
Kernel supported()
{
    static const Kernel best = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                                   ? Kernel::Avx512Pairs
                                   : __builtin_cpu_supports("avx2") ? Kernel::Avx2 : Kernel::Plain;
    return best;
}

// AMD processors gather sixteen lanes at half the rate of eight, so the sixteen-lane pass that
// gathers twice came out slower there than the eight-lane one (Zen 5); the one that gathers once
// is the fastest there. On Intel processors, whose gathers are cheap, an eight-lane form of it was
// slower than the plain pass, which stays the default there.
Kernel preferred()
{
    static const Kernel kernel = supported() != Kernel::Avx512Pairs ? supported()
                                 : __builtin_cpu_is("amd")             ? Kernel::Avx512Pairs
                                                                       : Kernel::Avx512;
    return kernel;
}
#endif

} // namespace

Kernel bestKernel()
{
#ifdef RAVLIN_DIFF_X86
    __builtin_cpu_init(); // this may run before the processor checks are set up
    return supported();
#else
    return Kernel::Plain;
#endif
}

Kernel defaultKernel()
{
#ifdef RAVLIN_DIFF_X86
    __builtin_cpu_init();
    return preferred();
#else
    return Kernel::Plain;
#endif
}

const char* kernelName(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Plain: return "plain";
    case Kernel::Avx2: return "AVX2";
    case Kernel::Avx512: return "AVX-512";
    case Kernel::Avx512Pairs: return "AVX-512 with kept elements";
    }
    return "?";
}

const KernelTable<char16_t>& CharKernel(Kernel kernel)
{
#ifdef RAVLIN_DIFF_X86
    switch (std::min(kernel, bestKernel())) {
    case Kernel::Plain: return kScalarChars;
    case Kernel::Avx2: return kAvx2Chars;
    case Kernel::Avx512: return kAvx512Chars;
    case Kernel::Avx512Pairs: return kAvx512PairsChars;
    }
#endif
    (void)kernel;
    return kScalarChars;
}

const KernelTable<std::int32_t>& IntKernel()
{
    return kScalarInts;
}

} // namespace diff
