#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>

class Database;
class Statement;

// Articles drawn at random from the word library (fontlib.db) and the other text.
namespace randomtext {

// The category boxes, left to right.
enum Category { Single, TwoChar, Idiom, Verse, Other, CategoryCount };

struct IdRange {
    int first; // included
    int end;   // excluded
};
// Ids of the word library per category; 994, 14697, 23216 and 34432 are never drawn.
inline constexpr std::array<IdRange, 4> kRanges{{{1, 994}, {23217, 34432}, {14698, 23216}, {995, 14697}}};

struct Request {
    std::array<bool, CategoryCount> ticked{true, false, false, false, false};
    int target = 1000;
    int rate = 10;           // every rate-th draw of the other text is appended
    QStringList otherLines;  // the other text
};

struct Result {
    QString text;
    int total = 0; // the entries' 字数 (line lengths for the other text), not the text's length
    bool stopped = false; // by the pump, or because nothing more could be added
};

// Why a request can never reach its target, in the administrator's words; nothing when it can.
std::optional<QString> Refusal(const Request& request);

// Places 1..k of the ticked boxes in box order (0 for unticked); returns k.
int NumberCategories(const std::array<bool, CategoryCount>& ticked, std::array<int, CategoryCount>& numbers);

class Generator {
public:
    // Prepares the word-library lookup once on the open connection; throws DbError naming the
    // file when it has no word table.
    explicit Generator(Database& fontlib, std::uint64_t seed = std::random_device{}());
    ~Generator();

    // A uniform id of the category (a line number 1..lines for the other text; 1 with none).
    int DrawEntry(Category category, int otherLines);
    // Uniform 1..k.
    int DrawCategory(int k);

    // Entries until the total reaches the target. pump(total) runs after every entry and may
    // return false to stop. Refused requests and a word library that yields nothing for a long
    // run of draws stop early (Result::stopped).
    Result Generate(const Request& request, const std::function<bool(int total)>& pump = {});

    // One entry's text and count; an id without a row gives nothing and 0.
    std::pair<QString, int> Lookup(int id);

private:
    std::mt19937_64 m_random;
    std::unique_ptr<Statement> m_lookup;
};

} // namespace randomtext
