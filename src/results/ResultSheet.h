#pragma once
#include "results/ResultChart.h"

#include <QImage>
#include <QString>

// The printable result sheet of a slot: its results by score and the chart, as PDF.
namespace resultsheet {

// Throws std::runtime_error naming the file when it cannot be written.
void WritePdf(const QString& fileName, const QString& slotName, const std::vector<resultchart::Result>& results,
              const QImage& chart);

} // namespace resultsheet
