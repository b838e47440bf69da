// ravlin-admin-sheet.so: the PDF result sheet with its chart, loaded by ravlin-admin on demand.
#include "SheetModule.h"
#include "results/ResultChartView.h"
#include "results/ResultSheet.h"

#include <QApplication>

extern "C" Q_DECL_EXPORT int RavlinSheetRun(int argc, char** argv, int (*body)(void*), void* context)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return body(context);
}

extern "C" Q_DECL_EXPORT void RavlinSheetWrite(const QString& file, const resultchart::Sheet& sheet)
{
    // The same chart as the results window's, drawn off screen.
    ResultChartView chart;
    chart.SetResults(sheet.results);
    chart.resize(resultsheet::kChartPictureWidth, resultsheet::kChartPictureHeight);
    resultsheet::WritePdf(file, sheet, chart.Picture(QSize(resultsheet::kChartPictureWidth, resultsheet::kChartPictureHeight)));
}

extern "C" Q_DECL_EXPORT void RavlinEvidenceWrite(const QString& file, const evidence::Pack& pack)
{
    evidence::WritePdf(file, pack);
}

static_assert(std::is_same_v<decltype(&RavlinSheetRun), sheetmodule::RunFn>);
static_assert(std::is_same_v<decltype(&RavlinEvidenceWrite), sheetmodule::EvidenceFn>);
static_assert(std::is_same_v<decltype(&RavlinSheetWrite), sheetmodule::WriteFn>);
