// Runs: QT_QPA_PLATFORM=offscreen build/bench/register_bench
// Importing a 10,000-row .xlsx and a 10,000-row .xls into the pending list, then saving:
// under 2 s together; the reading alone against the bare library reading the same cells
// (FreeXL for .xls; libzip and the XML tokenizer for .xlsx), goal within 1.5. The register
// with 50,000 examinees and 500,000 practice rows opens in under 1 s.
#include "BenchFolder.h"
#include "RatioReporter.h"
#include "data/DataModule.h"
#include "data/Schema.h"
#include "examinees/ExamineeRegister.h"
#include "examinees/Workbook.h"
#include "examinees/w_da.h"
#include "util/ExcelTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdio>
#include <freexl.h>
#include <zip.h>

namespace {

// Times two things for the examinee register: getting 10,000-row lists from .xlsx and .xls files
// into the database, and opening a window over a large database. main fills a temporary folder
// with the database and both lists, then creates the global DataModule1, which the benchmarks and
// the window test reach through that pointer. The read benchmarks are paired with bare library
// loops over the same files, so main can print ratios. The large-register test replaces the
// examinee table and therefore runs last.
constexpr int kRows = 10000;
QString g_folder;


QString file(const char* name)
{
    // Plain concatenation works because main stores the folder with its trailing slash.
    return g_folder + QLatin1String(name);
}

void importAndSave(benchmark::State& state, const char* name)
{
    for (auto _ : state) {
        // Emptying the table and opening a fresh register stay off the clock. Without the delete,
        // the second pass would meet the rows of the first, and the added count could no longer be
        // relied on to equal kRows.
        state.PauseTiming();
        DataModule1->ExecSql(QStringLiteral("delete from 考生档案"));
        ExamineeRegister reg(*DataModule1);
        reg.Open();
        state.ResumeTiming();
        const auto report = reg.Import(workbook::ReadFirstSheet(file(name)));
        // Save stands left of ||, so it runs in every pass, even when the import count is wrong. A
        // non-empty return counts as failure.
        if (!reg.Save().isEmpty() || report.added != kRows)
            state.SkipWithError("not every row was saved");
    }
}
void BM_ImportAndSaveXlsx(benchmark::State& state)
{
    importAndSave(state, "list.xlsx");
}
void BM_ImportAndSaveXls(benchmark::State& state)
{
    importAndSave(state, "list.xls");
}
BENCHMARK(BM_ImportAndSaveXlsx)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ImportAndSaveXls)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_ReadXlsx(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(workbook::ReadFirstSheet(file("list.xlsx")));
}

void BM_ReadXls(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(workbook::ReadFirstSheet(file("list.xls")));
}

// FreeXL alone: open, select the first sheet, fetch every cell of the four columns.
void BM_BareFreeXL(benchmark::State& state)
{
    // Encoded once, outside the timed loop, because the C library takes the path as bytes.
    const QByteArray path = QFile::encodeName(file("list.xls"));
    for (auto _ : state) {
        const void* handle = nullptr;
        freexl_open(path.constData(), &handle);
        freexl_select_active_worksheet(handle, 0);
        unsigned int rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle, &rows, &columns);
        long sum = 0;
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < 4; ++c) {
                FreeXL_CellValue v;
                freexl_get_cell_value(handle, r, c, &v);
                // Adding up the cell types gives the loop a result, which DoNotOptimize then keeps
                // the optimizer from discarding.
                sum += v.type;
            }
        freexl_close(handle);
        benchmark::DoNotOptimize(sum);
    }
}

// libzip and the XML tokenizer alone: inflate the parts and walk every token.
void BM_BareXlsxParts(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(file("list.xlsx"));
    for (auto _ : state) {
        int error = 0;
        zip_t* zip = zip_open(path.constData(), ZIP_RDONLY, &error);
        long tokens = 0;
        for (const char* part : {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
            zip_stat_t st;
            // A non-zero result means the archive has no such part; it is passed over, as a
            // workbook may do without shared strings.
            if (zip_stat(zip, part, 0, &st) != 0)
                continue;
            // The buffer is left unfilled since zip_fread overwrites it; zeroing it first would
            // add time to the baseline.
            QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
            zip_file_t* f = zip_fopen(zip, part, 0);
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
            QXmlStreamReader xml(bytes);
            while (!xml.atEnd()) {
                xml.readNext();
                ++tokens;
            }
        }
        // Closes the archive without writing anything back.
        zip_discard(zip);
        benchmark::DoNotOptimize(tokens);
    }
}

BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareXlsxParts)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadXls)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareFreeXL)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The practice rows are spread by 1 + (i * 7919) % 50000: i = 0 gives examinee 1, i = 1 gives
// 7920, i = 7 gives 5434. As 7919 shares no factor with 50000, each run of 50,000 rows meets every
// examinee once, which makes ten rows per examinee.
double openLargeRegisterMs()
{
    Database& db = DataModule1->FDConnection1;
    // Rows left by the import benchmarks would clash with the ids 1 to 50000 inserted next.
    db.exec(QStringLiteral("delete from 考生档案"));
    // Generated inside the engine: row by row from here the set-up alone takes minutes.
    db.execScript(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
        "INSERT INTO 考生档案 (_id,考生号,姓名,密码,身份证号) "
        "SELECT i, 100000 + i, '考生' || i, 'pw', '110105199001011234' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499999) "
        "INSERT INTO 联网练习 (_ksid,所用时间,开始时间) SELECT 1 + (i * 7919) % 50000, 30 + i % 600, '2026-12-01 08:00:00' FROM n;"));
    // Started only after the rows exist, so the figure covers building the window and its
    // FormShow.
    QElapsedTimer clock;
    clock.start();
    Tf_da window;
    window.FormShow();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Keeps a platform already set in the environment and falls back to offscreen. It must come
    // before QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.path() + u'/';
    bench::CreateDataDb(g_folder);
    excel::WriteXlsx(file("list.xlsx"), bench::ClassList(kRows));
    excel::WriteXls(file("list.xls"), bench::ClassList(kRows));
    DataModule1 = new TDataModule1(g_folder);
    workbook::SetXlsReaderProgram(QStringLiteral(XLSREAD_EXE));

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the benchmark functions registered above, as the times are looked up by
    // them.
    const double xlsx = reporter.time("BM_ImportAndSaveXlsx"), xls = reporter.time("BM_ImportAndSaveXls");
    std::printf("\nimport and save of %d rows: .xlsx %.0f ms + .xls %.0f ms = %.0f ms (target < 2000)\n", kRows, xlsx, xls, xlsx + xls);
    std::printf("reading .xlsx %.1f ms vs libzip + tokenizer %.1f ms: ratio %.2f (goal <= 1.5)\n", reporter.time("BM_ReadXlsx"),
                reporter.time("BM_BareXlsxParts"), reporter.time("BM_ReadXlsx") / reporter.time("BM_BareXlsxParts"));
    std::printf("reading .xls %.1f ms vs bare FreeXL %.1f ms: ratio %.2f (goal <= 1.5)\n", reporter.time("BM_ReadXls"),
                reporter.time("BM_BareFreeXL"), reporter.time("BM_ReadXls") / reporter.time("BM_BareFreeXL"));
    std::printf("register of 50,000 examinees with 500,000 practice rows opens in %.0f ms (target < 1000)\n", openLargeRegisterMs());
    // Deleted before dir goes out of scope, because QTemporaryDir removes the folder with the
    // database in it.
    delete DataModule1;
    return 0;
}
