// Runs: QT_QPA_PLATFORM=offscreen build/bench/random_article_bench
// A 10,000-character article with all five categories ticked, on the real word library built
// at set-up: target median under 100 ms, ratio to a bare loop of the same lookups on one
// prepared statement within 1.5. A 100,000-character article through the window: the longest
// gap between two turns of the event loop is printed (target under 50 ms).
#include "RatioReporter.h"
#include "data/DataModule.h"
#include "initdb/ProgramFolder.h"
#include "slots/OtherText.h"
#include "slots/RandomArticle.h"
#include "slots/w_Randomstr.h"
#include "ui/MessageBox.h"

#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <random>

namespace {

constexpr int kTarget = 10000;

randomtext::Request allCategories(int target)
{
    randomtext::Request r;
    r.ticked = {true, true, true, true, true};
    r.target = target;
    r.rate = 10;
    r.otherLines = othertext::Load(DataModule1->ProgramFolder() + othertext::kFileName).lines;
    return r;
}

void BM_Generate(benchmark::State& state)
{
    randomtext::Generator generator(DataModule1->fdcon_fontlib, 42);
    const randomtext::Request request = allCategories(kTarget);
    QElapsedTimer sincePump; // as the window pumps: a clock read per entry
    sincePump.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(generator.Generate(request, [&](int) { return sincePump.elapsed() >= 0; }));
}

// The same loop with nothing but the draws and the lookups on one prepared statement.
void BM_BareLookups(benchmark::State& state)
{
    sqlite3* db = DataModule1->fdcon_fontlib.handle();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select 字词,字数 from 字词组库 where _id=?", -1, &st, nullptr);
    std::mt19937_64 random(42);
    const auto request = allCategories(kTarget);
    const int lines = static_cast<int>(request.otherLines.size());
    for (auto _ : state) {
        std::string text;
        int total = 0, other = 0;
        while (total < kTarget) {
            const int c = std::uniform_int_distribution<int>(0, 4)(random);
            if (c == randomtext::Other) {
                const int n = std::uniform_int_distribution<int>(1, std::max(lines, 1))(random);
                if (n <= lines && ++other == request.rate) {
                    other = 0;
                    text += request.otherLines[n - 1].toStdString();
                    total += static_cast<int>(request.otherLines[n - 1].size());
                }
                continue;
            }
            const randomtext::IdRange range = randomtext::kRanges[c];
            sqlite3_reset(st);
            sqlite3_bind_int(st, 1, std::uniform_int_distribution<int>(range.first, range.end - 1)(random));
            if (sqlite3_step(st) == SQLITE_ROW) {
                text.append(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
                total += sqlite3_column_int(st, 1);
            }
        }
        benchmark::DoNotOptimize(text);
    }
    sqlite3_finalize(st);
}

// The window with its progress bar, pump and text box.
void BM_GenerateInTheWindow(benchmark::State& state)
{
    Tf_Randomstr window(nullptr, 42);
    for (QCheckBox* box : {window.chk1, window.chk2, window.chk3, window.chk4, window.chk5})
        box->setChecked(true);
    window.se1->setValue(kTarget);
    for (auto _ : state)
        window.btn生成Click();
}

BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareLookups)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_GenerateInTheWindow)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The longest time the event loop waited for a turn while the window made a long article.
double longestGapMs(int target)
{
    Tf_Randomstr window(nullptr, 7);
    for (QCheckBox* box : {window.chk1, window.chk2, window.chk3, window.chk4, window.chk5})
        box->setChecked(true);
    window.se1->setValue(target);
    window.show();
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        tick.start();
        window.btn生成Click();
        tick.stop();
        QApplication::quit();
    });
    QApplication::exec();
    return double(longest);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    initdb::Options options;
    options.folder = dir.path();
    options.adminPassword = QStringLiteral("bench");
    initdb::initializeProgramFolder(options);
    QStringList other;
    for (int i = 0; i < 50; ++i)
        other << QStringLiteral("其它文本第%1行。").arg(i);
    othertext::Save(dir.filePath(othertext::kFileName), other, othertext::Encoding::Ansi);
    DataModule1 = new TDataModule1(dir.path());
    DataModule1->Openfdcon_fontlib();
    ui::setMessageResponder([](const ui::MsgRequest&) { return ui::MsgResult::Ok; });

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double generate = reporter.time("BM_Generate"), bare = reporter.time("BM_BareLookups");
    std::printf("\n10,000-character article: median %.2f ms (target < 100), bare lookups %.2f ms, ratio %.2f (goal <= 1.5)\n",
                generate, bare, generate / bare);
    std::printf("through the window (progress, pump, text box): median %.2f ms\n", reporter.time("BM_GenerateInTheWindow"));
    std::printf("100,000-character article through the window: longest event-loop gap %.0f ms (target < 50)\n",
                longestGapMs(100000));
    delete DataModule1;
    return 0;
}
