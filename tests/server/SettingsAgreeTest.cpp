#include "ServerFixture.h"
#include "SlotSettings.h"
#include "exam/SlotSettingTable.h"
#include "slots/SlotSettings.h"
#include "Scoring.h"
#include "results/CompareDocument.h"
#include "results/ResultQueries.h"
#include "slots/SlotEditing.h"

#include <gtest/gtest.h>

namespace {

struct UnitCase {
    const char* stored; // nullptr: no row
    int unit;           // as all three readers take it
    bool editorRefuses; // the editor's conversion error (a value that is no number)
};

class UnitReaders : public ServerFixture, public ::testing::WithParamInterface<UnitCase> {};

// The exam server scores, the slot editor shows and the review compares by one reading of
// "度量单位": a missing row is 1, 1 and 2 are themselves, any other value is treated like 3.
TEST_P(UnitReaders, TheServerTheEditorAndTheReviewAgree)
{
    const UnitCase& c = GetParam();
    db.exec(QStringLiteral("delete from 系统设置 where _ccid=1 and Name='度量单位'"));
    if (c.stored)
        db.exec(QStringLiteral("insert into 系统设置 (_ccid,Name,Value) values (1,'度量单位',?)"), {QString::fromUtf8(c.stored)});

    EXPECT_EQ(examserver::SlotSettings::Read(db.handle(), 1).Unit(), c.unit) << "server";
    EXPECT_EQ(examserver::SlotSettings::Read(db.handle(), 1).ToJson()["度量单位"], c.unit) << "what the clients are told";

    TDataModule1 console(folder.path());
    SlotEditor editor(console);
    if (c.editorRefuses) {
        EXPECT_THROW(editor.LoadSlot(1), ConvertError);
    } else {
        EXPECT_EQ(editor.LoadSlot(1).settings.unit, c.unit) << "editor";
    }
    // "ａa": full width, half width and as stored tell the three apart.
    const std::optional<QString> compared = results::ArticleForComparison(console, 1, QStringLiteral("ａa"));
    ASSERT_TRUE(compared.has_value()) << "review";
    const QString expected = c.unit == 1 ? QStringLiteral("ａａ") : c.unit == 2 ? QStringLiteral("aa") : QStringLiteral("ａa");
    EXPECT_EQ(*compared, expected) << "review";
}

// The one table drives them all: a slot without rows is read by the editor, told to the clients
// by the server and defaulted by the page with the same thirteen values, and the editor writes
// its rows in the table's order.
TEST_F(ServerFixture, EveryReaderTakesTheDefaultsOfTheOneTable)
{
    db.exec(QStringLiteral("delete from 系统设置 where _ccid=1"));
    const nlohmann::json told = examserver::SlotSettings::Read(db.handle(), 1).ToJson();
    TDataModule1 console(folder.path());
    SlotEditor editor(console);
    const auto rows = editor.LoadSlot(1).settings.Rows();
    const QString page = exam::PageSettingsModule();
    ASSERT_EQ(rows.size(), std::size(exam::kSlotSettings));
    ASSERT_EQ(told.size(), std::size(exam::kSlotSettings));
    for (size_t i = 0; i < std::size(exam::kSlotSettings); ++i) {
        const exam::SlotSettingDefinition& d = exam::kSlotSettings[i];
        const QString name = QString::fromUtf16(d.name);
        const bool boolean = d.kind == exam::SettingKind::Boolean;
        const QString text = boolean ? (d.fallback ? QStringLiteral("True") : QStringLiteral("False")) : QString::number(d.fallback);
        EXPECT_EQ(rows[i], std::make_pair(name, text)) << "the editor's row " << i;
        if (boolean)
            EXPECT_EQ(told[name.toStdString()], d.fallback != 0) << name.toStdString();
        else
            EXPECT_EQ(told[name.toStdString()], d.fallback) << name.toStdString();
        const QString js = QStringLiteral("  %1: %2,\n").arg(name, boolean ? (d.fallback ? QStringLiteral("true") : QStringLiteral("false")) : text);
        EXPECT_TRUE(page.contains(js)) << js.toStdString();
    }
}

// One attempt, one set of counts: what the server stores and what the review shows agree,
// however the typing ended (short of the article, past it, or with a line break in it).
TEST(CountingRule, TheStoredResultAndTheReviewCountAlike)
{
    struct Case {
        const char16_t* article;
        const char16_t* typed;
    };
    const Case cases[] = {
        {u"abc", u"abc"},         {u"abcdef", u"abd"},   {u"abcdef", u"abxd"},   {u"中文测试文章", u"中x"},
        {u"ab", u"abcd"},         {u"ab\r\ncd", u"abcd"}, {u"abcabc", u"abc"},    {u"aaaa", u"a"},
        {u"春眠不觉晓", u"春不觉晓处"}, {u"abc", u"xyz"},
    };
    for (const Case& c : cases) {
        const QString article = QString::fromUtf16(c.article), typed = QString::fromUtf16(c.typed);
        const std::optional<examserver::Score> stored = examserver::ScoreAttempt(article, typed, 60, 0, 0);
        ASSERT_TRUE(stored);
        TDiff diff;
        const std::optional<TCompareDocument> shown = CompareAsStored(diff, exam::WithoutLineBreaks(article), exam::WithoutLineBreaks(typed));
        ASSERT_TRUE(shown);
        const std::string name = article.toStdString() + " / " + typed.toStdString();
        EXPECT_EQ(shown->counts.correct, stored->correct) << name;
        EXPECT_EQ(shown->counts.wrong, stored->wrong) << name;
        EXPECT_EQ(shown->counts.extra, stored->extra) << name;
        EXPECT_EQ(shown->counts.missing, stored->missing) << name;
        EXPECT_EQ(shown->counts.unfinished, stored->unfinished) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Stored, UnitReaders,
                         ::testing::Values(UnitCase{nullptr, 1, false}, UnitCase{"1", 1, false}, UnitCase{"2", 2, false},
                                           UnitCase{"3", 3, false}, UnitCase{"0", 3, false}, UnitCase{"7", 3, false},
                                           UnitCase{"-1", 3, false}, UnitCase{"x", 3, true}));

} // namespace
