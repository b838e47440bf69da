#pragma once
// How a diff engine runs: the kernel (instruction set) and the speed-ups switched on.

namespace diff {

// The instruction sets the search runs on: one diagonal at a time, eight (AVX2), sixteen
// (AVX-512), or sixteen fetching one element per diagonal (AVX-512 where gathers are slow).
// The integer form always runs one at a time. Every kernel gives the same records.
enum class Kernel { Plain, Avx2, Avx512, Avx512Pairs };
Kernel bestKernel();    // the widest this processor runs
Kernel defaultKernel(); // the fastest here: what a run uses unless told otherwise
const char* kernelName(Kernel kernel);

// The engine's speed-ups over the plain method, each switchable; none changes a record (each is
// explained in the file named after it, the narrowed cones in DiffRun.cpp). Switched off, the
// search does what the plain method does there.
struct Steps {
    bool distanceBound = true;     // an upper bound on the distance first (DistanceBound)
    bool narrowedCones = true;     // only the diagonals that can still meet by the bound's step
    bool reuseSearches = true;     // a sub-problem takes the values kept from its parent's search
    bool smallDistances = true;    // distances two and three solved by their shape
    bool narrowSubproblems = true; // few differences (besides a length difference) on small arrays
    bool operator==(const Steps&) const = default;
};

// How one engine runs; tests and benchmarks give their own, nothing process-wide changes.
struct Options {
    Kernel kernel = defaultKernel(); // one the processor lacks runs as the widest below it
    bool plain = false;              // the plain method (PlainDiff.cpp) instead of the engine's search
    Steps steps;
};

} // namespace diff
