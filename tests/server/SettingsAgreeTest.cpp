#include "ServerFixture.h"
#include "SlotSettings.h"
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

INSTANTIATE_TEST_SUITE_P(Stored, UnitReaders,
                         ::testing::Values(UnitCase{nullptr, 1, false}, UnitCase{"1", 1, false}, UnitCase{"2", 2, false},
                                           UnitCase{"3", 3, false}, UnitCase{"0", 3, false}, UnitCase{"7", 3, false},
                                           UnitCase{"-1", 3, false}, UnitCase{"x", 3, true}));

} // namespace
