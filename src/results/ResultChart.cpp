/*
 * Reads exam results out of a dataset into plain rows, counts values into equal-width bins and
 * ranks rows by score. The functions share no state and each returns a new vector, so ranking
 * leaves the caller's list in its order.
 */
#include "results/ResultChart.h"

#include "data/Dataset.h"

#include <algorithm>
#include <cmath>

namespace resultchart {

// An inactive dataset gives an empty list. Columns are looked up by name once, ahead of the row
// loop.
std::vector<Result> FromDataset(const Dataset& results)
{
    std::vector<Result> out;
    if (!results.active())
        return out;
    const int name = results.fieldIndex(QStringLiteral("姓名"));
    const int number = results.fieldIndex(QStringLiteral("考生号"));
    const int speed = results.fieldIndex(QStringLiteral("正确速度"));
    const int accuracy = results.fieldIndex(QStringLiteral("正确率"));
    const int score = results.fieldIndex(QStringLiteral("分数"));
    out.reserve(static_cast<size_t>(results.recordCount()));
    for (int row = 0; row < results.recordCount(); ++row)
        out.push_back({results.value(row, name).toString(), results.value(row, number).toString(),
                       results.value(row, speed).toDouble(), results.value(row, accuracy).toDouble(),
                       results.value(row, score).toDouble()});
    return out;
}

// width must be above zero. With width 10, a top of 95 gives 9 + 1 bins and a top of 100 gives 10,
// not 11.
std::vector<Bin> Histogram(const std::vector<double>& values, double width)
{
    double top = 0;
    for (const double v : values)
        if (std::isfinite(v))
            top = std::max(top, v);
    // Counted in double and capped: a stored value far out of range must not make millions of bins.
    const double wanted = std::floor(top / width) + (std::fmod(top, width) == 0 && top > 0 ? 0 : 1);
    const int bins = static_cast<int>(std::clamp(wanted, 1.0, double(kMaxBins)));
    std::vector<Bin> out;
    for (int b = 0; b < bins; ++b)
        out.push_back({b * width, (b + 1) * width, 0});
    for (const double v : values) {
        if (!std::isfinite(v))
            continue;
        // Clamped before the cast, since converting an out-of-range double to int is undefined.
        // With ten bins, 100 goes to bin 9.
        const int b = static_cast<int>(std::clamp(std::floor(std::max(v, 0.0) / width), 0.0, double(bins - 1)));
        ++out[static_cast<size_t>(b)].count;
    }
    return out;
}

std::vector<Result> ByScore(std::vector<Result> results)
{
    std::stable_sort(results.begin(), results.end(), [](const Result& a, const Result& b) {
        if (a.score != b.score)
            return a.score > b.score;
        // Compared as text, so "10" precedes "9"; full ties keep their incoming order.
        return a.number < b.number;
    });
    return results;
}

} // namespace resultchart
