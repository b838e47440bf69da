// Runs: build/bench/admin_import_bench
// `ravlin-admin examinees import` of a 10,000-row .xlsx as a process, end to end (process start,
// folder opened, read, saved): target under 2 s; against the same import through the service
// in the benchmark's own process (data module opened, read, imported, saved), goal ratio <= 1.3.
#include "BenchFolder.h"
#include "examinees/ExamineeRegister.h"
#include "examinees/Workbook.h"
#include "util/ExcelTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRows = 10000;
QString g_template; // a folder with an empty register
QString g_work;     // the folder each run imports into, fresh from the template


void freshFolder()
{
    QFile::remove(g_work + QStringLiteral("data.db"));
    QFile::copy(g_template + QStringLiteral("data.db"), g_work + QStringLiteral("data.db"));
    // The previous run's writes go to disk now, not during the next run's first fsync.
    ::sync();
}

double processMs()
{
    freshFolder();
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral(RAVLIN_ADMIN_EXE), {QStringLiteral("--folder"), g_work, QStringLiteral("examinees"), QStringLiteral("import"),
                                               g_template + QStringLiteral("list.xlsx")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ravlin-admin failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

double serviceMs()
{
    freshFolder();
    QElapsedTimer clock;
    clock.start();
    {
        TDataModule1 dm(g_work);
        ExamineeRegister reg(dm);
        reg.Open();
        const auto report = reg.Import(workbook::ReadFirstSheet(g_template + QStringLiteral("list.xlsx")));
        if (!reg.Save().isEmpty() || report.added != kRows) {
            std::fprintf(stderr, "not every row was saved\n");
            std::exit(1);
        }
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir templateDir, workDir;
    g_template = templateDir.path() + u'/';
    g_work = workDir.path() + u'/';
    bench::CreateDataDb(g_template);
    excel::WriteXlsx(g_template + QStringLiteral("list.xlsx"), bench::ClassList(kRows));

    // The two alternate, round by round: on a shared machine the load changes within seconds,
    // and a block of one after a block of the other would measure the load, not the tool.
    constexpr int kRounds = 11;
    std::vector<double> process, service, ratio;
    for (int round = 0; round < kRounds; ++round) {
        process.push_back(processMs());
        service.push_back(serviceMs());
        ratio.push_back(process.back() / service.back());
        std::printf("round %2d: ravlin-admin %6.1f ms, service %6.1f ms\n", round + 1, process.back(), service.back());
    }
    std::printf("\nexaminees import of %d rows (.xlsx): ravlin-admin %.0f ms (target < 2000) vs the service in-process %.0f ms: "
                "median ratio of the rounds %.2f (goal <= 1.3)\n",
                kRows, median(process), median(service), median(ratio));
    return 0;
}
