// Runs: build/bench/diff_bench [--benchmark_repetitions=5]   (add --memory for the peak-memory check,
// --kernel=plain|avx2|avx512|avx512pairs to run another kernel than this processor's default)
#include "TextGen.h"
#include "diff/Diff.h"

#include <benchmark/benchmark.h>
#include <dtl/dtl.hpp>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <map>
#include <sys/resource.h>

namespace {

// One pair of texts to compare. The name, such as 10000/5%, is the tail of its benchmark names and
// the key under which main finds the times again; plainRuns and main also look for "30%" and
// "unrelated" in it, so renaming a case can change what is run on it.
struct Case {
    std::string name;
    std::u16string a, b;
};

// Built on the first call and kept until the program ends. The registered benchmarks hold pointers
// to its elements, so nothing may be added or removed after registration.
std::vector<Case>& cases()
{
    static std::vector<Case> all = [] {
        std::vector<Case> out;
        // One generator with a fixed seed feeds the cases in turn, so each run gets the same
        // texts. A case put in the middle changes the texts and checksums of those after it.
        std::mt19937 rng(42);
        auto add = [&](int n, double rate, const char* tag) {
            Case c;
            c.name = std::to_string(n) + "/" + tag;
            c.a = bench::chineseText(rng, n);
            c.b = bench::edit(rng, c.a, rate);
            out.push_back(std::move(c));
        };
        for (int n : {1000, 10000, 100000, 1000000}) {
            add(n, 0.01, "1%");
            add(n, 0.05, "5%");
        }
        for (int n : {10000, 100000})
            add(n, 0.30, "30%");
        // A braced list is evaluated left to right, so the two draws keep their order. The texts
        // share characters only by chance.
        Case unrelated{"10000/unrelated", bench::chineseText(rng, 10000), bench::chineseText(rng, 10000)};
        out.push_back(std::move(unrelated));
        // The second text is an edited copy of the first half alone: for 1,000 characters it has
        // about 500, and the other 500 have no counterpart.
        for (int n : {1000, 10000}) {
            Case half;
            half.name = std::to_string(n) + "/halfway";
            half.a = bench::chineseText(rng, n);
            half.b = bench::edit(rng, half.a.substr(0, static_cast<size_t>(n / 2)), 0.02);
            out.push_back(std::move(half));
        }
        return out;
    }();
    return all;
}

// Set while main reads its arguments, before any TDiff is made from it.
diff::Options g_options; // --kernel= chooses another

// FNV-1a over every record's kind, indices and elements: equal sums, equal records.
std::uint64_t checksum(const TDiff& diff)
{
    std::uint64_t h = 1469598103934665603ULL;
    // Each value is xored in whole and then multiplied, so the order of the records counts as well
    // as their content.
    auto mix = [&h](std::int64_t v) {
        h ^= static_cast<std::uint64_t>(v);
        h *= 1099511628211ULL;
    };
    for (const TCompareRec& r : diff.Records()) {
        mix(static_cast<int>(r.Kind));
        mix(r.oldIndex1);
        mix(r.oldIndex2);
        mix(r.chars.chr1);
        mix(r.chars.chr2);
    }
    return h;
}

// Runs one untimed comparison, forcing the plain method or not, with the other options as given.
// main compares the two sums to see whether the chosen kernel gives the plain method's records.
std::uint64_t recordSum(const Case& c, bool plain)
{
    diff::Options options = g_options;
    options.plain = plain;
    TDiff diff(nullptr, options);
    diff.Execute(c.a.data(), c.b.data(), static_cast<int>(c.a.size()), static_cast<int>(c.b.size()));
    return checksum(diff);
}

// The plain method runs where it finishes in seconds: its time grows with length times distance.
bool plainRuns(const Case& c)
{
    // By size and name, 10000/unrelated runs, 100000/5% runs, 100000/30% does not, and neither
    // does a case of 1,000,000. main asks this both when registering and when filling the table,
    // so the two agree.
    return c.a.size() <= 10000 || (c.a.size() <= 100000 && c.name.find("30%") == std::string::npos && c.name.find("unrelated") == std::string::npos);
}

int ourMatches(const Case& c)
{
    TDiff diff(nullptr, g_options);
    diff.Execute(c.a.data(), c.b.data(), static_cast<int>(c.a.size()), static_cast<int>(c.b.size()));
    return diff.DiffStats().matches;
}

long long dtlDistance(const Case& c)
{
    dtl::Diff<char16_t, std::u16string> d(c.a, c.b);
    // Has to be set before compose, which then works out the distance without keeping the path for
    // an edit script. The distance counts insertions and deletions; a substitution is one of each.
    d.onOnlyEditDistance();
    d.compose();
    return d.getEditDistance();
}

// The TDiff is made and destroyed inside the loop, so its set-up and memory handling are part of
// the time.
void BM_Ours(benchmark::State& state, const Case* c)
{
    for (auto _ : state) {
        TDiff diff(nullptr, g_options);
        benchmark::DoNotOptimize(diff.Execute(c->a.data(), c->b.data(), static_cast<int>(c->a.size()), static_cast<int>(c->b.size())));
        benchmark::DoNotOptimize(diff.Count());
    }
}

void BM_Plain(benchmark::State& state, const Case* c)
{
    diff::Options options = g_options;
    options.plain = true;
    for (auto _ : state) {
        TDiff diff(nullptr, options);
        benchmark::DoNotOptimize(diff.Execute(c->a.data(), c->b.data(), static_cast<int>(c->a.size()), static_cast<int>(c->b.size())));
    }
}

// Without onOnlyEditDistance, compose builds the edit script too, the counterpart of our records.
void BM_DtlScript(benchmark::State& state, const Case* c)
{
    for (auto _ : state) {
        dtl::Diff<char16_t, std::u16string> d(c->a, c->b);
        d.compose();
        benchmark::DoNotOptimize(d.getEditDistance());
    }
}

void BM_DtlDistance(benchmark::State& state, const Case* c)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dtlDistance(*c));
}

// Collects the median (or only) time of every run to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const bool aggregate = r.run_type == Run::RT_Aggregate;
            // With repetitions the single runs come first under the same key and the median then
            // overwrites them; mean and deviation are skipped.
            if (aggregate && r.aggregate_name != "median")
                continue;
            // The function name is the registered name without suffixes such as the repetition
            // count, so it equals "ours/" plus the case name. The time is per iteration, in the
            // benchmark's unit.
            times[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

// Starts as soon as main meets --memory, so --kernel= has to stand before it. The cases are not
// built by then and add nothing to the peak.
int peakMemoryCheck()
{
    std::mt19937 rng(42);
    const std::u16string a = bench::chineseText(rng, 1000000);
    const std::u16string b = bench::edit(rng, a, 0.05);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    TDiff diff(nullptr, g_options);
    diff.Execute(a.data(), b.data(), static_cast<int>(a.size()), static_cast<int>(b.size()));
    // On Linux ru_maxrss is the process's highest resident size so far, in kilobytes, hence the
    // division by 1024. The inputs take 2 bytes a character, about 3.8 MB for both.
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("1,000,000 characters at 5%%: %d records, peak resident %.1f MB (inputs %.1f MB of it)\n", diff.Count(),
                after.ru_maxrss / 1024.0, (a.size() + b.size()) * 2 / 1048576.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0)
            return peakMemoryCheck();
        if (std::strncmp(argv[i], "--kernel=", 9) == 0) {
            // 9 is the length of "--kernel=". A name other than the three tested selects Plain.
            const std::string name = argv[i] + 9;
            g_options.kernel = name == "avx512pairs" ? diff::Kernel::Avx512Pairs
                               : name == "avx512"    ? diff::Kernel::Avx512
                               : name == "avx2"      ? diff::Kernel::Avx2
                                                     : diff::Kernel::Plain;
            // The last argument moves into the freed place and i steps back, so the moved one is
            // looked at too: with --kernel=avx2 --memory, --memory becomes argv[1] and is read
            // next.
            argv[i--] = argv[--argc]; // not one of the benchmark library's
        }
    }
    // Every block from one heap that is never given back to the system. Otherwise glibc moves its
    // mmap and trim thresholds after each large free, and a side's time depended on what ran
    // before it: dtl's distance at 1,000,000/1% took 77 ms after our run and 157 ms alone, page
    // faults included.
    mallopt(M_MMAP_MAX, 0);
    // The free top of the heap would have to pass 1 GB before glibc trimmed it.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    for (const Case& c : cases()) {
        const int n = static_cast<int>(c.a.size());
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), BM_Ours, &c)->Unit(benchmark::kMillisecond);
        if (plainRuns(c))
            benchmark::RegisterBenchmark(("plain/" + c.name).c_str(), BM_Plain, &c)->Unit(benchmark::kMillisecond);
        if (n <= 100000)
            benchmark::RegisterBenchmark(("dtl_script/" + c.name).c_str(), BM_DtlScript, &c)->Unit(benchmark::kMillisecond);
        if (c.name.find("unrelated") == std::string::npos)
            benchmark::RegisterBenchmark(("dtl_distance/" + c.name).c_str(), BM_DtlDistance, &c)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nkernel %s (default here %s, widest here %s)\n", diff::kernelName(TDiff(nullptr, g_options).EngineOptions().kernel),
                diff::kernelName(diff::defaultKernel()), diff::kernelName(diff::bestKernel()));
    std::printf("%-18s %12s %14s %16s %10s %12s %18s %6s\n", "case", "ours ms", "÷ dtl script", "÷ dtl distance", "shortest",
                "plain ms", "record checksum", "=plain");
    for (const Case& c : cases()) {
        // Gives 0 for a benchmark that was not registered or was filtered out.
        auto t = [&](const std::string& kind) {
            auto it = reporter.times.find(kind + "/" + c.name);
            return it == reporter.times.end() ? 0.0 : it->second;
        };
        const double ours = t("ours");
        // A case left out by a filter gets no row, which also saves the untimed comparisons below.
        if (ours == 0)
            continue;
        const long long distance = c.name.find("unrelated") == std::string::npos ? dtlDistance(c) : -1;
        // Every match uses one character of each text and the rest are edits, so matches = (a + b
        // - distance) / 2: two texts of 1,000 at distance 40 must have 980. Fewer matches mean the
        // script is not the shortest.
        const bool shortest = distance < 0 || ourMatches(c) == (static_cast<long long>(c.a.size() + c.b.size()) - distance) / 2;
        // Below 1 ours is faster; 0.00 means the other side was not timed.
        auto ratio = [&](double other) { return other > 0 ? ours / other : 0.0; };
        const std::uint64_t sum = recordSum(c, false);
        const char* same = plainRuns(c) ? (recordSum(c, true) == sum ? "yes" : "NO") : "-";
        std::printf("%-18s %12.3f %14.2f %16.2f %10s %12.3f %18llx %6s\n", c.name.c_str(), ours, ratio(t("dtl_script")),
                    ratio(t("dtl_distance")), distance < 0 ? "-" : shortest ? "yes" : "NO", t("plain"),
                    static_cast<unsigned long long>(sum), same);
    }
    return 0;
}
