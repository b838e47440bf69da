/*
 * Checks exam::TypedPrefixLength against a slow reference built from the full
 * longest-common-subsequence table, first on chosen pairs and then on 3000 random ones. The seeds
 * are fixed, so each run sees the same texts. The last test replaces the endless deadline with one
 * already past.
 */
#include "exam/TypedPrefix.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// The same definition read off the plain LCS table: L[j][i] for the article's first j and the
// typed text's first i characters.
int referencePrefix(const QString& article, const QString& typed)
{
    const int n = static_cast<int>(article.size()), m = static_cast<int>(typed.size());
    if (m == 0)
        return 0;
    std::vector<std::vector<int>> L(static_cast<size_t>(n) + 1, std::vector<int>(static_cast<size_t>(m) + 1, 0));
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i)
            L[j][i] = article[j - 1] == typed[i - 1] ? L[j - 1][i - 1] + 1 : std::max(L[j - 1][i], L[j][i - 1]);
    // The shortest article prefix that holds the whole common subsequence. The strict comparison
    // keeps the earliest one, so "abc" typed against "abcabc" ends at 3 and not at 6.
    int bestAt = 0;
    for (int j = 1; j <= n; ++j)
        if (L[j][m] > L[bestAt][m])
            bestAt = j;
    int lastPlaced = 0; // the typed length at which the subsequence is already whole
    while (L[bestAt][lastPlaced] < L[bestAt][m])
        ++lastPlaced;
    // Typed characters after the last placed one count as one article character each, up to the
    // article's end. For "abcdef" and "abcxx", bestAt and lastPlaced are both 3, which gives 3 + 2
    // = 5; for "xyz" nothing is placed and the result is 0 + 3 = 3.
    return std::min(n, bestAt + (m - lastPlaced));
}

QString randomText(std::mt19937& r, int length, int alphabet)
{
    QString s;
    for (int i = 0; i < length; ++i)
        s += QChar(static_cast<char16_t>(0x4e00 + r() % static_cast<unsigned>(alphabet)));
    return s;
}

const auto kNoDeadline = std::chrono::steady_clock::time_point::max();

TEST(TypedPrefix, KnownCases)
{
    struct Case {
        const char* article;
        const char* typed;
        int prefix;
    } cases[] = {
        {"abcdef", "", 0},        {"abcdef", "abc", 3},   {"abcdef", "abcdef", 6}, {"abcdef", "abcdefgh", 6},
        {"abcdef", "axc", 3},     {"abcdef", "xyz", 3},   {"abcabc", "abc", 3},    {"abcdef", "abd", 4},
        {"abcdef", "bcd", 4},     {"aaaa", "aa", 2},      {"", "abc", 0},          {"abcdef", "abcxx", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exam::TypedPrefixLength(QString::fromUtf8(c.article), QString::fromUtf8(c.typed), kNoDeadline), c.prefix)
            << c.article << " / " << c.typed;
}

// Texts across the 64-character word boundaries, with few and many distinct characters.
TEST(TypedPrefix, RandomTextsMatchThePlainTable)
{
    std::mt19937 r(7);
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 1 + static_cast<int>(r() % 8);
        const QString article = randomText(r, static_cast<int>(r() % 200), alphabet);
        QString typed = article.left(static_cast<int>(r() % (article.size() + 1)));
        // Stops once the text is empty, since the position below is taken modulo its size.
        for (int edits = static_cast<int>(r() % 12); edits > 0 && !typed.isEmpty(); --edits) {
            const int at = static_cast<int>(r() % static_cast<unsigned>(typed.size()));
            switch (r() % 3) {
            case 0: typed.remove(at, 1); break;
            // The two extra characters of the alphabet can be ones that the article never
            // contains.
            case 1: typed.insert(at, randomText(r, 1, alphabet + 2)); break;
            default: typed[at] = randomText(r, 1, alphabet + 2)[0];
            }
        }
        if (r() % 4 == 0)
            typed = randomText(r, static_cast<int>(r() % 150), alphabet);
        ASSERT_EQ(exam::TypedPrefixLength(article, typed, kNoDeadline), referencePrefix(article, typed))
            << "round " << round << " article " << article.size() << " typed " << typed.size();
    }
}

TEST(TypedPrefix, APassedDeadlineGivesNothing)
{
    std::mt19937 r(3);
    // Typed in full, this article would give 5000, so an empty result can come only from the
    // deadline.
    const QString article = randomText(r, 5000, 50);
    EXPECT_FALSE(exam::TypedPrefixLength(article, article, std::chrono::steady_clock::now() - std::chrono::seconds(1)));
}

} // namespace
