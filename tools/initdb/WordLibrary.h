#pragma once
#include <QString>
#include <vector>

// The word library's content, built from Debian's Chinese word lists and verse collections:
// friso-dict (Apache-2.0) for single characters, two-character words and four-character idioms,
// fortunes-zh (GPL-3+) for lines of Tang and Song verse.
namespace wordlib {

struct Range {
    int first;
    int last;
};
// Id ranges the random article generator draws from.
inline constexpr Range kSingleChars{1, 993};
inline constexpr Range kVerse{995, 14696};
inline constexpr Range kIdioms{14698, 23215};
inline constexpr Range kTwoCharWords{23217, 34431};

struct Entry {
    int id;
    QString text;
    int count; // characters it counts for, punctuation included
};

struct Sources {
    QString frisoDir = QStringLiteral("/usr/share/friso/dict/UTF-8");
    QString fortunesDir = QStringLiteral("/usr/share/games/fortunes");
};

// Every entry of the four ranges, in id order; throws when a source is missing or too small.
std::vector<Entry> build(const Sources& sources);

} // namespace wordlib
