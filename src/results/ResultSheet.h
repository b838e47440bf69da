#pragma once
#include "results/ResultChart.h"

#include <QImage>
#include <QString>

// The printable result sheet of a slot: its results by score and the chart, as PDF.
namespace resultsheet {

// Throws std::runtime_error naming the file when it cannot be written.
// The slot's name and date, the chart, the results by score, then the roster's absent
// examinees marked 缺考.
void WritePdf(const QString& fileName, const resultchart::Sheet& sheet, const QImage& chart);
// The chart's picture as the sheet embeds it (readable on paper once printed).
inline constexpr int kChartPictureWidth = 900;
inline constexpr int kChartPictureHeight = 300;

} // namespace resultsheet
