// The hints a journal gives: each rule against journals that must raise it and must not.
#include "JournalFlags.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <set>

using json = nlohmann::json;
using examserver::journal::Flags;

namespace {

// A journal as one batch: keys typed at the given gaps (ms), each inserting text[i].
struct Typist {
    // Every journal opens with a start event at time zero. Later events carry times counted from
    // it rather than gaps.
    json events = json::array({json{{"t", 0}, {"e", "start"}}});
    long long t = 0;
    // Counted in UTF-16 units through QString, not UTF-8 bytes: "春眠不" moves it by 3, not 9.
    int at = 0;
    // The gap is added before the event is written, so it is the time that passed ahead of this
    // key, and the position written is the one before the insertion.
    void key(const std::string& ch, long long gap, const char* via = "k", int trusted = 1)
    {
        t += gap;
        events.push_back({{"t", t}, {"e", "c"}, {"p", at}, {"d", 0}, {"s", ch}, {"v", via}, {"u", trusted}});
        at += static_cast<int>(QString::fromStdString(ch).size());
    }
    void event(const char* e, long long gap = 0)
    {
        t += gap;
        events.push_back({{"t", t}, {"e", e}});
    }
    // Replays the whole journal as one batch. The set drops order and repeats, so a case states
    // which hints appear, not how often.
    std::set<std::string> flags(const char* verdict = "一致") const
    {
        std::set<std::string> names;
        for (const auto& f : Flags({events.dump()}, QString::fromUtf8(verdict)))
            names.insert(f.name.toStdString());
        return names;
    }
};

// The seed is fixed so that each run draws the same gaps. The cases share this generator, so a new
// draw in one case shifts the gaps of those after it.
std::mt19937 rng(7);
long long human(int lo = 90, int hi = 420) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

TEST(JournalFlags, EachRuleAgainstJournalsThatMustAndMustNotRaiseIt)
{
    struct Case {
        const char* what;
        std::function<void(Typist&)> type;
        std::set<std::string> expected;
        const char* verdict = "一致";
    };
    // The fast Latin case cycles through gaps of 33, 36 and 39 ms, a spread so small that evenness
    // is raised along with speed. The two paste cases sit on either side of the limit of 32: 40
    // characters raise the hint, exactly 32 do not.
    const Case cases[] = {
        {"a person typing English at 60 words a minute", [](Typist& p) { for (int i = 0; i < 600; ++i) p.key("a", human()); }, {}},
        {"a person typing Chinese through pinyin: phrases of one to four characters every second or two",
         [](Typist& p) {
             const char* phrases[] = {"春", "春眠", "不觉晓", "处处闻啼"};
             for (int i = 0; i < 400; ++i)
                 p.key(phrases[i % 4], human(700, 2200), "i");
         },
         {}},
        {"a script pressing a key every 100 ms", [](Typist& p) { for (int i = 0; i < 400; ++i) p.key("a", 100); }, {"节奏过匀"}},
        {"an even script over IME commits is no rhythm of keys", [](Typist& p) { for (int i = 0; i < 400; ++i) p.key("春眠", 1000, "i"); }, {}},
        {"30 Latin characters a second for 15 seconds", [](Typist& p) { for (int i = 0; i < 450; ++i) p.key("a", 33 + (i % 3) * 3); }, {"速度超常", "节奏过匀"}},
        {"15 Chinese characters a second through an IME", [](Typist& p) { for (int i = 0; i < 100; ++i) p.key("春眠不", 200 + human(0, 200), "i"); }, {"速度超常"}},
        {"text pasted in one go", [](Typist& p) { p.key(std::string(40, 'x'), 500, "p"); }, {"整段插入"}},
        {"an input method committing a long phrase is no paste", [](Typist& p) { p.key(std::string(40, 'x'), 500, "i"); }, {}},
        {"32 characters at once are still a phrase", [](Typist& p) { p.key(std::string(32, 'x'), 500, "o"); }, {}},
        {"input the browser did not mark as a person's", [](Typist& p) { p.key("a", 200, "k", 0); }, {"非人工输入"}},
        {"left the page twice", [](Typist& p) { p.event("leave", 1000); p.event("back", 5000); p.event("leave", 1000); p.event("handin", 2000); }, {"离开页面"}},
        {"a desk change", [](Typist& p) { p.key("a", 100); p.event("resume", 60000); }, {"换机"}},
        {"a text the journal does not replay to", [](Typist&) {}, {"文本与日志不符"}, "不一致"},
        {"batches the server lacks", [](Typist&) {}, {"日志不全"}, "不全"},
    };
    for (const Case& c : cases) {
        Typist p;
        c.type(p);
        // Whole sets are compared, so an extra hint fails the case just as a missing one does.
        EXPECT_EQ(p.flags(c.verdict), c.expected) << c.what;
    }
}

TEST(JournalFlags, EachFlagSaysWhatItSawAndWhen)
{
    Typist p;
    p.event("leave", 2000);
    p.event("back", 3500);
    // The clock stands at 2000 + 3500 = 5500 ms here, so the paste lands at 6500 ms, the 6.5
    // seconds in the text. The absence is the 3500 ms between leave and back. The text puts the
    // paste first although it happened later.
    p.key(std::string(50, 'y'), 1000, "p");
    const auto flags = Flags({p.events.dump()}, QStringLiteral("一致"));
    ASSERT_EQ(flags.size(), 2u); // 50 Latin characters within ten seconds are no speed beyond a person
    EXPECT_EQ(examserver::journal::FlagsText(flags).toStdString(),
              "整段插入：一次插入 50 个字符（上限 32），第 6.5 秒；离开页面：离开 1 次，共 3.5 秒");
}

} // namespace
