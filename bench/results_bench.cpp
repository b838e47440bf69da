// Runs: QT_QPA_PLATFORM=offscreen build/bench/results_bench
// A slot with 2,000 results whose typed texts are 5,000 characters: "查询" to a painted grid
// (target under 300 ms) against the bare statement (goal within 3); the chart drawn (under
// 100 ms); "查看文本" on a 10,000-character result to the shown comparison (under 150 ms);
// memory after opening and closing 200 comparison views (within 10 MB of before).
#include "BenchFolder.h"
#include "RatioReporter.h"
#include "TextGen.h"
#include "data/DataModule.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "results/ResultChart.h"
#include "results/ResultChartView.h"
#include "results/w_difftxt.h"
#include "results/w_kscj.h"
#include "ui/MessageBox.h"
#include "ui/TextPane.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Measures the results window, its chart and the text comparison on generated data. main writes
// one exam slot with its article and 2,000 results into a temporary database, then opens
// DataModule1 on it, through which the benchmarks read. Texts come from seeded generators, so
// every run works on the same characters. After the timed benchmarks, a separate pass opens and
// closes comparison views and reports memory growth and leftover files.
QString chinese(int length, unsigned seed)
{
    std::mt19937 rng(seed);
    return QString::fromStdU16String(bench::chineseText(rng, length));
}

// Derives a typed text from the article by passing it through bench::edit at the given rate. Equal
// seeds give equal texts; main uses the row number as seed, so the results differ from one
// another.
QString typedFrom(const QString& article, double rate, unsigned seed)
{
    std::mt19937 rng(seed);
    return QString::fromStdU16String(bench::edit(rng, article.toStdU16String(), rate));
}

// Shared by the rows main inserts, the row count the query benchmark expects and the printed
// summary.
constexpr int kResults = 2000;
QString g_folder;

void BM_QueryToPaintedGrid(benchmark::State& state)
{
    Tf_kscj window;
    window.resize(990, 540);
    window.show();
    // Must be the slot name main inserts, or the query has no results to list.
    window.cxLookupComboBox1->setEditText(QStringLiteral("基准场次"));
    // Allocated once, outside the loop, so only the query and the painting are timed.
    QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.btn_ref_daClick();
        window.tvgrid1->render(&canvas); // the rows in view, painted
    }
    // Checked once after the loop, on the grid as the last query left it.
    if (window.tvgrid1->model()->rowCount() != kResults)
        state.SkipWithError("not every result was listed");
}

void BM_BareStatement(benchmark::State& state)
{
    Database& db = DataModule1->FDConnection1;
    for (auto _ : state) {
        Statement st = db.prepare(QStringLiteral("select * from 联网考试 a left join 考试场次 b on b._id = a._ccid "
                                                 "left join 考生档案 c on a._ksid = c._id left join 考试文章 d on a._ccid = d._ccid "
                                                 "where a._ccid = 1"));
        int n = 0;
        // Looks at each column of each row, so the baseline includes fetching the long texts and
        // not just stepping through rows.
        while (st.step())
            for (int c = 0; c < st.columnCount(); ++c)
                n += st.column(c).isValid() ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
}

void BM_DrawChart(benchmark::State& state)
{
    Dataset results(&DataModule1->FDConnection1);
    // The query runs once, before the clock; the loop times the conversion from the dataset, the
    // hand-over to the view and the drawing.
    results.open(QStringLiteral("select c.姓名,c.考生号,a.正确速度,a.正确率,a.分数 from 联网考试 a left join 考生档案 c on a._ksid=c._id"));
    ResultChartView view;
    view.resize(1000, 300);
    view.show();
    QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.SetResults(resultchart::FromDataset(results));
        view.MarkCurrent(7);
        view.render(&canvas);
    }
}

void BM_ViewText(benchmark::State& state)
{
    const QString article = chinese(10000, 1);
    const QString typed = typedFrom(article, 0.03, 2);
    for (auto _ : state) {
        // A new window per pass, so construction and destruction are part of the time.
        Tf_difftxt view(nullptr, g_folder);
        // Texts and memos are filled before show, because showing the window is what starts the
        // comparison.
        view.TestTxt = article;
        view.PutTxt = typed;
        view.Memo1->setRawText(article);
        view.Memo2->setRawText(typed);
        view.show(); // runs the comparison and loads its document
        QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&canvas);
    }
}

BENCHMARK(BM_QueryToPaintedGrid)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareStatement)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DrawChart)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ViewText)->Unit(benchmark::kMillisecond)->Repetitions(3);

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    // The label is six characters long, hence mid(6): "VmRSS:   12345 kB" is trimmed to "12345
    // kB", and the part before the space gives 12345.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// 200 results viewed one after the other from the results window, each view closed.
std::pair<long, int> viewsLeaveNothing()
{
    Tf_kscj window;
    window.show();
    window.cxLookupComboBox1->setEditText(QStringLiteral("基准场次"));
    window.btn_ref_daClick();
    // Closes the view as soon as it is up.
    QTimer closer;
    // With an interval of 0 the timer fires whenever the event loop has nothing else to do.
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&closer] {
        // While no comparison view is the active modal widget the timer keeps ticking, so it may
        // be started before the view exists.
        if (auto* view = qobject_cast<Tf_difftxt*>(QApplication::activeModalWidget())) {
            // Stopped first, so no further tick arrives until closeView starts it for the next
            // view.
            closer.stop();
            view->close();
        }
    });
    auto closeView = [&closer] { closer.start(); };
    // Memory taken once, on first use, would otherwise count as growth, so five views are opened
    // before the baseline is read.
    for (int i = 0; i < 5; ++i) { // warm up caches and fonts
        window.tvgrid1->setCurrentIndex(window.tvgrid1->model()->index(i, 2));
        closeView();
        window.cxButton1Click();
    }
    const long before = residentKb();
    for (int i = 0; i < 200; ++i) {
        // The timer is started before the click because a modal view holds the call until it
        // closes. The remainder keeps the row valid if kResults is ever set below 200; now it is
        // simply i.
        window.tvgrid1->setCurrentIndex(window.tvgrid1->model()->index(i % kResults, 2));
        closeView();
        window.cxButton1Click();
    }
    // Handles events the closed views left pending before files and memory are read.
    QApplication::processEvents();
    const int files = static_cast<int>(QDir(g_folder + QStringLiteral("temp")).entryList(QDir::Files).size());
    return {residentKb() - before, files};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.path() + u'/';
    // Created before any window opens; the file count at the end looks in this folder.
    QDir(g_folder).mkpath(QStringLiteral("temp"));
    {
        bench::CreateDataDb(g_folder);
        // Lives only in this block, so the filling connection goes out of scope before DataModule1
        // opens the same file.
        Database db;
        db.open(g_folder + QStringLiteral("data.db"), TDataModule1::DatabaseFile(g_folder).key);
        const QString article = chinese(5000, 3);
        // One transaction around all 4,003 inserts; a commit for each would make the set-up far
        // slower.
        db.startTransaction();
        db.exec(QStringLiteral("insert into 考试场次 (_id,场次名称,创建时间,结束,禁用) values (1,'基准场次','2026-12-15 08:00:00',1,0)"));
        db.exec(QStringLiteral("insert into 考试文章 (_id,_ccid,文章名称,考试文章) values (1,1,'随机生成',?)"), {article});
        db.exec(QStringLiteral("insert into 系统设置 (_ccid,Name,Value) values (1,'度量单位','3')"));
        for (int i = 1; i <= kResults; ++i) {
            db.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码,身份证号) values (?,?,?,'pw','110105199001011234')"),
                    {i, QString::number(100000 + i), QStringLiteral("考生%1").arg(i)});
            // The figures are made up from i, not computed from the typed text. For i = 250: 4850
            // correct and 150 wrong characters, which add up to the 5,000 of the article, accuracy
            // 95.0, speed 30 and score 75.0.
            db.exec(QStringLiteral("insert into 联网考试 (_ccid,_ksid,开始时间,结束时间,总字数,所用时间,正确字数,错误字数,正确率,正确速度,分数,"
                                   "分数公式,多打数,少打数,输入文本) values (1,?,'2026-12-15 09:00:00','2026-12-15 09:10:00',5000,600,?,?,?,?,?,'标准公式1',3,2,?)"),
                    {i, 4800 + i % 200, 200 - i % 200, 90 + (i % 100) / 10.0, 20 + i % 80, 50 + (i % 500) / 10.0,
                     typedFrom(article, 0.02, static_cast<unsigned>(i))});
        }
        db.commit();
    }
    DataModule1 = new TDataModule1(g_folder);
    // Answers every message box with Ok; nobody is there to press a button, and a waiting box
    // would stall the run.
    ui::setMessageResponder([](const ui::MsgRequest&) { return ui::MsgResult::Ok; });

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double query = reporter.time("BM_QueryToPaintedGrid"), bare = reporter.time("BM_BareStatement");
    std::printf("\n查询 to a painted grid, %d results of 5,000 characters: median %.1f ms (target < 300), bare statement %.1f ms, ratio %.2f (goal <= 3)\n",
                kResults, query, bare, query / bare);
    std::printf("chart drawn: median %.1f ms (target < 100)\n", reporter.time("BM_DrawChart"));
    std::printf("查看文本 on a 10,000-character result: median %.1f ms (target < 150)\n", reporter.time("BM_ViewText"));
    // Run after the benchmarks, so its 200 views do not disturb the timings.
    const auto [grown, files] = viewsLeaveNothing();
    std::printf("200 comparison views opened and closed: resident memory %+ld KB (target within 10 MB), %d document files left\n",
                grown, files);
    // Closed before dir is destroyed and its folder removed.
    delete DataModule1;
    return 0;
}
