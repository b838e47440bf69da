#pragma once
#include <QString>
#include <vector>

class Dataset;

// What the results chart and the result sheet show of a slot's results.
namespace resultchart {

struct Result {
    QString name;
    QString number;
    double speed = 0;    // 正确速度, per minute
    double accuracy = 0; // 正确率, percent
    double score = 0;    // 分数
};

struct Bin {
    double lower; // included
    double upper; // excluded, but the last bin also holds its upper bound
    int count;
};

// The rows of a results dataset (the exam results query), in its order.
std::vector<Result> FromDataset(const Dataset& results);

// An examinee of the slot's roster without a result: listed on the sheet as 缺考.
struct Absent {
    QString name;
    QString number;
};

// What the result sheet shows: the slot, its date, the results and the absent.
struct Sheet {
    QString slotName;
    QString date; // the slot's creation day, "yyyy-MM-dd"; empty when unknown
    std::vector<Result> results;
    std::vector<Absent> absent;
};

// Equal bins of the given width from 0 up to the largest value (at least one bin); a value
// on a boundary belongs to the bin it starts; negative values go to the first bin.
std::vector<Bin> Histogram(const std::vector<double>& values, double width);
inline constexpr int kMaxBins = 100; // the last one takes everything above
inline constexpr double kSpeedBinWidth = 10;    // characters per minute
inline constexpr double kAccuracyBinWidth = 10; // percentage points

// Highest score first; equal scores by number.
std::vector<Result> ByScore(std::vector<Result> results);

} // namespace resultchart
