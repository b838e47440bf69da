#pragma once
// Character and integer diff: the linear-space divide-and-conquer form of Myers' O(ND) shortest
// edit script ("An O(ND) Difference Algorithm and Its Variations", Algorithmica 1986, 4b);
// deletions and additions that meet become modifications. No Qt widgets: the server uses it too.
//
// The records are exactly those of the plain method (PlainDiff.cpp, also an option). Each
// speed-up over it is a step Options can switch off, in a file of its own (DistanceBound.cpp,
// ReuseSearches.cpp, NarrowSubproblems.cpp, SmallDistances.cpp; the narrowed cones in
// DiffRun.cpp); the search runs eight or sixteen diagonals at a time where the processor has
// AVX2 or AVX-512 (kernels/, the kernel also an option).
#include "diff/Options.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

namespace diff { struct RecordList; } // RecordList.h, internal

enum class TChangeKind : std::uint8_t { ckNone = 0, ckAdd = 1, ckDelete = 2, ckModify = 3 };

// The two elements of a record: of the character form, or of the integer form.
struct TCompareChars {
    char16_t chr1;
    char16_t chr2;
};
struct TCompareInts {
    std::int32_t int1;
    std::int32_t int2;
};

// Trivial, so the engine can lay out a run of records without touching them twice;
// TCompareRec{} is all zero. 20 bytes: the engine writes runs of them at once.
struct TCompareRec {
    TChangeKind Kind;
    std::int32_t oldIndex1;
    std::int32_t oldIndex2;
    union { // the character form's elements share storage with the integer form's
        TCompareChars chars;
        TCompareInts ints;
    };
};

struct TDiffStats {
    std::int32_t matches = 0;
    std::int32_t adds = 0;
    std::int32_t deletes = 0;
    std::int32_t modifies = 0;
};

// Owned by its QObject parent, which frees it. Runs on the caller's thread and calls the pump
// at every recursive step and every 200th D, so a window stays alive and may Cancel. Sequences
// longer than 16,777,215 elements after trimming are compared whole (the arrays are not capped).
class TDiff : public QObject {
    Q_OBJECT
public:
    using Pump = std::function<void()>;

    explicit TDiff(QObject* aOwner = nullptr, diff::Options options = {}); // Create
    ~TDiff() override;                                                   // Destroy

    const diff::Options& EngineOptions() const { return m_options; }
    void SetPump(Pump pump) { m_pump = std::move(pump); }

    bool Execute(const char16_t* pchrs1, const char16_t* pchrs2, int len1, int len2);
    bool Execute(const std::int32_t* pints1, const std::int32_t* pints2, int len1, int len2);
    void Cancel() { fCancelled = true; }
    // While a run is pumping, Clear abandons it (as Cancel does) instead of freeing its list.
    void Clear();
    int Count() const;
    TCompareRec Compares(int index) const; // std::out_of_range outside 0..Count-1
    TDiffStats DiffStats() const { return fDiffStats; }
    bool Cancelled() const { return fCancelled; }
    bool Executing() const { return fExecuting; }

    // The records in order, without copying (for the document builder and the scorer).
    std::span<const TCompareRec> Records() const;

private:
    template <typename T>
    friend class DiffRun;
    template <typename T>
    friend class PlainRun;

    std::unique_ptr<diff::RecordList> fCompareList;
    bool fCancelled = false;
    bool fExecuting = false;
    TCompareRec LastCompareRec;
    TDiffStats fDiffStats;
    Pump m_pump;
    diff::Options m_options;

    void ResetResults(); // the list, the running record and the statistics, emptied
    // One run of search around trim-search-catch-up: refused while one runs; a fresh list; the
    // flag cleared on every way out; a run that does not finish (cancelled, or cut short by an
    // exception from the pump) leaves an empty list rather than half of one.
    bool Guarded(int len1, int len2, const std::function<void()>& search);
};
