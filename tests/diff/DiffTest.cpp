/*
 * Checks the difference engine in three ways: fixed cases with exact records, random texts
 * compared with the engine's own plain method, and runs that are cancelled, interrupted or
 * re-entered from the pump callback. The property tests run once for each engine setup, a kernel
 * with a set of speed-ups, and a setup must give the same records as the plain method, not just an
 * equally short answer. runPlain supplies that reference, and checkProperties judges a result
 * independently by rebuilding both texts and computing the longest common subsequence. Random
 * generators have fixed seeds, so a failing round can be repeated.
 */
#include "diff/Diff.h"

#include <QPointer>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace diff {
// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of Kernel.
void PrintTo(Kernel kernel, std::ostream* out)
{
    *out << kernelName(kernel);
}
} // namespace diff

namespace {

char kindLetter(TChangeKind k)
{
    switch (k) {
    case TChangeKind::ckNone: return 'N';
    case TChangeKind::ckAdd: return 'A';
    case TChangeKind::ckDelete: return 'D';
    case TChangeKind::ckModify: return 'M';
    }
    return '?';
}

// "N a a 0 0" per record: kind, chr1, chr2 (0 shown as _), oldIndex1, oldIndex2.
std::vector<std::string> describe(const TDiff& diff)
{
    std::vector<std::string> out;
    for (int i = 0; i < diff.Count(); ++i) {
        const TCompareRec r = diff.Compares(i);
        // The cast keeps the low byte, so letters above 255 are cut. Descriptions of the same two
        // texts can still be compared, since the indices stand beside the letters.
        auto c = [](char16_t ch) { return ch ? std::string(1, static_cast<char>(ch)) : std::string("_"); };
        out.push_back(std::string(1, kindLetter(r.Kind)) + ' ' + c(r.chars.chr1) + ' ' + c(r.chars.chr2) + ' ' +
                      std::to_string(r.oldIndex1) + ' ' + std::to_string(r.oldIndex2));
    }
    return out;
}

bool run(TDiff& diff, const QString& a, const QString& b)
{
    // Lengths are in UTF-16 units. The pointers go into the two strings, which live until the call
    // returns.
    return diff.Execute(reinterpret_cast<const char16_t*>(a.utf16()), reinterpret_cast<const char16_t*>(b.utf16()),
                        static_cast<int>(a.size()), static_cast<int>(b.size()));
}

struct EdgeCase {
    const char* a;
    const char* b;
    std::vector<std::string> records;
};

class DiffEdgeCaseTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(DiffEdgeCaseTest, ProducesTheExactRecords)
{
    TDiff diff;
    ASSERT_TRUE(run(diff, QString::fromLatin1(GetParam().a), QString::fromLatin1(GetParam().b)));
    EXPECT_EQ(describe(diff), GetParam().records);
    const TDiffStats s = diff.DiffStats();
    EXPECT_EQ(s.matches + s.adds + s.deletes + s.modifies, diff.Count());
}

// Several answers can be equally short, and the cases pin the one expected: aXa against a matches
// the last a, ab against ba keeps the b. An addition carries the index of the last element of the
// first text before it, so the x in axb has 0 and an addition at the start has -1. A deletion has
// -1 on the other side even after earlier pairs, as in abc against x.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffEdgeCaseTest,
    ::testing::Values(EdgeCase{"", "", {}}, EdgeCase{"", "abc", {"A _ a -1 0", "A _ b -1 1", "A _ c -1 2"}},
                      EdgeCase{"abc", "", {"D a _ 0 -1", "D b _ 1 -1", "D c _ 2 -1"}},
                      EdgeCase{"abc", "abc", {"N a a 0 0", "N b b 1 1", "N c c 2 2"}},
                      EdgeCase{"aXa", "a", {"D a _ 0 -1", "D X _ 1 -1", "N a a 2 0"}},
                      EdgeCase{"abc", "x", {"M a x 0 0", "D b _ 1 -1", "D c _ 2 -1"}},
                      EdgeCase{"ab", "ba", {"D a _ 0 -1", "N b b 1 0", "A _ a 1 1"}},
                      EdgeCase{"abcd", "axcd", {"N a a 0 0", "M b x 1 1", "N c c 2 2", "N d d 3 3"}},
                      // Additions after a run of deletions pair from the run's start.
                      EdgeCase{"abcz", "xyz", {"M a x 0 0", "M b y 1 1", "D c _ 2 -1", "N z z 3 2"}},
                      EdgeCase{"ab", "axb", {"N a a 0 0", "A _ x 0 1", "N b b 1 2"}}));

TEST(Diff, StatsOfAKnownCase)
{
    TDiff diff;
    ASSERT_TRUE(run(diff, QStringLiteral("abc"), QStringLiteral("x")));
    const TDiffStats s = diff.DiffStats();
    EXPECT_EQ(s.matches, 0);
    EXPECT_EQ(s.adds, 0);
    // x is paired with a as a modification, which leaves b and c as deletions.
    EXPECT_EQ(s.deletes, 2);
    EXPECT_EQ(s.modifies, 1);
}

std::vector<int> randomSequence(std::mt19937& rng, int alphabet, int length)
{
    // Letters start at 1 because 0 marks the missing side of a record.
    std::uniform_int_distribution<int> letter(1, alphabet);
    std::vector<int> s(static_cast<size_t>(length));
    for (int& e : s)
        e = letter(rng);
    return s;
}

// Edits a copy: substitutions, insertions and deletions at the given rate.
std::vector<int> mutate(std::mt19937& rng, const std::vector<int>& s, int alphabet, double rate)
{
    std::uniform_real_distribution<double> p(0, 1);
    std::uniform_int_distribution<int> letter(1, alphabet);
    std::vector<int> out;
    for (int e : s) {
        const double r = p(rng);
        // The rate is split into equal thirds: at 0.3, a draw below 0.1 substitutes, below 0.2
        // drops the element and below 0.3 inserts one after it. A substitute can happen to be the
        // same letter, so the rate is an upper estimate.
        if (r < rate / 3)
            out.push_back(letter(rng));
        else if (r < 2 * rate / 3)
            continue;
        else if (r < rate) {
            out.push_back(e);
            out.push_back(letter(rng));
        } else
            out.push_back(e);
    }
    return out;
}

// Length of the longest common subsequence by the textbook table, keeping two rows. It takes time
// in proportion to the product of the lengths, so it is used on the short random pairs and not on
// the long texts.
int lcsLength(const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<int> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        // The finished row becomes prev, which is why the result is read from prev; with an empty
        // first text that is the initial row of zeros.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Rebuilds both texts from the records and checks the order within a gap, meaning the records
// between two matches: modifications first, then additions or deletions but not both. Failed
// assertions return from this function only, so a caller that wants to stop has to ask HasFailure.
void checkProperties(const TDiff& diff, const std::vector<int>& a, const std::vector<int>& b, bool chars)
{
    std::vector<int> seen1, seen2;
    int matches = 0;
    bool sawAdd = false, sawDelete = false, sawOther = false;
    for (int i = 0; i < diff.Count(); ++i) {
        const TCompareRec r = diff.Compares(i);
        // Only the pair that belongs to the Execute overload used is meaningful, so the caller has
        // to say which one it was.
        const int e1 = chars ? r.chars.chr1 : r.ints.int1;
        const int e2 = chars ? r.chars.chr2 : r.ints.int2;
        switch (r.Kind) {
        case TChangeKind::ckNone:
            ASSERT_EQ(e1, e2);
            seen1.push_back(e1);
            seen2.push_back(e2);
            ++matches;
            // A match closes the gap, and the order rules start afresh.
            sawAdd = sawDelete = sawOther = false;
            break;
        case TChangeKind::ckModify:
            ASSERT_FALSE(sawOther) << "modification after an addition or deletion at " << i;
            ASSERT_NE(e1, e2);
            seen1.push_back(e1);
            seen2.push_back(e2);
            break;
        case TChangeKind::ckAdd:
            sawAdd = sawOther = true;
            seen2.push_back(e2);
            break;
        case TChangeKind::ckDelete:
            sawDelete = sawOther = true;
            seen1.push_back(e1);
            break;
        }
        ASSERT_FALSE(sawAdd && sawDelete) << "additions and deletions between two matches at " << i;
    }
    EXPECT_EQ(seen1, a);
    EXPECT_EQ(seen2, b);
    // As many matches as the longest common subsequence has elements means that no other answer
    // could match more.
    EXPECT_EQ(matches, lcsLength(a, b));
    const TDiffStats s = diff.DiffStats();
    EXPECT_EQ(s.matches, matches);
    EXPECT_EQ(s.matches + s.adds + s.deletes + s.modifies, diff.Count());
}

// One record as the tests compare them.
struct Rec {
    TChangeKind kind;
    int i1, i2;
    int e1, e2;
    bool operator==(const Rec&) const = default;
};

// The records and the pumps of the plain method on the same sequences.
struct PlainResult {
    std::vector<Rec> records;
    TDiffStats stats;
    int pumps = 0;
};

// Runs the same sequences through the plain method and notes its records, counts and pump calls as
// the reference. With chars set, the elements are narrowed to 16 bits, so they have to fit; the
// callers that set it stay at 3001 or below.
PlainResult runPlain(const std::vector<int>& a, const std::vector<int>& b, bool chars)
{
    diff::Options options;
    options.plain = true;
    TDiff plain(nullptr, options);
    PlainResult result;
    plain.SetPump([&] { ++result.pumps; });
    const std::u16string ca(a.begin(), a.end()), cb(b.begin(), b.end());
    const bool done = chars ? plain.Execute(ca.data(), cb.data(), static_cast<int>(ca.size()), static_cast<int>(cb.size()))
                            : plain.Execute(a.data(), b.data(), static_cast<int>(a.size()), static_cast<int>(b.size()));
    // EXPECT, because ASSERT can only be used in functions that return nothing.
    EXPECT_TRUE(done);
    for (int i = 0; i < plain.Count(); ++i) {
        const TCompareRec r = plain.Compares(i);
        result.records.push_back({r.Kind, r.oldIndex1, r.oldIndex2, chars ? r.chars.chr1 : r.ints.int1, chars ? r.chars.chr2 : r.ints.int2});
    }
    result.stats = plain.DiffStats();
    return result;
}

void expectSameAsReference(const TDiff& diff, const std::vector<int>& a, const std::vector<int>& b, bool chars)
{
    const PlainResult plain = runPlain(a, b, chars);
    const std::vector<Rec>& expected = plain.records;
    // Equal counts are required first, so the loop below cannot index past the expected records.
    ASSERT_EQ(diff.Count(), static_cast<int>(expected.size()));
    const TDiffStats s = diff.DiffStats();
    EXPECT_EQ(std::tie(s.matches, s.adds, s.deletes, s.modifies),
              std::tie(plain.stats.matches, plain.stats.adds, plain.stats.deletes, plain.stats.modifies));
    for (int i = 0; i < diff.Count(); ++i) {
        const TCompareRec r = diff.Compares(i);
        const Rec got{r.Kind, r.oldIndex1, r.oldIndex2, chars ? r.chars.chr1 : r.ints.int1, chars ? r.chars.chr2 : r.ints.int2};
        ASSERT_EQ(got, expected[static_cast<size_t>(i)]) << "record " << i;
    }
}

// A kernel asked for runs where the processor has it, else the widest below it; an engine not
// told runs the default, never one the processor lacks, whatever another engine was given.
TEST(DiffKernel, AskedForRunsUpToTheWidestThisProcessorHas)
{
    using diff::Kernel;
    for (Kernel asked : {Kernel::Plain, Kernel::Avx2, Kernel::Avx512, Kernel::Avx512Pairs}) {
        diff::Options options;
        options.kernel = asked;
        const TDiff engine(nullptr, options);
        // The enumerators are ordered from narrow to wide, so the smaller of the two is the one
        // asked for or, failing that, the widest available.
        EXPECT_EQ(engine.EngineOptions().kernel, std::min(asked, diff::bestKernel()));
        // A new engine is asked right after another got its own options, which would reveal a
        // choice shared between engines.
        EXPECT_EQ(TDiff().EngineOptions().kernel, diff::defaultKernel());
    }
    EXPECT_LE(diff::defaultKernel(), diff::bestKernel());
}

// One way of running the engine: a kernel and the speed-ups switched on.
struct EngineCase {
    // Also becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    diff::Kernel kernel;
    diff::Steps steps;
};

void PrintTo(const EngineCase& c, std::ostream* out)
{
    *out << c.name;
}

// Takes a pointer to a member, so one helper serves whichever switch is to be turned off; the
// others keep their default.
diff::Steps without(bool diff::Steps::*step)
{
    diff::Steps steps;
    steps.*step = false;
    return steps;
}

// Every property holds with each kernel this machine has, with each speed-up switched off
// alone, and with all of them off.
class DiffProperty : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override
    {
        // Without the skip the engine would fall back to a narrower kernel, and the test would
        // pass under the name of one that never ran.
        if (GetParam().kernel > diff::bestKernel())
            GTEST_SKIP() << "kernel " << diff::kernelName(GetParam().kernel) << " skipped: this processor lacks it";
    }
    diff::Options options() const
    {
        diff::Options o;
        o.kernel = GetParam().kernel;
        o.steps = GetParam().steps;
        return o;
    }
};

using diff::Kernel;
using diff::Steps;
// Empty braces leave the speed-ups at their defaults. The last case lists its five switches by
// position, so a switch added to Steps needs a value there too, or it keeps its default in the
// case meant to run without speed-ups.
INSTANTIATE_TEST_SUITE_P(
    Engines, DiffProperty,
    ::testing::Values(EngineCase{"Plain", Kernel::Plain, {}}, EngineCase{"Avx2", Kernel::Avx2, {}},
                      EngineCase{"Avx512", Kernel::Avx512, {}}, EngineCase{"Avx512Pairs", Kernel::Avx512Pairs, {}},
                      EngineCase{"NoDistanceBound", diff::defaultKernel(), without(&Steps::distanceBound)},
                      EngineCase{"NoNarrowedCones", diff::defaultKernel(), without(&Steps::narrowedCones)},
                      EngineCase{"NoReuseOfSearches", diff::defaultKernel(), without(&Steps::reuseSearches)},
                      EngineCase{"NoSmallDistanceSolvers", diff::defaultKernel(), without(&Steps::smallDistances)},
                      EngineCase{"NoNarrowSubproblems", diff::defaultKernel(), without(&Steps::narrowSubproblems)},
                      EngineCase{"NoSpeedUps", Kernel::Plain, {false, false, false, false, false}}),
    [](const ::testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

TEST_P(DiffProperty, RandomPairsMatchTheReferenceAndAreShortest)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> length(0, 300);
    for (int round = 0; round < 400; ++round) {
        // Two to five letters give many equally short answers, which is where a setup would most
        // easily choose differently from the reference.
        const int alphabet = 2 + round % 4;
        const std::vector<int> a = randomSequence(rng, alphabet, length(rng));
        // Odd rounds compare unrelated texts, with alphabets of 3 and 5; even rounds compare a
        // text with an edited copy, with alphabets of 2 and 4.
        const std::vector<int> b = round % 2 ? randomSequence(rng, alphabet, length(rng)) : mutate(rng, a, alphabet, 0.2);
        const std::u16string ca(a.begin(), a.end()), cb(b.begin(), b.end());
        TDiff chars(nullptr, options());
        ASSERT_TRUE(chars.Execute(ca.data(), cb.data(), static_cast<int>(ca.size()), static_cast<int>(cb.size())));
        SCOPED_TRACE("round " + std::to_string(round));
        checkProperties(chars, a, b, true);
        expectSameAsReference(chars, a, b, true);
        // The integer overload gets the same sequences. The shortest length was already checked
        // above, so the comparison with the reference is enough.
        TDiff ints(nullptr, options());
        ASSERT_TRUE(ints.Execute(a.data(), b.data(), static_cast<int>(a.size()), static_cast<int>(b.size())));
        expectSameAsReference(ints, a, b, false);
        // The helpers' assertions do not end this test, so the loop stops here at the first bad
        // round.
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST_P(DiffProperty, LongTextsWithFewEditsMatchTheReference)
{
    std::mt19937 rng(99);
    // On 5000 letters these rates mean about 50, 250 and 1500 edits.
    for (double rate : {0.01, 0.05, 0.3}) {
        const std::vector<int> a = randomSequence(rng, 3000, 5000);
        const std::vector<int> b = mutate(rng, a, 3000, rate);
        const std::u16string ca(a.begin(), a.end()), cb(b.begin(), b.end());
        TDiff diff(nullptr, options());
        ASSERT_TRUE(diff.Execute(ca.data(), cb.data(), static_cast<int>(ca.size()), static_cast<int>(cb.size())));
        expectSameAsReference(diff, a, b, true);
    }
}

// The searches compare many elements at a time; none may read before or after either text. The
// texts fill one page from its two ends, between two pages that cannot be read.
TEST_P(DiffProperty, NothingIsReadBeyondEitherText)
{
    const long page = sysconf(_SC_PAGESIZE);
    // Three pages in a row, of which only the middle one stays accessible; a read that strays past
    // its edge ends the process with a segmentation fault instead of going unnoticed.
    char* const block =
        static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    ASSERT_EQ(mprotect(block, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(block + 2 * page, page, PROT_NONE), 0);
    char16_t* const first = reinterpret_cast<char16_t*>(block + page);
    char16_t* const end = reinterpret_cast<char16_t*>(block + 2 * page);
    // Each text may take half the page, so the two never overlap: with a page of 4096 bytes that
    // is 1024 letters each.
    const int room = static_cast<int>(page / 2 / sizeof(char16_t));
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> length(0, room);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int alphabet = round % 3 == 0 ? 2 : round % 3 == 1 ? 4 : 3000;
        const std::vector<int> a = randomSequence(rng, alphabet, length(rng));
        std::vector<int> b = round % 4 == 3 ? randomSequence(rng, alphabet, length(rng)) : mutate(rng, a, alphabet, 0.05);
        // Insertions can make the copy longer than its half of the page, so it is cut to fit.
        b.resize(std::min<std::size_t>(b.size(), static_cast<std::size_t>(room)));
        // Ends that differ, so that nothing is trimmed before the search runs up to them.
        if (!b.empty()) {
            b.front() = alphabet;
            // One above the alphabet, a letter that the first text cannot contain.
            b.back() = alphabet + 1;
        }
        // a at the start of the page and b at its end, then the other way round
        for (const bool aFirst : {true, false}) {
            // A text at the start of the page has the forbidden page right before it, one at the
            // end has it right after. Swapping the places puts both texts against both edges.
            char16_t* const pa = aFirst ? first : end - a.size();
            char16_t* const pb = aFirst ? end - b.size() : first;
            std::copy(a.begin(), a.end(), pa);
            std::copy(b.begin(), b.end(), pb);
            TDiff diff(nullptr, options());
            ASSERT_TRUE(diff.Execute(pa, pb, static_cast<int>(a.size()), static_cast<int>(b.size())));
            expectSameAsReference(diff, a, b, true);
        }
    }
    munmap(block, 3 * page);
}

// Lengths far apart narrow the search to the diagonals that can still meet; the records and the
// pumps must stay exactly those of the full search.
TEST_P(DiffProperty, TextsTypedHalfwayOrRunOnMatchTheReference)
{
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> length(100, 1500);
    std::uniform_real_distribution<double> fraction(0.05, 0.95);
    for (int round = 0; round < 120; ++round) {
        const int alphabet = round % 3 == 0 ? 2 : round % 3 == 1 ? 5 : 3000;
        // The rate changes every three rounds and the alphabet every round, so each alphabet meets
        // both rates: rounds 0 to 2 use 0.25, rounds 3 to 5 use 0.02.
        const double rate = (round / 3) % 2 ? 0.02 : 0.25;
        const std::vector<int> article = randomSequence(rng, alphabet, length(rng));
        // The part typed so far: with 1000 letters and a fraction of 0.3, the first 300.
        std::vector<int> start(article.begin(), article.begin() + static_cast<long>(article.size() * fraction(rng)));
        std::vector<int> typed = mutate(rng, start, alphabet, rate);
        if (round % 4 == 3) { // typed on past the end of the article
            const std::vector<int> more = randomSequence(rng, alphabet, length(rng));
            // Replaces the partial text by the whole article with edits, followed by 100 to 1500
            // unrelated letters.
            typed = mutate(rng, article, alphabet, rate);
            typed.insert(typed.end(), more.begin(), more.end());
        }
        // Swapping the sides makes the second text the longer one in rounds where it was the
        // shorter, so the narrowing is tried in both directions.
        const std::vector<int>& a = round % 5 == 4 ? typed : article; // and the other way round
        const std::vector<int>& b = round % 5 == 4 ? article : typed;
        SCOPED_TRACE("round " + std::to_string(round));
        const std::u16string ca(a.begin(), a.end()), cb(b.begin(), b.end());
        TDiff chars(nullptr, options());
        int pumps = 0;
        chars.SetPump([&] { ++pumps; });
        ASSERT_TRUE(chars.Execute(ca.data(), cb.data(), static_cast<int>(ca.size()), static_cast<int>(cb.size())));
        expectSameAsReference(chars, a, b, true);
        // Callers do their own work in the pump, so a faster setup has to call it as often as the
        // plain method does.
        EXPECT_EQ(pumps, runPlain(a, b, true).pumps);
        TDiff ints(nullptr, options());
        ASSERT_TRUE(ints.Execute(a.data(), b.data(), static_cast<int>(a.size()), static_cast<int>(b.size())));
        expectSameAsReference(ints, a, b, false);
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(Diff, CancelFromThePumpEmptiesTheListAndReportsCancelled)
{
    TDiff diff;
    diff.SetPump([&] { diff.Cancel(); });
    EXPECT_FALSE(run(diff, QStringLiteral("abcdefgh"), QStringLiteral("axcyefzh")));
    EXPECT_EQ(diff.Count(), 0);
    EXPECT_TRUE(diff.Cancelled());
    EXPECT_EQ(diff.DiffStats().matches, 0);
    diff.SetPump({});
    // A new run clears the cancelled state by itself; nothing has to be reset between runs.
    EXPECT_TRUE(run(diff, QStringLiteral("ab"), QStringLiteral("ab")));
    EXPECT_FALSE(diff.Cancelled());
}

TEST(Diff, ExecuteFromThePumpIsRefusedAndTheRunGoesOn)
{
    TDiff diff;
    int refused = 0, pumps = 0;
    const QString x = QStringLiteral("zz");
    diff.SetPump([&] {
        ++pumps;
        // The nested call must return false without touching the run in progress, although it is
        // made on the same engine.
        if (!run(diff, x, x))
            ++refused;
    });
    ASSERT_TRUE(run(diff, QStringLiteral("abcdefgh"), QStringLiteral("axcyefzh")));
    EXPECT_GT(pumps, 0);
    EXPECT_EQ(refused, pumps);
    EXPECT_EQ(describe(diff).front(), "N a a 0 0");
    // Eight positions, of which b/x, d/y and g/z differ: five matches and three modifications.
    EXPECT_EQ(diff.Count(), 8);
    EXPECT_EQ(diff.DiffStats().modifies, 3);
}

TEST(Diff, PumpRunsAtEveryRecursiveStepAndEvery200thD)
{
    // Unrelated texts: sub-problems need hundreds of D steps before they split.
    std::mt19937 rng(5);
    // With 50000 possible letters the two texts have very few in common, so a search has a long
    // way to go.
    const std::vector<int> a = randomSequence(rng, 50000, 1200), b = randomSequence(rng, 50000, 1100);
    TDiff diff;
    int pumps = 0;
    diff.SetPump([&] { ++pumps; });
    ASSERT_TRUE(diff.Execute(a.data(), b.data(), 1200, 1100));
    const int plainPumps = runPlain(a, b, false).pumps;
    EXPECT_EQ(pumps, plainPumps);
    EXPECT_GT(plainPumps, 0);
}

TEST(Diff, ExceptionFromThePumpLeavesTheEngineUsable)
{
    TDiff diff;
    diff.SetPump([] { throw std::runtime_error("stop"); });
    EXPECT_THROW(run(diff, QStringLiteral("abc"), QStringLiteral("axc")), std::runtime_error);
    // The executing flag has to be cleared on the way out of an exception, or the engine would
    // refuse every later run as a nested one.
    EXPECT_FALSE(diff.Executing());
    diff.SetPump({});
    EXPECT_TRUE(run(diff, QStringLiteral("abc"), QStringLiteral("axc")));
    EXPECT_EQ(diff.Count(), 3);
}

// Runs stopped deep inside (mid-search, mid-recursion, with values kept for later
// sub-problems) leave nothing behind: the list is empty and the next run is whole.
TEST(Diff, RunsStoppedAtAnyPumpLeaveTheEngineClean)
{
    std::mt19937 rng(12);
    const std::vector<int> article = randomSequence(rng, 3000, 6000);
    const std::vector<int> typed = mutate(rng, article, 3000, 0.05);
    const std::u16string a(article.begin(), article.end()), b(typed.begin(), typed.end());
    auto execute = [&](TDiff& d) {
        return d.Execute(a.data(), b.data(), static_cast<int>(a.size()), static_cast<int>(b.size()));
    };
    TDiff whole;
    int total = 0;
    whole.SetPump([&] { ++total; });
    ASSERT_TRUE(execute(whole));
    // Makes sure that the stops at 40, at the half and at the end are different points well inside
    // the run.
    ASSERT_GT(total, 100);
    const std::vector<std::string> expected = describe(whole);
    // The first complete run tells how many pumps there are, so the list reaches from the very
    // first call to the last one, where the work is nearly done but stopping must still count.
    for (const int stopAt : {1, 2, 3, 7, 40, total / 2, total - 1, total}) {
        for (const bool throwing : {false, true}) {
            SCOPED_TRACE("stop at pump " + std::to_string(stopAt) + (throwing ? ", throwing" : ", cancelling"));
            TDiff diff;
            int pumps = 0;
            diff.SetPump([&] {
                // Acts at one pump only and lets the others pass, so the engine is stopped at
                // exactly the chosen depth.
                if (++pumps != stopAt)
                    return;
                if (throwing)
                    throw std::runtime_error("stop");
                diff.Cancel();
            });
            if (throwing) {
                EXPECT_THROW(execute(diff), std::runtime_error);
            } else {
                EXPECT_FALSE(execute(diff));
                EXPECT_TRUE(diff.Cancelled());
            }
            EXPECT_EQ(diff.Count(), 0);
            EXPECT_EQ(diff.DiffStats().matches + diff.DiffStats().adds + diff.DiffStats().deletes, 0);
            EXPECT_FALSE(diff.Executing());
            diff.SetPump({});
            // The same engine runs again, now without a pump, and must equal a run by an engine
            // that was never stopped.
            ASSERT_TRUE(execute(diff));
            EXPECT_FALSE(diff.Cancelled());
            EXPECT_EQ(describe(diff), expected);
        }
    }
}

TEST(Diff, ComparesOutOfRangeRaisesAnIndexError)
{
    TDiff diff;
    ASSERT_TRUE(run(diff, QStringLiteral("ab"), QStringLiteral("ab")));
    EXPECT_NO_THROW(diff.Compares(1));
    // Two records have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(diff.Compares(2), std::out_of_range);
    EXPECT_THROW(diff.Compares(-1), std::out_of_range);
}

TEST(Diff, ClearAndOwnerRelease)
{
    auto* owner = new QObject;
    // Created with new because the owner deletes it as its child; the QPointer turns null when
    // that happens.
    QPointer<TDiff> diff = new TDiff(owner);
    ASSERT_TRUE(run(*diff, QStringLiteral("ab"), QStringLiteral("b")));
    EXPECT_EQ(diff->DiffStats().deletes, 1);
    diff->Clear();
    EXPECT_EQ(diff->Count(), 0);
    EXPECT_EQ(diff->DiffStats().deletes, 0);
    delete owner;
    EXPECT_TRUE(diff.isNull());
}

TEST(Diff, TrimmedLengthBeyondSixteenMillionIsComparedWhole)
{
    // 16,777,225 elements on each side. Both ends differ, so there is no common start or end to
    // trim and the full length goes into the comparison.
    const int n = 16'777'215 + 10;
    std::u16string a(static_cast<size_t>(n), u'b'), b(static_cast<size_t>(n), u'b');
    a.front() = u'a';
    a.back() = u'c';
    b.front() = u'x';
    b.back() = u'y';
    TDiff diff;
    ASSERT_TRUE(diff.Execute(a.data(), b.data(), n, n));
    EXPECT_EQ(diff.Count(), n);
    // The two modifications are a/x at the front and c/y at the back; the n - 2 letters between
    // them match.
    EXPECT_EQ(diff.DiffStats().modifies, 2);
    EXPECT_EQ(diff.DiffStats().matches, n - 2);
    EXPECT_EQ(diff.Compares(n - 1).chars.chr2, u'y');
}

} // namespace
