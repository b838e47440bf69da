// Runs: QT_QPA_PLATFORM=offscreen build/bench/live_grid_bench
// The live grid's refresh (reopen of the live-roster statement and the model update) for a
// slot of 2,000 roster rows in a database of 200,000 results across 50 slots, against the bare
// execution of the same statement through SQLite; target: median under 20 ms, ratio within 3.
#include "RatioReporter.h"
#include "app/ExamControl.h"
#include "data/DataModule.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "ui/DatasetModel.h"
#include "ui/GridSetup.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <sqlcipher/sqlite3.h>

namespace {

// The large slot: buildDatabase gives it 2,000 roster rows against 200 for the others, and both
// benchmarks query it.
constexpr int kSlot = 7;
QTemporaryDir* g_dir;

// Must finish before main creates the data module on the same folder. The 11,800 roster rows
// (2,000 + 49 x 200) and 200,000 results go in as one transaction; separate commits would make
// set-up far slower.
void buildDatabase(const QString& folder)
{
    Database db;
    db.open(folder + QStringLiteral("data.db"), TDataModule1::DatabaseFile(folder).key, true);
    schema::createDataTables(db);
    db.startTransaction();
    std::mt19937 rng(11);
    Statement roster = db.prepare(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,状态,计算机名) values (?,?,?,?,?,?,?)"));
    int id = 0;
    for (int slot = 1; slot <= 50; ++slot)
        for (int k = 0; k < (slot == kSlot ? 2000 : 200); ++k) {
            // SQLite takes new bindings on a stepped statement only after a reset.
            roster.reset();
            // _ksid starts again at 1 in each slot, and the results below draw their _ksid from
            // the same range.
            roster.bindAll({++id, slot, k + 1, QString::number(100000 + k), QStringLiteral("考生%1").arg(k), QStringLiteral("已登录"),
                            QStringLiteral("PC-%1").arg(k)});
            roster.step();
        }
    Statement result = db.prepare(QStringLiteral(
        "insert into 联网考试 (_ccid,_ksid,开始时间,结束时间,总字数,所用时间,未完成字数,正确字数,错误字数,正确率,正确速度,分数,分数公式,多打数,少打数)"
        " values (?,?,'2024-03-01 08:00:00','2024-03-01 08:10:00',1000,600,10,950,40,95.5,95,88.5,'标准公式1',3,7)"));
    std::uniform_int_distribution<int> slotOf(1, 50), ks(1, 2000);
    for (int i = 0; i < 200000; ++i) {
        // Every tenth result goes to the large slot, 20,000 in all, and the random draw adds about
        // 3,600 more, roughly 12 for each of its roster rows.
        const int slot = i % 10 == 0 ? kSlot : slotOf(rng);
        result.reset();
        // For the small slots the draw is folded into 1 to 200: 199 becomes 200, and 2000 becomes
        // 1.
        result.bindAll({slot, slot == kSlot ? ks(rng) : ks(rng) % 200 + 1});
        result.step();
    }
    db.commit();
}

// The control, the model and the shown view are set up once, outside the timing. Each iteration
// then measures one refresh with the repaint it causes.
void BM_LiveGridRefresh(benchmark::State& state)
{
    ExamControl control(*DataModule1, nullptr);
    control.ChooseSlot(kSlot);
    QTableView view;
    ui::ConfigureGrid(&view);
    ui::AttachDataset(&view, control.FDQuery1);
    view.resize(1200, 800);
    view.show();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming(); // a new result arrives between two refreshes
        // Rewrites the score of the slot's newest result instead of inserting one, so the table
        // keeps its size. The score runs 1, 2, up to 99, then 0, so consecutive rounds differ.
        DataModule1->FDConnection1.exec(QStringLiteral("update 联网考试 set 分数=? where _id=(select max(_id) from 联网考试 where _ccid=?)"),
                                        {++round % 100, kSlot});
        state.ResumeTiming();
        control.RefreshGrid();
        QApplication::processEvents(); // the view repaints what changed
    }
}

// The lower bound for the refresh: same connection, same SQL text, every row and column read, but
// no model or view. Preparing and finalizing are inside the loop and count.
void BM_BareStatement(benchmark::State& state)
{
    sqlite3* db = DataModule1->FDConnection1.handle();
    const QString sql = ExamControl::LiveRosterSql();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare16_v2(db, sql.utf16(), -1, &st, nullptr);
        // SQLite numbers parameters from 1; the statement takes the slot in two places.
        sqlite3_bind_int(st, 1, kSlot);
        sqlite3_bind_int(st, 2, kSlot);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // Asking for a value in its stored type avoids a conversion by SQLite. Nulls fall
                // to the default and are not read.
                switch (sqlite3_column_type(st, c)) { // each value in its own type, as a grid needs it
                case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); break;
                case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text16(st, c)); break;
                default: break;
                }
            }
            ++rows;
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(rows);
    }
}

BENCHMARK(BM_LiveGridRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareStatement)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set is kept.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    const QString folder = dir.path() + u'/';
    buildDatabase(folder);
    // Both benchmarks reach the database through this global, so it has to exist before they run
    // and is deleted only after the results are printed.
    DataModule1 = new TDataModule1(folder);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double refresh = reporter.time("BM_LiveGridRefresh"), bare = reporter.time("BM_BareStatement");
    std::printf("\nlive grid refresh median %.2f ms (target < 20), bare statement %.2f ms, ratio %.2f (target <= 3)\n", refresh,
                bare, refresh / bare);
    delete DataModule1;
    return 0;
}
