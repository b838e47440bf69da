/*
 * Builds an article from random draws until its count reaches a target. Each round of Generate
 * picks a ticked category, draws an entry number in it and appends either the word-library row
 * with that id or a line of the other text. The engine and the one prepared lookup are shared by
 * all the methods of a Generator, so a separate DrawEntry or DrawCategory call shifts the draws
 * that follow, and the library connection has to stay open meanwhile.
 */
#include "slots/RandomArticle.h"

#include "data/Database.h"
#include "data/Statement.h"

namespace randomtext {

namespace {
// Draws in a row that add nothing before a generation is given up: a word library without
// the expected rows, or an other text of empty lines, would otherwise loop for ever.
constexpr int kMaxBarrenDraws = 100000;
} // namespace

std::optional<QString> Refusal(const Request& request)
{
    int ticked = 0;
    for (const bool t : request.ticked)
        ticked += t ? 1 : 0;
    if (ticked == 0)
        return QStringLiteral("请至少选择一种文字类别。");
    // Only the other text on its own can starve a request; with a second category ticked, the word
    // library supplies the count.
    if (ticked == 1 && request.ticked[Other]) {
        if (request.otherLines.isEmpty())
            return QStringLiteral("其它文本为空，请先点“编辑其它”添加内容，或再选择一种文字类别。");
        if (request.rate < 1)
            return QStringLiteral("随机率小于 1 时不会选出其它文本，请在“编辑其它”中选择随机率。");
    }
    return std::nullopt;
}

int NumberCategories(const std::array<bool, CategoryCount>& ticked, std::array<int, CategoryCount>& numbers)
{
    int k = 0;
    // Ticks on the first, third and fifth box give the numbers 1, 0, 2, 0, 3 and k = 3.
    for (int i = 0; i < CategoryCount; ++i)
        numbers[i] = ticked[i] ? ++k : 0;
    return k;
}

Generator::Generator(Database& fontlib, std::uint64_t seed) : m_random(seed)
{
    try {
        m_lookup = std::make_unique<Statement>(fontlib.prepare(QStringLiteral("select 字词,字数 from 字词组库 where _id=?")));
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("字库文件“%1”不能使用：%2").arg(fontlib.fileName(), QString::fromUtf8(e.what())), e.code());
    }
}

// Defined here, where Statement is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Generator::~Generator() = default;

int Generator::DrawEntry(Category category, int otherLines)
{
    // A distribution needs its lower bound not above its upper one. Without lines this draws 1,
    // which Generate then ignores because 1 exceeds the line count.
    if (category == Other)
        return std::uniform_int_distribution<int>(1, std::max(otherLines, 1))(m_random);
    const IdRange range = kRanges[category];
    // The end is excluded but the distribution includes both bounds: Single draws 1 to 993.
    return std::uniform_int_distribution<int>(range.first, range.end - 1)(m_random);
}

int Generator::DrawCategory(int k)
{
    return std::uniform_int_distribution<int>(1, k)(m_random);
}

std::pair<QString, int> Generator::Lookup(int id)
{
    // The statement still stands on the previous lookup's row and has to be rewound before a new
    // id is bound.
    m_lookup->reset();
    m_lookup->bind(1, id);
    if (!m_lookup->step())
        return {QString(), 0};
    return {m_lookup->column(0).toString(), m_lookup->column(1).toInt()};
}

Result Generator::Generate(const Request& request, const std::function<bool(int)>& pump)
{
    Result result;
    // Also guarantees k >= 1 below, without which DrawCategory would have an empty range.
    if (Refusal(request)) {
        result.stopped = true;
        return result;
    }
    std::array<int, CategoryCount> numbers{};
    const int k = NumberCategories(request.ticked, numbers);
    Category byNumber[CategoryCount + 1] = {};
    for (int i = 0; i < CategoryCount; ++i)
        if (numbers[i] > 0)
            byNumber[numbers[i]] = static_cast<Category>(i);
    const int lines = static_cast<int>(request.otherLines.size());
    int otherCount = 0;
    int barren = 0;
    // Entries go in whole, so the total may pass the target: at 998 of 1000, an entry counting 4
    // ends at 1002.
    while (result.total < request.target) {
        const Category category = byNumber[DrawCategory(k)];
        const int n = DrawEntry(category, lines);
        const int before = result.total;
        if (category == Other) {
            // With a rate of 10, nine draws of the other text add nothing and the tenth adds the
            // line it drew. A rate below 1 is never met, as the count starts at 1.
            if (n <= lines && ++otherCount == request.rate) {
                otherCount = 0;
                const QString& line = request.otherLines[n - 1];
                result.text += line;
                result.total += static_cast<int>(line.size());
            }
        } else {
            const auto [text, count] = Lookup(n);
            result.text += text;
            result.total += count;
        }
        // A rate of r adds one line in r draws: only a long run well beyond it counts as barren.
        barren = result.total > before ? 0 : barren + 1;
        if (barren >= kMaxBarrenDraws + std::max(request.rate, 0)) {
            result.stopped = true;
            break;
        }
        // Runs in rounds that added nothing as well, so a long barren run can be stopped too.
        if (pump && !pump(result.total)) {
            result.stopped = true;
            break;
        }
    }
    return result;
}

} // namespace randomtext
