/*
 * Checks the comparison of an article with what was typed at three levels: the RTF bytes and
 * counts built from a diff, those bytes read back into a QTextDocument, and the window that writes
 * them to a file and displays them. The first two levels go through compare(), which runs its own
 * diff and touches no file. The window tests use a fixture with a folder per test, and need their
 * texts in place before show() or a click on Button1, since either one starts the comparison. The
 * colour numbers in kHeader join the levels: the builder writes a number, and the reader has to
 * turn it into that table entry.
 */
#include "results/CompareDocument.h"
#include "results/w_difftxt.h"
#include "support/ScriptedMessages.h"
#include "support/Screenshot.h"
#include "support/TestFolder.h"
#include "ui/TextPane.h"
#include "util/CodePage.h"
#include "util/Rtf.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

const QByteArray kHeader =
    "{\\rtf1\\ansi\\ansicpg936\\deff0\\nouicompat{\\fonttbl{\\f0\\fnil\\fcharset134 \\'ce\\'a2\\'c8\\'ed\\'d1\\'c5\\'ba\\'da;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green176\\blue80;\\red0\\green77\\blue187;\\red112\\green112\\blue112;}\r\n"
    "{\\*\\generator Riched20 10.0.17763}\\viewkind4\\uc1\r\n"
    "\\pard\\sl240\\slmult1\\f0\\fs28\\lang2052\r\n";

// Lengths are in UTF-16 units, so an emoji counts as two. The diff is gone when this returns, so
// the document has to hold its own bytes and counts. An article tail that was not typed still
// counts as missing here: "abc" against "ab" gives missing 1, whereas the window reports such a
// tail as untyped.
TCompareDocument compare(const QString& article, const QString& typed)
{
    TDiff diff;
    diff.Execute(reinterpret_cast<const char16_t*>(article.utf16()), reinterpret_cast<const char16_t*>(typed.utf16()),
                 static_cast<int>(article.size()), static_cast<int>(typed.size()));
    return BuildCompareDocument(diff);
}

// Texts are UTF-8. body is just the part between kHeader and the closing \par, and total is the
// sum of the other four counts, so an extra character raises it too: "ab" typed as "axb" has total
// 3.
struct DocumentCase {
    const char* article;
    const char* typed;
    const char* body;
    int total, correct, wrong, extra, missing;
};

class CompareDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(CompareDocumentTest, BodyAndCounts)
{
    const DocumentCase& c = GetParam();
    const TCompareDocument doc = compare(QString::fromUtf8(c.article), QString::fromUtf8(c.typed));
    // The expected body goes through the same code page as the document, so this compares raw
    // bytes and catches a stray space or a missing reset that a rendered comparison would hide.
    EXPECT_EQ(doc.bytes, kHeader + cp936::fromUnicode(QString::fromUtf8(c.body)) + "\r\n\\par}\r\n");
    EXPECT_EQ(doc.counts.total, c.total);
    EXPECT_EQ(doc.counts.correct, c.correct);
    EXPECT_EQ(doc.counts.wrong, c.wrong);
    EXPECT_EQ(doc.counts.extra, c.extra);
    EXPECT_EQ(doc.counts.missing, c.missing);
}

// A wrong character is written as typed(article), so "abc" typed as "xbc" gives a red x(a). The
// reset to \cf0 is written when more text follows, which is why the cases ending in a coloured run
// have none. Braces and backslashes are escaped inside coloured runs as well: "{" typed as "}"
// becomes \}(\{).
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareDocumentTest,
    ::testing::Values(DocumentCase{"中文abc", "中文abc", "中文abc", 5, 5, 0, 0, 0},
                      DocumentCase{"ab", "axb", "a\\cf3\\ulnone\\strike x\\cf0\\ulnone\\strike0 b", 3, 2, 0, 1, 0},
                      DocumentCase{"abc", "xbc", "\\cf1 x(a)\\cf0\\ulnone\\strike0 bc", 3, 2, 1, 0, 0},
                      DocumentCase{"abc", "ab", "ab\\cf2\\ul c", 3, 2, 0, 0, 1},
                      DocumentCase{"a{b}", "a{b}", "a\\{b\\}", 4, 4, 0, 0, 0},
                      DocumentCase{"a\\b", "a\\c", "a\\\\\\cf1 c(b)", 3, 2, 1, 0, 0},
                      DocumentCase{"{", "}", "\\cf1 \\}(\\{)", 1, 0, 1, 0, 0},
                      DocumentCase{"", "xy", "\\cf3\\ulnone\\strike xy", 2, 0, 0, 2, 0}));

TEST(CompareDocument, ChineseIsWrittenAsGbkBytesWithoutAByteOrderMark)
{
    const TCompareDocument doc = compare(QStringLiteral("中文"), QStringLiteral("中文"));
    EXPECT_TRUE(doc.bytes.startsWith("{\\rtf1"));
    EXPECT_TRUE(doc.bytes.contains("\r\n\xD6\xD0\xCE\xC4\r\n\\par}\r\n"));
    // Four line ends from the header, one after the body and one after the closing brace; a line
    // break leaking in from the text would raise the number.
    EXPECT_EQ(doc.bytes.count("\r\n"), 6);
    // The order of these five texts is the order of the window's status panels, which tests below
    // address by index.
    EXPECT_EQ(CountTexts(doc.counts), (QStringList{QStringLiteral("总数：2"), QStringLiteral("正确：2"), QStringLiteral("错误：0"),
                                                   QStringLiteral("多打：0"), QStringLiteral("少打：0")}));
}

// Every GBK character whose trail byte is "\\", "{" or "}", and characters code page 936 cannot
// hold, read back by the console's reader as they were typed, the text after them intact.
TEST(CompareDocument, CharactersWhoseBytesLookLikeControlsOrAreMissingReadBackAsTyped)
{
    QString tricky;
    QStringDecoder gbk(cp936::kName);
    // 126 lead bytes with three trail bytes give 378 candidates. Pairs that decode to the
    // replacement character or to more than one unit have no GBK character and are dropped, which
    // is why the check below asks for more than 300 and not for all of them.
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (const char trail : {'\\', '{', '}'}) {
            const char bytes[] = {char(lead), trail};
            const QString c = gbk.decode(QByteArrayView(bytes, 2));
            if (c.size() == 1 && c != QStringLiteral("\uFFFD"))
                tricky += c;
        }
    ASSERT_GT(tricky.size(), 300) << "the table holds the GBK characters of those trail bytes";
    ASSERT_TRUE(tricky.contains(QChar(0x5861))); // 塡, 0x89 0x5C
    const QString missing = QStringLiteral("\U0001F600\u9FA6\u3400"); // an emoji, ideographs outside GBK
    // Ordinary escaped characters come last on purpose of the check: if the reader took one byte
    // too many or too few anywhere before, the tail would no longer match.
    const QString text = QStringLiteral("塡(，") + tricky + missing + QStringLiteral("末{尾}\\");
    const TCompareDocument same = compare(text, text);
    EXPECT_TRUE(same.bytes.contains("\\'89\\'5c(\xA3\xAC")) << "塡 as two escaped bytes, the text after it as it stands";
    EXPECT_TRUE(same.bytes.contains("\\u-10179?\\u-8704?")) << "the emoji's two halves";
    EXPECT_FALSE(same.bytes.contains("\\??")) << "no character became a bare substitute";
    QTextDocument shown;
    rtf::Load(same.bytes, &shown);
    EXPECT_EQ(shown.toPlainText(), text);

    // Typed wrongly: "typed(article)" of such characters reads back too.
    const TCompareDocument wrong = compare(QStringLiteral("塡}"), QStringLiteral("\u9FA6{"));
    QTextDocument wrongShown;
    rtf::Load(wrong.bytes, &wrongShown);
    // Each wrong character carries its own brackets, even when two stand side by side.
    EXPECT_EQ(wrongShown.toPlainText(), QStringLiteral("\u9FA6(塡){(})"));
}

// Runs of the reader's document: text with colour, underline and strike-out.
struct TextRun {
    QString text;
    QColor colour;
    bool underline;
    bool strike;
};

// A fragment is a stretch of text with one format, so neighbouring characters of the same kind
// come out as a single run and the number of runs shows how often the format changes. Block ends
// leave no trace in the result.
std::vector<TextRun> runsOf(const QTextDocument& doc)
{
    std::vector<TextRun> runs;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            // Text without a foreground gets an invalid colour, because the default brush would
            // report black and could not be told from text set to black.
            runs.push_back({f.text(), cf.hasProperty(QTextFormat::ForegroundBrush) ? cf.foreground().color() : QColor(),
                            cf.fontUnderline(), cf.fontStrikeOut()});
        }
    return runs;
}

TEST(RtfReader, ShowsAChineseComparisonInItsColours)
{
    // 中 matched, 文→字 wrong, 多 extra... built by the engine: article 中文好, typed 中字好了
    const TCompareDocument doc = compare(QStringLiteral("中文好啊"), QStringLiteral("中字好"));
    QTextDocument text;
    rtf::Load(doc.bytes, &text);
    EXPECT_EQ(text.toPlainText(), QStringLiteral("中字(文)好啊"));
    const std::vector<TextRun> runs = runsOf(text);
    // One run for each change of kind: 中 correct, 字(文) wrong, 好 correct again after the reset, 啊
    // missing at the end.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, QStringLiteral("中"));
    EXPECT_FALSE(runs[0].colour.isValid());
    EXPECT_EQ(runs[1].text, QStringLiteral("字(文)"));
    EXPECT_EQ(runs[1].colour, QColor(255, 0, 0));
    EXPECT_EQ(runs[2].text, QStringLiteral("好"));
    EXPECT_FALSE(runs[2].underline);
    EXPECT_EQ(runs[3].text, QStringLiteral("啊"));
    EXPECT_EQ(runs[3].colour, QColor(0, 176, 80));
    EXPECT_TRUE(runs[3].underline);

    // The document is used a second time, so Load has to replace its content; leftovers from the
    // first comparison would break the count of two runs.
    rtf::Load(compare(QStringLiteral("a"), QStringLiteral("ab{")).bytes, &text);
    const std::vector<TextRun> added = runsOf(text);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].text, QStringLiteral("b{"));
    EXPECT_EQ(added[1].colour, QColor(0, 77, 187));
    EXPECT_TRUE(added[1].strike);
    // The line alone is lost in a CJK glyph's strokes: a faint background of the same blue.
    rtf::Load(compare(QStringLiteral("中"), QStringLiteral("中多")).bytes, &text);
    QTextCursor at(&text);
    // A cursor reports the format of the character before it, so position 2 asks about 多 and
    // position 1 about 中.
    at.setPosition(2);
    const QColor behind = at.charFormat().background().color();
    EXPECT_EQ(behind.rgb(), QColor(0, 77, 187).rgb());
    EXPECT_GT(behind.alpha(), 0);
    EXPECT_LT(behind.alpha(), 128) << "faint: the glyph stays readable";
    at.setPosition(1);
    EXPECT_EQ(at.charFormat().background().style(), Qt::NoBrush) << "a correct character has none";
}

// The folder belongs to the fixture while the views are locals of the test bodies, so a view is
// destroyed, and its file deleted, while the folder still exists.
class CompareViewTest : public ::testing::Test {
protected:
    // All four texts are set before show(), because showing the window already runs the
    // comparison.
    std::unique_ptr<Tf_difftxt> open(const QString& article, const QString& typed)
    {
        auto view = std::make_unique<Tf_difftxt>(nullptr, folder.path());
        view->TestTxt = article;
        view->PutTxt = typed;
        view->Memo1->setRawText(article);
        view->Memo2->setRawText(typed);
        view->show();
        return view;
    }
    QStringList panels(const Tf_difftxt& v) const
    {
        QStringList out;
        for (QLabel* l : v.StatusPanels)
            out << l->text();
        return out;
    }
    TestFolder folder;
};

TEST_F(CompareViewTest, ShowingComparesAndLoadsTheDocument)
{
    auto view = open(QStringLiteral("ab\r\ncd"), QStringLiteral("abxd"));
    EXPECT_EQ(view->size(), QSize(1012, 692));
    EXPECT_EQ(view->Memo1->width(), view->Panel2->width() / 2);
    // The CR LF pair is taken out first, so abcd is compared with abxd: four characters, one of
    // them wrong.
    EXPECT_EQ(panels(*view), (QStringList{QStringLiteral("总数：4"), QStringLiteral("正确：3"), QStringLiteral("错误：1"),
                                          QStringLiteral("多打：0"), QStringLiteral("少打：0")}));
    EXPECT_EQ(view->RichEdit1->toPlainText(), QStringLiteral("abx(c)d"));
    EXPECT_TRUE(view->tmpF().startsWith(folder.file(QStringLiteral("temp/"))));
    EXPECT_TRUE(QFileInfo(view->tmpF()).fileName().contains(QRegularExpression(QStringLiteral("^[0-9A-F]{32}\\.rtf$"))));
    // Copied now, since the view can no longer be asked for its path once it has been destroyed.
    const QString file = view->tmpF();
    EXPECT_TRUE(QFile::exists(file));
    view.reset();
    EXPECT_FALSE(QFile::exists(file)); // deleted with the view
}

// Typing that stopped short: the article past that point is 未完成 (grey), not 少打, as the
// stored result counts it; the deletions inside what was typed stay 少打.
TEST_F(CompareViewTest, TheArticleNotReachedIsUntypedNotLeftOut)
{
    auto view = open(QStringLiteral("春眠不觉晓，处处闻啼鸟。"), QStringLiteral("春眠觉晓"));
    saveScreenshot(*view, "comparison_stopped_short.png");
    view = open(QStringLiteral("abcdef"), QStringLiteral("abd"));
    // a, b and d match, c was skipped before d and counts as left out, and e and f lie past the
    // last typed character: 3 + 1 + 2 = 6. The untyped number shares the last panel, so there are
    // still five.
    EXPECT_EQ(panels(*view), (QStringList{QStringLiteral("总数：6"), QStringLiteral("正确：3"), QStringLiteral("错误：0"),
                                          QStringLiteral("多打：0"), QStringLiteral("少打：1　未完成：2")}));
    EXPECT_EQ(view->RichEdit1->toPlainText(), QStringLiteral("abcdef"));
    const QByteArray shown = folder.read(QStringLiteral("temp/") + QFileInfo(view->tmpF()).fileName());
    EXPECT_TRUE(shown.contains("ab\\cf2\\ul c\\cf0\\ulnone\\strike0 d\\cf4\\ulnone\\strike0 ef\r\n\\par}")) << shown.toStdString();
}

TEST_F(CompareViewTest, OnlyCrLfPairsAreRemoved)
{
    // The lone line feed stays and counts as a character: ab, cd, the line feed and ef make 7.
    auto view = open(QStringLiteral("ab\r\ncd\nef"), QStringLiteral("abcd\nef"));
    EXPECT_EQ(view->StatusPanels[1]->text(), QStringLiteral("正确：7"));
    EXPECT_EQ(view->StatusPanels[0]->text(), QStringLiteral("总数：7"));
}

// With nothing typed no comparison takes place at all: no file is written and the panels stay
// blank instead of showing zeros.
TEST_F(CompareViewTest, EmptyTypedTextComparesNothing)
{
    auto view = open(QStringLiteral("abc"), QString());
    EXPECT_FALSE(QFile::exists(view->tmpF()));
    EXPECT_TRUE(view->RichEdit1->toPlainText().isEmpty());
    EXPECT_EQ(view->StatusPanels[0]->text(), QString());
}

TEST_F(CompareViewTest, DocumentThatCannotBeWrittenReachesTheGeneralHandler)
{
    // A plain file takes the name of the folder, so no document can be created beneath it.
    folder.write(QStringLiteral("temp"), "a file where the folder should be");
    ScriptedMessages messages;
    // Built without show(), so the click starts the only comparison and exactly one message is
    // expected.
    auto view = std::make_unique<Tf_difftxt>(nullptr, folder.path());
    view->Memo1->setRawText(QStringLiteral("abc"));
    view->Memo2->setRawText(QStringLiteral("abd"));
    QTest::mouseClick(view->Button1, Qt::LeftButton);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
    EXPECT_TRUE(messages.asked[0].text.contains(view->tmpF())) << messages.asked[0].text.toStdString();
}

TEST_F(CompareViewTest, SecondClickWhileComparingIsIgnored)
{
    QString article, typed;
    // Every tenth position, starting at 3, takes the character of the next position, which gives
    // the diff scattered mistakes. Multiplying by 7919 spreads the characters so that none returns
    // within 2000 positions, and the length keeps the comparison running long enough for the pump
    // to be called repeatedly.
    for (int i = 0; i < 3000; ++i) {
        article += QChar(0x4E00 + (i * 7919) % 2000);
        typed += QChar(0x4E00 + ((i % 10 == 3 ? i + 1 : i) * 7919) % 2000);
    }
    auto view = std::make_unique<Tf_difftxt>(nullptr, folder.path());
    view->Memo1->setRawText(article);
    view->Memo2->setRawText(typed);
    int reentered = 0;
    // The pump runs in the middle of the comparison. Only its first call clicks, and a count above
    // one afterwards shows that the outer comparison went on past that click.
    view->FDiff->SetPump([&] {
        if (reentered++ == 0)
            view->Button1->click();
    });
    view->Button1->click();
    EXPECT_GT(reentered, 1);
    const QByteArray shown = folder.read(QStringLiteral("temp/") + QFileInfo(view->tmpF()).fileName());
    TDiff diff;
    // The reference comes from a separate diff without a pump, so a nested comparison that
    // disturbed the window's own diff would show up as different bytes.
    const std::optional<TCompareDocument> expected = CompareAsStored(diff, article, typed);
    ASSERT_TRUE(expected);
    EXPECT_EQ(shown, expected->bytes);
    EXPECT_EQ(view->StatusPanels[2]->text(), CountTexts(expected->counts)[2]);
    EXPECT_NE(view->StatusPanels[2]->text(), QStringLiteral("错误：0"));
}

} // namespace
