/*
 * Sends a comparison to the plain or the faster method and holds its records, running record and
 * statistics. Guarded brackets a search: it refuses a nested one, starts from empty results and
 * empties them again unless the search finishes uncancelled. Records is a view into the list, so
 * it must not be used after the next run or Clear.
 */
#include "diff/Diff.h"

#include "diff/DiffRun.h"
#include "diff/PlainDiff.h"
#include "diff/RecordList.h"

#include <algorithm>
#include <stdexcept>
#include <string>

TDiff::TDiff(QObject* aOwner, diff::Options options)
    : QObject(aOwner), fCompareList(std::make_unique<diff::RecordList>()), m_options(options)
{
    // Relies on the kernels being ordered by what they require: Avx512 asked for on a processor
    // with only AVX2 becomes Avx2.
    m_options.kernel = std::min(m_options.kernel, diff::bestKernel());
    Clear();
}

TDiff::~TDiff()
{
    Clear();
}

bool TDiff::Execute(const char16_t* pchrs1, const char16_t* pchrs2, int len1, int len2)
{
    if (m_options.plain)
        return diff::RunPlain(*this, pchrs1, pchrs2, len1, len2);
    return DiffRun<char16_t>::Execute(*this, pchrs1, pchrs2, len1, len2);
}

bool TDiff::Execute(const std::int32_t* pints1, const std::int32_t* pints2, int len1, int len2)
{
    if (m_options.plain)
        return diff::RunPlain(*this, pints1, pints2, len1, len2);
    return DiffRun<std::int32_t>::Execute(*this, pints1, pints2, len1, len2);
}

void TDiff::Clear()
{
    if (fExecuting) {
        // Called from inside the pump: freeing the list under the running comparison would
        // corrupt it, so the run is abandoned instead and empties the list on its way out.
        fCancelled = true;
        return;
    }
    ResetResults();
}

bool TDiff::Guarded(int len1, int len2, const std::function<void()>& search)
{
    // Tested before the guard exists, so a refused call leaves the outer run's flags and records
    // alone.
    if (fExecuting)
        return false;
    if (len1 < 0 || len2 < 0)
        throw std::invalid_argument("negative sequence length");
    struct RunGuard {
        TDiff& engine;
        bool finished = false;
        ~RunGuard()
        {
            // Also reached when the search throws. Clear would not do here: fExecuting is still
            // set, so it would only mark the run cancelled.
            if (!finished)
                engine.ResetResults();
            engine.fExecuting = false;
        }
    } guard{*this};
    fExecuting = true;
    fCancelled = false;
    ResetResults();
    search();
    if (fCancelled)
        return false;
    guard.finished = true;
    return true;
}

void TDiff::ResetResults()
{
    fCompareList->clear();
    LastCompareRec = TCompareRec{};
    // One before the first element, so CatchUp(3) on an empty list counts 3 - 1 + 1 = 3 matches,
    // from index 0.
    LastCompareRec.oldIndex1 = -1;
    LastCompareRec.oldIndex2 = -1;
    fDiffStats = TDiffStats();
}

TCompareRec TDiff::Compares(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return (*fCompareList)[static_cast<std::size_t>(index)];
}

int TDiff::Count() const
{
    return static_cast<int>(fCompareList->size());
}

std::span<const TCompareRec> TDiff::Records() const
{
    return *fCompareList;
}
