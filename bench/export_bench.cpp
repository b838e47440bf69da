// Runs: QT_QPA_PLATFORM=offscreen build/bench/export_bench
// Grid export: 100,000 x 20 to .xlsx against a bare libxlsxwriter program writing the same cells
// (our overhead), and 65,000 x 20 to .xls against that .xlsx time.
#include "RatioReporter.h"
#include "util/ExcelTable.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <xlsxwriter.h>

namespace {

// Points to main's temporary folder, which outlives the runs and is removed with its files at the
// end.
QTemporaryDir* g_dir;

// Half numbers, half short Chinese texts, as a results grid holds.
class Grid : public ExcelTable {
public:
    explicit Grid(int rows) : m_rows(rows) {}
    int rowCount() const override { return m_rows; }
    int columnCount() const override { return 20; }
    QString caption(int c) const override { return QStringLiteral("列%1").arg(c); }
    QVariant value(int r, int c) const override
    {
        // Row 1, column 2 gives 22 / 4 = 5.5; row 1, column 3 gives 考生4. The texts repeat after
        // 1,000 values.
        if (c % 2 == 0)
            return double(r * 20 + c) / 4;
        return QStringLiteral("考生%1").arg((r + c) % 1000);
    }

private:
    int m_rows;
};

void BM_OurXlsx(benchmark::State& state)
{
    const Grid grid(100000);
    for (auto _ : state)
        excel::WriteXlsx(g_dir->filePath(QStringLiteral("ours.xlsx")), grid);
}

void BM_BareXlsx(benchmark::State& state)
{
    const Grid grid(100000);
    for (auto _ : state) {
        lxw_workbook_options options{};
        // In this mode libxlsxwriter keeps only the current row in memory and writes it out when a
        // later one begins, so the cells must go in row by row.
        options.constant_memory = LXW_TRUE;
        lxw_workbook* wb = workbook_new_opt(QFile::encodeName(g_dir->filePath(QStringLiteral("bare.xlsx"))).constData(), &options);
        lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
        // The captions take row 0, which is why the data below goes to r + 1.
        for (int c = 0; c < 20; ++c)
            worksheet_write_string(ws, 0, c, grid.caption(c).toUtf8().constData(), nullptr);
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < 20; ++c) {
                const QVariant v = grid.value(r, c);
                if (c % 2 == 0)
                    worksheet_write_number(ws, r + 1, c, v.toDouble(), nullptr);
                else
                    worksheet_write_string(ws, r + 1, c, v.toString().toUtf8().constData(), nullptr);
            }
        // Closing finishes the file and frees the workbook, so it belongs inside the timed loop.
        workbook_close(wb);
    }
}

void BM_OurXls(benchmark::State& state)
{
    // An .xls sheet ends at 65,536 rows, the caption row included, so the 100,000 rows of the
    // other grid would not fit.
    const Grid grid(65000);
    for (auto _ : state)
        excel::WriteXls(g_dir->filePath(QStringLiteral("ours.xls")), grid);
}

// The three repetitions give the reporter a median to keep.
BENCHMARK(BM_OurXlsx)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_BareXlsx)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_OurXls)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n.xlsx 100,000 x 20: ours / bare libxlsxwriter = %.2f (target <= 1.3)\n",
                reporter.time("BM_OurXlsx") / reporter.time("BM_BareXlsx"));
    // Whole files are compared, not times per cell: the .xls has 65,000 rows against 100,000.
    std::printf(".xls 65,000 x 20 / .xlsx 100,000 x 20 = %.2f (target < 1)\n", reporter.time("BM_OurXls") / reporter.time("BM_OurXlsx"));
    return 0;
}
