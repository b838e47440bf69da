// Runs: build/bench/manifest_bench [folder]   (default /tmp/ravlin-manifest-bench, made on first use)
// The manifest walk against md5sum over the same files: ~500 MB in 200 large files, and
// 2,000 small files (1-10 KB) on their own.
#include "RatioReporter.h"
#include "util/Common.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <random>

namespace {

// Set in main before large() or small() is first called, as both build their path from it.
QString g_root;

// A folder that already holds exactly count files is used as it is. After changing the sizes or
// the seed, delete the folder, or the old files will still be measured.
void makeFolder(const QString& dir, int count, qint64 minSize, qint64 maxSize, unsigned seed)
{
    if (QDir(dir).exists() && QDir(dir).entryList(QDir::Files).size() == count)
        return;
    QDir().mkpath(dir);
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<qint64> size(minSize, maxSize);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/f%2.bin").arg(dir).arg(i));
        f.open(QIODevice::WriteOnly);
        qint64 left = size(rng);
        while (left > 0) {
            for (char& c : block)
                c = static_cast<char>(rng());
            // A file is written in blocks of 1 MiB, the last one cut to what is left: 2,500,000
            // bytes go out as 1,048,576 twice and then 402,848.
            const qint64 n = std::min<qint64>(left, block.size());
            f.write(block.constData(), n);
            left -= n;
        }
    }
}

QString large() { return g_root + QStringLiteral("/large"); }
QString small() { return g_root + QStringLiteral("/small"); }

// Takes the path function itself, so one body serves both folders.
void BM_Manifest(benchmark::State& state, QString (*folder)())
{
    for (auto _ : state) {
        QStringList lines;
        CollectFileMd5(&lines, folder(), QStringLiteral(".*"), folder());
        benchmark::DoNotOptimize(lines.size());
    }
}

void BM_Md5sum(benchmark::State& state, QString (*folder)())
{
    for (auto _ : state) {
        QProcess p;
        p.setWorkingDirectory(folder());
        // The zero-byte separators keep unusual file names whole. Starting the shell, find, xargs
        // and md5sum is part of the time, which weighs more on the small files.
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("find . -type f -print0 | xargs -0 md5sum > /dev/null")});
        // -1 waits without a time limit.
        p.waitForFinished(-1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Goes first because it removes the library's own flags from argv; what is left in argv[1] is
    // the folder.
    benchmark::Initialize(&argc, argv);
    g_root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/ravlin-manifest-bench");
    makeFolder(large(), 200, 2'000'000, 3'000'000, 1);
    makeFolder(small(), 2000, 1024, 10240, 2);
    // These names are the keys the reporter is asked for below, so change both together.
    benchmark::RegisterBenchmark("manifest/large", BM_Manifest, &large)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("md5sum/large", BM_Md5sum, &large)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("manifest/small", BM_Manifest, &small)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("md5sum/small", BM_Md5sum, &small)->Unit(benchmark::kMillisecond)->Repetitions(5);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Summed from the files on disk, since their sizes are random.
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(large()).entryInfoList(QDir::Files))
        bytes += f.size();
    const double mb = bytes / 1e6;
    const double ours = reporter.time("manifest/large"), md5sum = reporter.time("md5sum/large");
    // Times are in milliseconds, so 500 MB in 400 ms is 1,250 MB/s. Throughput is the inverse of
    // time, so the ratio is md5sum's time over ours, and above 1 ours is faster.
    std::printf("\nlarge files: ours %.0f MB/s, md5sum %.0f MB/s, throughput ratio %.2f (target >= 0.9)\n", mb / (ours / 1000),
                mb / (md5sum / 1000), md5sum / ours);
    const double oursSmall = reporter.time("manifest/small"), md5Small = reporter.time("md5sum/small");
    // 2000 is the file count given to makeFolder for the small folder and must follow it.
    std::printf("small files: ours %.0f files/s, md5sum %.0f files/s, ratio %.2f (target >= 1.0)\n", 2000 / (oursSmall / 1000),
                2000 / (md5Small / 1000), md5Small / oursSmall);
    return 0;
}
