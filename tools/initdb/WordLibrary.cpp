/*
 * Builds the numbered entries of the word library from the friso lexicons and the verse
 * collections. build collects the two- and four-character words in one pass, then appends the four
 * ranges in rising id order. Each range is filled in its own way: single characters by frequency,
 * verse in source order and repeated if short, words by an even pick across the list. A source
 * that cannot be read or is too small ends the build with an exception.
 */
#include "initdb/WordLibrary.h"

#include "util/CodePage.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace wordlib {
namespace {

// Splits at LF only, so a CR stays at the end of its line; the callers trim it away.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read word source %1: %2").arg(path, file.errorString()).toStdString());
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Tests one UTF-16 unit, so a character stored as a surrogate pair does not pass.
bool isHan(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
}

// Entries must survive a round trip through code page 936, as articles are stored and digested there.
bool fitsGbk(const QString& text)
{
    return cp936::toUnicode(cp936::fromUnicode(text)) == text;
}

// An empty word would pass, so callers check the length first.
bool allHan(const QString& word)
{
    return std::all_of(word.begin(), word.end(), isHan) && fitsGbk(word);
}

// Spreads the pick evenly over the candidates instead of taking the alphabetical head.
QStringList spread(const QStringList& candidates, int needed, const char* what)
{
    if (candidates.size() < needed)
        throw std::runtime_error(QStringLiteral("Word source has %1 %2, %3 needed")
                                     .arg(candidates.size()).arg(QLatin1String(what)).arg(needed).toStdString());
    QStringList picked;
    picked.reserve(needed);
    // Scales the index to the list's size: 4 picks out of 10 candidates take 0, 2, 5 and 7. As the
    // list has at least the needed number of entries, no index repeats or runs past the end.
    for (int i = 0; i < needed; ++i)
        picked << candidates[static_cast<qsizetype>(static_cast<double>(i) * candidates.size() / needed)];
    return picked;
}

// The first field of a line is the character and the third its frequency, which counts as 0 when
// missing or not a number. Only the first line for a character is used.
QStringList singleChars(const QString& frisoDir, int needed)
{
    struct Char {
        QString text;
        long long frequency;
    };
    std::vector<Char> chars;
    QSet<QString> seen;
    for (const QString& line : readLines(frisoDir + QStringLiteral("/lex-chars.lex"))) {
        const QStringList parts = line.trimmed().split(u'/');
        if (parts.isEmpty() || parts[0].size() != 1 || !allHan(parts[0]) || seen.contains(parts[0]))
            continue;
        seen.insert(parts[0]);
        chars.push_back({parts[0], parts.size() > 2 ? parts[2].toLongLong() : 0});
    }
    // The stable sort keeps characters of equal frequency in file order, so the same source gives
    // the same ids.
    std::stable_sort(chars.begin(), chars.end(), [](const Char& a, const Char& b) { return a.frequency > b.frequency; });
    if (static_cast<int>(chars.size()) < needed)
        throw std::runtime_error("Word source has too few single characters");
    QStringList picked;
    for (int i = 0; i < needed; ++i)
        picked << chars[i].text;
    return picked;
}

// Sorts the words into the two lists in one pass over the file; words of other lengths and repeats
// are dropped.
void wordsByLength(const QString& frisoDir, QStringList& two, QStringList& four)
{
    QSet<QString> seen;
    for (const QString& line : readLines(frisoDir + QStringLiteral("/lex-main.lex"))) {
        const QString word = line.trimmed().section(u'/', 0, 0);
        if ((word.size() != 2 && word.size() != 4) || !allHan(word) || seen.contains(word))
            continue;
        seen.insert(word);
        (word.size() == 2 ? two : four) << word;
    }
}

// Clauses of the verse ("兰叶春葳蕤，"), punctuation kept, in the order of the collections.
QStringList verseClauses(const QString& fortunesDir)
{
    // Terminal colour sequences have to go before the prefix tests below, or a coloured title line
    // would not be recognised.
    static const QRegularExpression escapes(QStringLiteral("\x1b\\[[0-9;]*m"));
    // A clause is a run of text closed by one punctuation mark. "春眠不觉晓，处处闻啼鸟。" gives two clauses;
    // text after a line's last mark is dropped.
    static const QRegularExpression clause(QStringLiteral("[^，。？！；：、]+[，。？！；：、]"));
    QStringList clauses;
    for (const char* name : {"tang300", "song100"}) {
        for (QString line : readLines(fortunesDir + u'/' + QLatin1String(name))) {
            line.remove(escapes);
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(u'%') || line.startsWith(u'《') || line.startsWith(QStringLiteral("作者"))
                || line.startsWith(QStringLiteral("题目")))
                continue;
            auto it = clause.globalMatch(line);
            while (it.hasNext()) {
                const QString c = it.next().captured().trimmed();
                // The size includes the closing mark, so at least two characters must come before
                // it.
                if (c.size() >= 3 && fitsGbk(c))
                    clauses << c;
            }
        }
    }
    if (clauses.isEmpty())
        throw std::runtime_error("Verse source holds no lines");
    return clauses;
}

// The texts must not be empty, because the index is taken modulo their number. With 5000 clauses,
// the verse range starts again from the first one at id 5995.
void appendRange(std::vector<Entry>& out, Range range, const QStringList& texts)
{
    const int count = range.last - range.first + 1;
    for (int i = 0; i < count; ++i) {
        const QString& text = texts[i % texts.size()]; // the verse collections are shorter than their range
        out.push_back({range.first + i, text, static_cast<int>(text.size())});
    }
}

int size(Range r)
{
    return r.last - r.first + 1;
}

} // namespace

std::vector<Entry> build(const Sources& sources)
{
    QStringList two, four;
    wordsByLength(sources.frisoDir, two, four);
    std::vector<Entry> entries;
    // Ids start at 1, so the last id is an upper bound for the number of entries. It is three too
    // many, as ids 994, 14697 and 23216 lie between the ranges.
    entries.reserve(static_cast<size_t>(kTwoCharWords.last));
    appendRange(entries, kSingleChars, singleChars(sources.frisoDir, size(kSingleChars)));
    appendRange(entries, kVerse, verseClauses(sources.fortunesDir));
    appendRange(entries, kIdioms, spread(four, size(kIdioms), "four-character words"));
    appendRange(entries, kTwoCharWords, spread(two, size(kTwoCharWords), "two-character words"));
    return entries;
}

} // namespace wordlib
