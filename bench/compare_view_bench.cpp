// Runs: QT_QPA_PLATFORM=offscreen build/bench/compare_view_bench
// A full comparison (diff, document, load into the rich-text control) of a 5,000-character
// article with 5% errors; the target is under 100 ms.
#include "TextGen.h"
#include "results/w_difftxt.h"
#include "ui/TextPane.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_CompareView(benchmark::State& state)
{
    std::mt19937 rng(7);
    const std::u16string article = bench::chineseText(rng, 5000);
    const std::u16string typed = bench::edit(rng, article, 0.05);
    QTemporaryDir folder;
    Tf_difftxt view(nullptr, folder.path());
    view.Memo1->setRawText(QString::fromStdU16String(article));
    view.Memo2->setRawText(QString::fromStdU16String(typed));
    for (auto _ : state)
        view.Button1Click();
}
BENCHMARK(BM_CompareView)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
