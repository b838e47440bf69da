/*
 * Tests the random article generator from its parts up to its windows. The fixture fills a word
 * library with entries that spell their own ids, so a generated text can be parsed back into the
 * draws that made it and its character count recomputed. Tests of the generator use fixed seeds
 * and statistical bounds; those of the windows click real buttons, with message boxes answered by
 * a script and recorded. The last group covers the file of other text, which the generator draws
 * lines from, and the rate that goes with it.
 */
#include "support/Screenshot.h"
#include "data/Schema.h"
#include "slots/OtherText.h"
#include "slots/RandomArticle.h"
#include "slots/SlotFixture.h"
#include "slots/w_OtherTxt.h"
#include "slots/w_Randomstr.h"
#include "slots/w_kscc_info.h"
#include "support/ModalScript.h"
#include "util/CodePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <map>

namespace {

using namespace randomtext;

// Every entry of the library reads "<id>" and counts for id % 3 + 1 characters, so a text
// tells which ids were drawn.
int countOf(int id)
{
    return id % 3 + 1;
}

// Returns the ids in the order of the text, repeats included, so that both the sum of counts and
// the text itself can be rebuilt from them.
std::vector<int> idsIn(const QString& text)
{
    std::vector<int> ids;
    static const QRegularExpression entry(QStringLiteral("<(\\d+)>"));
    for (const auto& m : entry.globalMatch(text))
        ids.push_back(m.captured(1).toInt());
    return ids;
}

// Pearson's statistic of observed counts against equal expectations.
double chiSquare(const std::vector<long>& observed)
{
    long total = 0;
    for (long o : observed)
        total += o;
    // Needs at least one observation, or the division below is by zero. For {6, 4} the expectation
    // is 5 and the statistic (1 + 1) / 5 = 0.4.
    const double expected = double(total) / double(observed.size());
    double chi = 0;
    for (long o : observed)
        chi += (o - expected) * (o - expected) / expected;
    return chi;
}

class RandomArticleTest : public SlotFixture {
protected:
    void SetUp() override
    {
        SlotFixture::SetUp();
        Database lib;
        lib.open(folder.file(QStringLiteral("fontlib.db")), TDataModule1::WordLibraryKey(folder.path()), true);
        schema::createFontlibTables(lib);
        // One transaction for all the rows: SQLite would otherwise commit each insert by itself,
        // which is far slower.
        lib.startTransaction();
        // The ranges are half open: end is the first id after the category.
        for (const IdRange& r : kRanges)
            for (int id = r.first; id < r.end; ++id)
                lib.exec(QStringLiteral("insert into 字词组库 (_id,字词,字数) values (?,?,?)"),
                         {id, QStringLiteral("<%1>").arg(id), countOf(id)});
        // The commit has to come before the data module opens its own connection, which would not
        // see uncommitted rows.
        lib.commit();
        DataModule1->Openfdcon_fontlib();
    }
    // The connection the data module holds, so what a test deletes or drops here is also gone for
    // a window that reads through that module.
    Database& library() { return DataModule1->fdcon_fontlib; }
};

// Ticked boxes get 1, 2, 3 in order and the others 0; the return value is how many are ticked. The
// same array serves all the calls, which shows that old numbers are cleared: the first entry goes
// from 1 back to 0.
TEST(RandomText, NumbersTheTickedBoxesInOrder)
{
    std::array<int, CategoryCount> numbers{};
    EXPECT_EQ(NumberCategories({true, false, false, false, false}, numbers), 1);
    EXPECT_EQ(numbers, (std::array<int, CategoryCount>{1, 0, 0, 0, 0}));
    EXPECT_EQ(NumberCategories({false, true, false, true, true}, numbers), 3);
    EXPECT_EQ(numbers, (std::array<int, CategoryCount>{0, 1, 0, 2, 3}));
    EXPECT_EQ(NumberCategories({false, false, false, false, false}, numbers), 0);
    EXPECT_EQ(numbers, (std::array<int, CategoryCount>{}));
}

struct RefusalCase {
    const char* label;
    std::array<bool, CategoryCount> ticked;
    int lines;
    int rate;
    bool refused;
};

class RandomRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RandomRefusal, RequestsThatCannotProgressAreRefused)
{
    const RefusalCase& c = GetParam();
    Request r;
    r.ticked = c.ticked;
    r.rate = c.rate;
    for (int i = 0; i < c.lines; ++i)
        r.otherLines << QStringLiteral("行");
    EXPECT_EQ(Refusal(r).has_value(), c.refused) << c.label;
}

// A request is refused when nothing is ticked, or when the other text is alone and has no lines or
// a rate below 1, as it could then never add a character. With words ticked beside it the same
// gaps are accepted, because the words still bring the text forward.
INSTANTIATE_TEST_SUITE_P(
    Cases, RandomRefusal,
    ::testing::Values(RefusalCase{"nothing ticked", {false, false, false, false, false}, 3, 10, true},
                      RefusalCase{"other only, no lines", {false, false, false, false, true}, 0, 10, true},
                      RefusalCase{"other only, rate 0", {false, false, false, false, true}, 3, 0, true},
                      RefusalCase{"other only, rate -5", {false, false, false, false, true}, 3, -5, true},
                      RefusalCase{"other only, lines and rate 1", {false, false, false, false, true}, 3, 1, false},
                      RefusalCase{"other and words, no lines", {true, false, false, false, true}, 0, 0, false},
                      RefusalCase{"single characters", {true, false, false, false, false}, 0, 10, false}));

// Ids of each category over 20 equal bins, 200,000 draws: chi-square below the 0.999
// quantile with 19 degrees of freedom (43.82). The seed is fixed: the outcome is too.
TEST_F(RandomArticleTest, DrawsAreUniformOverEachRange)
{
    Generator g(library(), 20261215);
    // Stops before Other, whose draws depend on the number of lines passed and are checked further
    // down.
    for (int c = Single; c <= Verse; ++c) {
        const IdRange r = kRanges[c];
        constexpr int kBins = 20;
        const int size = r.end - r.first;
        std::vector<long> bins(kBins);
        constexpr int kDraws = 200000;
        for (int i = 0; i < kDraws; ++i) {
            const int id = g.DrawEntry(static_cast<Category>(c), 0);
            ASSERT_GE(id, r.first);
            ASSERT_LT(id, r.end);
            // Scales the offset to a bin. With 993 ids, offset 49 gives 980 / 993 = 0 and offset
            // 50 gives 1000 / 993 = 1. The 64-bit product leaves room for large ranges.
            ++bins[static_cast<size_t>(std::int64_t(id - r.first) * kBins / size)];
        }
        // Each bin expects its share of the ids (the bins hold whole ids, not all equally many).
        double chi = 0;
        for (int b = 0; b < kBins; ++b) {
            // The difference of two rounded-up quotients counts the ids that the division above
            // sends to bin b. With 993 ids, bin 1 gets 100 - 50 = 50 and bin 2 gets 149 - 100 =
            // 49. A range needs at least 20 ids, or some bin would expect 0 and be divided by it.
            const int idsInBin = (size * (b + 1) + kBins - 1) / kBins - (size * b + kBins - 1) / kBins;
            const double expected = double(kDraws) * idsInBin / size;
            chi += (bins[b] - expected) * (bins[b] - expected) / expected;
        }
        EXPECT_LT(chi, 43.82) << "category " << c;
    }
    // Both ends are reached.
    std::map<int, int> small;
    for (int i = 0; i < 20000; ++i)
        ++small[g.DrawEntry(Other, 4)];
    // Checked before the lookups below, since operator[] would add a missing key. Four distinct
    // values with 1 as the lowest and 4 as the highest leave only 1, 2, 3 and 4.
    EXPECT_EQ(small.size(), 4u);
    EXPECT_EQ(small.begin()->first, 1);
    EXPECT_EQ(small.rbegin()->first, 4);
    EXPECT_LT(chiSquare({small[1], small[2], small[3], small[4]}), 16.27); // 0.999, 3 dof
    // Without lines the draw gives 1, which is no valid line number then.
    EXPECT_EQ(g.DrawEntry(Other, 0), 1);
}

// The category of each entry: with "单字" and "诗词" ticked, half and half.
TEST_F(RandomArticleTest, CategoriesAreChosenWithEqualChance)
{
    Generator g(library(), 7);
    Request r;
    r.ticked = {true, false, false, true, false};
    r.target = 60000;
    const Result result = g.Generate(r);
    long single = 0, verse = 0;
    long total = 0;
    for (const int id : idsIn(result.text)) {
        total += countOf(id);
        if (id >= kRanges[Single].first && id < kRanges[Single].end)
            ++single;
        else if (id >= kRanges[Verse].first && id < kRanges[Verse].end)
            ++verse;
        else
            ADD_FAILURE() << "id " << id << " of an unticked category";
    }
    EXPECT_EQ(result.total, total) << "the total is the sum of the entries' counts";
    EXPECT_GE(result.total, r.target);
    // An entry counts for 3 at most and the total before the last one is below the target, so the
    // overshoot is 2 at most.
    EXPECT_LT(result.total - r.target, 3) << "it stops at the first entry that reaches the target";
    EXPECT_LT(chiSquare({single, verse}), 10.83); // 0.999, 1 dof
    // Guards the statistic against a small sample: at 3 characters at most, 60000 takes no fewer
    // than 20000 entries, and about 30000 at the average of 2.
    EXPECT_GT(single + verse, 20000);
}

TEST_F(RandomArticleTest, OnlySingleCharacters)
{
    Generator g(library(), 11);
    Request r; // only "单字" ticked at start
    r.target = 1000;
    const Result result = g.Generate(r);
    const std::vector<int> ids = idsIn(result.text);
    int total = 0;
    for (const int id : ids) {
        EXPECT_TRUE(id >= 1 && id <= 993) << id;
        total += countOf(id);
    }
    EXPECT_EQ(result.total, total);
    EXPECT_FALSE(result.text.contains(u'\n'));
    EXPECT_EQ(result.text, ids.empty() ? QString() : result.text) << "entries joined without separator";
    // Rebuilding the text from its ids exposes whatever stands between the entries, which idsIn
    // would skip.
    QString joined;
    for (const int id : ids)
        joined += QStringLiteral("<%1>").arg(id);
    EXPECT_EQ(result.text, joined);
}

struct OtherCase {
    int rate;
    int draws;    // entries drawn (pump calls)
    int appended; // lines appended
};

class OtherRate : public RandomArticleTest, public ::testing::WithParamInterface<OtherCase> {};

// Only every rate-th draw of the other text appends its line.
TEST_P(OtherRate, EveryRateThDrawAppends)
{
    Generator g(library(), 3);
    Request r;
    r.ticked = {false, false, false, false, true};
    r.rate = GetParam().rate;
    r.otherLines = QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    // Each line is one character long, so the target equals the number of lines to append.
    r.target = GetParam().appended;
    int draws = 0;
    // The callback runs once for each draw, including those that append nothing, which makes it a
    // counter of draws; returning true lets the generation go on.
    const Result result = g.Generate(r, [&](int) {
        ++draws;
        return true;
    });
    EXPECT_EQ(draws, GetParam().draws);
    EXPECT_EQ(result.text.size(), GetParam().appended);
    EXPECT_EQ(result.total, GetParam().appended);
}

// The rate-th draw is the first to append and the run ends on an appending draw, so the draws are
// rate times lines: 10 * 5 = 50, 1 * 5 = 5 and 3 * 10 = 30.
INSTANTIATE_TEST_SUITE_P(Cases, OtherRate,
                         ::testing::Values(OtherCase{10, 50, 5}, OtherCase{1, 5, 5}, OtherCase{3, 30, 10}));

TEST_F(RandomArticleTest, TargetOfZeroOrLessGeneratesNothing)
{
    Generator g(library(), 5);
    for (const int target : {0, -1, -1000}) {
        Request r;
        r.target = target;
        const Result result = g.Generate(r);
        EXPECT_TRUE(result.text.isEmpty());
        EXPECT_EQ(result.total, 0);
        // Reaching a target of nothing is a normal end, unlike the empty library below, which
        // reports stopped.
        EXPECT_FALSE(result.stopped);
    }
}

// A library without the expected rows adds nothing: the generation ends instead of hanging.
TEST_F(RandomArticleTest, BarrenLibraryStops)
{
    library().exec(QStringLiteral("delete from 字词组库"));
    Generator g(library(), 5);
    Request r;
    r.target = 10;
    const Result result = g.Generate(r);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.total, 0);
}

TEST_F(RandomArticleTest, PumpCanStop)
{
    Generator g(library(), 5);
    Request r;
    r.target = 1000000;
    int calls = 0;
    // The tenth call returns false. Ten entries in the text mean that the callback comes after the
    // entry is added and that the partial text is kept.
    const Result result = g.Generate(r, [&](int) { return ++calls < 10; });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(idsIn(result.text).size(), 10u);
}

TEST_F(RandomArticleTest, MissingLibraryNamesTheFileAndNoWindowOpens)
{
    // The connection is closed first because Windows refuses to delete a file that is open.
    DataModule1->fdcon_fontlib.close();
    QFile::remove(folder.file(QStringLiteral("fontlib.db")));
    try {
        Tf_Randomstr window;
        ADD_FAILURE() << "the window was made";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(folder.file(QStringLiteral("fontlib.db")))) << e.what();
    }
}

TEST_F(RandomArticleTest, LibraryWithoutItsTableNamesTheFile)
{
    // The file still opens here, so the constructor has to notice the missing table itself for
    // this to throw.
    library().exec(QStringLiteral("drop table 字词组库"));
    try {
        Tf_Randomstr window;
        ADD_FAILURE() << "the window was made";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(folder.file(QStringLiteral("fontlib.db")))) << e.what();
    }
}

TEST_F(RandomArticleTest, WindowStartsAsShipped)
{
    Tf_Randomstr w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("随机生成文章"));
    EXPECT_EQ(w.size(), QSize(542, 425));
    EXPECT_TRUE(w.chk1->isChecked());
    for (QCheckBox* box : {w.chk2, w.chk3, w.chk4, w.chk5})
        EXPECT_FALSE(box->isChecked());
    EXPECT_EQ((QStringList{w.chk1->text(), w.chk2->text(), w.chk3->text(), w.chk4->text(), w.chk5->text()}),
              (QStringList{"单字", "双字", "成语", "诗词", "其它"}));
    EXPECT_EQ(w.se1->value(), 1000);
    // isHidden rather than !isVisible: the window has not been shown, so no child is visible yet,
    // whether hidden on purpose or not.
    EXPECT_TRUE(w.pb1->isHidden());
    EXPECT_TRUE(w.mmo1->isReadOnly());
}

TEST_F(RandomArticleTest, TheClosingMessageComesOnceTheProgressStripIsGone)
{
    Tf_Randomstr w(nullptr, 99);
    // The window must be on screen, or isVisible would be false for the strip at any time and the
    // test would prove nothing.
    w.show();
    w.se1->setValue(200);
    std::vector<bool> stripShown;
    const ui::MsgResponder previous = ui::setMessageResponder([&](const ui::MsgRequest&) {
        stripShown.push_back(w.pb1->isVisible());
        return ui::MsgResult::Ok;
    });
    w.btn生成->click();
    // The responder holds references to locals of this test, so the former one is put back before
    // they go away.
    ui::setMessageResponder(previous);
    // Equality with a single false checks two things: one message was asked, and the strip was
    // hidden at that moment.
    EXPECT_EQ(stripShown, std::vector<bool>{false});
    EXPECT_EQ(w.btn生成->text(), QStringLiteral("生成")); // and the window answers again while it is shown
}

TEST_F(RandomArticleTest, GenerateShowsTheTextAndItsCount)
{
    Tf_Randomstr w(nullptr, 99);
    w.show();
    w.se1->setValue(200);
    w.btn生成->click();
    ASSERT_EQ(messages.asked.size(), 1u);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^实际生成 (\\d+) 个字（含符号）$")).match(messages.asked[0].text);
    ASSERT_TRUE(m.hasMatch()) << messages.asked[0].text.toStdString();
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Information);
    int total = 0;
    // The count in the message is checked against the entries themselves, not against a number the
    // window keeps.
    for (const int id : idsIn(w.TestStr))
        total += countOf(id);
    EXPECT_EQ(m.captured(1).toInt(), total);
    EXPECT_EQ(w.mmo1->toPlainText(), w.TestStr);
    EXPECT_TRUE(w.pb1->isHidden());

    w.se1->setValue(-3);
    w.btn生成->click();
    EXPECT_EQ(messages.asked.back().text, QStringLiteral("实际生成 0 个字（含符号）"));
    // The text of the first run is dropped, not kept, when a later run generates nothing.
    EXPECT_TRUE(w.TestStr.isEmpty());
}

TEST_F(RandomArticleTest, RefusedRequestGeneratesNothing)
{
    Tf_Randomstr w;
    // Unticks the one box that is ticked at the start, which leaves nothing to draw from.
    w.chk1->setChecked(false);
    w.btn生成->click();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("请至少选择一种文字类别。"));
    EXPECT_TRUE(w.mmo1->toPlainText().isEmpty());
    w.chk5->setChecked(true); // other only, and "其它文本.txt" is missing
    w.btn生成->click();
    EXPECT_TRUE(messages.asked.back().text.startsWith(QStringLiteral("其它文本为空")));
}

// While it runs, everything but the stop button is held and closing is ignored.
TEST_F(RandomArticleTest, RunningGenerationHoldsTheWindowAndCanBeStopped)
{
    Tf_Randomstr w;
    w.show();
    // Large enough for the generation to be still running when the timer fires.
    w.se1->setValue(50000000);
    bool checked = false;
    // Set up before the click, which returns only when the generation ends. The timer can fire
    // only if the generation handles events while it works, and that is also how the stop click
    // gets through.
    QTimer::singleShot(0, &w, [&] {
        EXPECT_TRUE(w.Generating());
        EXPECT_FALSE(w.btn1->isEnabled());
        EXPECT_FALSE(w.btn2->isEnabled());
        EXPECT_FALSE(w.chk1->isEnabled());
        EXPECT_FALSE(w.se1->isEnabled());
        EXPECT_TRUE(w.pb1->isVisible());
        EXPECT_EQ(w.btn生成->text(), QStringLiteral("停止"));
        w.reject();
        w.close();
        EXPECT_TRUE(w.isVisible());
        checked = true;
        // The same button stops the run; this click is nested in the one below, which then
        // returns.
        w.btn生成->click();
    });
    w.btn生成->click();
    // Proves that the timer ran. Without it, the expectations inside could be passed over in
    // silence.
    EXPECT_TRUE(checked);
    EXPECT_FALSE(w.Generating());
    EXPECT_TRUE(w.btn1->isEnabled());
    EXPECT_EQ(w.btn生成->text(), QStringLiteral("生成"));
    EXPECT_FALSE(w.TestStr.isEmpty());
    // An entry is at least three characters long and counts for three at most, so a full run would
    // give no fewer than 50000000 characters. A shorter text shows that the run was cut off.
    EXPECT_LT(w.TestStr.size(), 50000000);
    saveScreenshot(w, "random_article.png");
}

TEST_F(RandomArticleTest, OkWithoutTextAsksFirst)
{
    Tf_Randomstr w;
    w.show();
    // The answer is queued before the click, because the question is asked and answered within it.
    messages.answers.push_back(ui::MsgResult::Cancel);
    w.btn1->click();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("未生成文章，还是要退出吗"));
    EXPECT_EQ(messages.asked[0].buttons, ui::MsgButtons::OkCancel);
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Information);
    EXPECT_TRUE(w.isVisible());
    messages.answers.push_back(ui::MsgResult::Ok);
    w.btn1->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(w.TestStr.isEmpty());
}

// The editor takes the generated text and names it "随机生成" (also when it is empty).
TEST_F(RandomArticleTest, EditorTakesTheGeneratedArticle)
{
    Tf_kscc_info editor;
    editor.Tag = -1;
    editor.show();
    // The window is modal and the click on the editor's button returns only after it closes, so
    // what to do in it has to be registered beforehand.
    ModalScript script;
    script.when<Tf_Randomstr>([](Tf_Randomstr& w) {
        w.se1->setValue(30);
        w.btn生成->click();
        w.btn1->click();
    });
    editor.cxButton2->click();
    EXPECT_EQ(editor.cxTextEdit1->text(), QStringLiteral("随机生成"));
    EXPECT_FALSE(editor.Form().articleText.isEmpty());
    EXPECT_EQ(editor.Form().articleText, editor.cxMemo1->toPlainText());

    ModalScript empty;
    empty.when<Tf_Randomstr>([](Tf_Randomstr& w) { w.btn1->click(); });
    // Agrees to leave without a text; the empty result then replaces the article taken above.
    messages.answers.push_back(ui::MsgResult::Ok);
    editor.cxButton2->click();
    EXPECT_EQ(editor.cxTextEdit1->text(), QStringLiteral("随机生成"));
    EXPECT_TRUE(editor.Form().articleText.isEmpty());
}

// The other text comes back in the encoding it was read in.
struct OtherFileCase {
    const char* label;
    QByteArray bytes;
    othertext::Encoding encoding;
};

class OtherTextFile : public RandomArticleTest, public ::testing::WithParamInterface<OtherFileCase> {};

TEST_P(OtherTextFile, ReadAndWrittenBackInItsEncoding)
{
    const QString path = folder.file(othertext::kFileName);
    folder.write(othertext::kFileName, GetParam().bytes);
    Tf_OtherTxt editor;
    // The cases end their lines in different ways and some have a final line end, yet they all
    // show the same two lines without an empty third.
    EXPECT_EQ(editor.mmo1->toPlainText(), QStringLiteral("春天\n秋天")) << GetParam().label;
    editor.mmo1->setPlainText(QStringLiteral("春天\n秋天\n冬天"));
    editor.btn1->click();
    const othertext::File file = othertext::Load(path);
    EXPECT_EQ(file.encoding, GetParam().encoding);
    EXPECT_EQ(file.lines, (QStringList{"春天", "秋天", "冬天"}));
    const QByteArray bytes = folder.read(othertext::kFileName);
    const auto marked = [](const QByteArray& b) { return b.startsWith("\xEF\xBB\xBF") || b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF"); };
    if (marked(GetParam().bytes)) {
        // Two bytes are enough to tell the marks apart: EF BB, FF FE and FE FF.
        EXPECT_TRUE(bytes.startsWith(GetParam().bytes.left(2))) << "the same mark";
    } else {
        EXPECT_FALSE(marked(bytes)) << "no mark";
    }
}

QByteArray utf16(const QString& text, bool big)
{
    // Unlike the cases without a mark, this text begins with one, by which Load can tell the byte
    // order.
    QByteArray out(big ? "\xFE\xFF" : "\xFF\xFE");
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(big ? hi : lo).append(big ? lo : hi);
    }
    return out;
}

// In the last case the first line is valid UTF-8 and the second is not, but both must come out
// readable, so the lines have to be decoded one by one. The encoding reported for the whole file
// is then Ansi.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherTextFile,
    ::testing::Values(
        OtherFileCase{"UTF-8 with a mark", "\xEF\xBB\xBF" + QStringLiteral("春天\r\n秋天\r\n").toUtf8(), othertext::Encoding::Utf8Bom},
        OtherFileCase{"UTF-16 LE", utf16(QStringLiteral("春天\n秋天"), false), othertext::Encoding::Utf16LE},
        OtherFileCase{"UTF-16 BE", utf16(QStringLiteral("春天\r秋天\r\n"), true), othertext::Encoding::Utf16BE},
        OtherFileCase{"code page 936", cp936::fromUnicode(QStringLiteral("春天\r\n秋天")), othertext::Encoding::Ansi},
        // Without a mark: UTF-8 where valid (it stays UTF-8); one line in code page 936 makes it that
        OtherFileCase{"UTF-8 without a mark", QStringLiteral("春天\n秋天\n").toUtf8(), othertext::Encoding::Utf8},
        OtherFileCase{"lines of both", QStringLiteral("春天\n").toUtf8() + cp936::fromUnicode(QStringLiteral("秋天")),
                      othertext::Encoding::Ansi}));

// A code page 936 file given a character it cannot hold is written so that nothing becomes "?".
TEST_F(RandomArticleTest, OtherTextNeverWritesAQuestionMarkForWhatItCannotHold)
{
    folder.write(othertext::kFileName, cp936::fromUnicode(QStringLiteral("春天\r\n")));
    // Load is an argument of the call, so it reads the old file before Save overwrites it.
    othertext::Save(folder.file(othertext::kFileName), {QStringLiteral("春天"), QStringLiteral("\U0001F600")},
                    othertext::Load(folder.file(othertext::kFileName)).encoding);
    const othertext::File back = othertext::Load(folder.file(othertext::kFileName));
    EXPECT_EQ(back.lines, (QStringList{QStringLiteral("春天"), QStringLiteral("\U0001F600")}));
    // Reading back could hide a replaced character, so the raw bytes are checked too. A code page
    // 936 trail byte starts at 40, so 3F can't be half of a character there.
    EXPECT_FALSE(folder.read(othertext::kFileName).contains('?'));
}

TEST_F(RandomArticleTest, NewOtherTextIsWrittenInCodePage936)
{
    Tf_OtherTxt editor;
    EXPECT_TRUE(editor.mmo1->toPlainText().isEmpty());
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("编辑其它文本   （每个字符或可多个字符一行，每次随机出现整行）"));
    editor.mmo1->setPlainText(QStringLiteral("一\n二"));
    editor.btn1->click();
    // The editor's line feeds are written as CR LF, and the last line gets one too.
    EXPECT_EQ(folder.read(othertext::kFileName), cp936::fromUnicode(QStringLiteral("一\r\n二\r\n")));
}

// The rate is written as soon as it changes, even when the text is then cancelled; typed
// keys do not change it.
TEST_F(RandomArticleTest, RateIsWrittenAtOnceAndTheTextOnlyOnOk)
{
    // Known content on disk, so that a text saved despite the cancel would show at the end.
    folder.write(othertext::kFileName, cp936::fromUnicode(QStringLiteral("旧\r\n")));
    Tf_OtherTxt editor;
    EXPECT_EQ(editor.cbb1->currentText(), QStringLiteral("10"));
    EXPECT_EQ(editor.cbb1->count(), 15);
    // A Qt combo box normally jumps to an entry that begins with the typed key, so this one has to
    // ignore it.
    QTest::keyClicks(editor.cbb1, QStringLiteral("7"));
    EXPECT_EQ(editor.cbb1->currentText(), QStringLiteral("10"));
    editor.cbb1->setCurrentText(QStringLiteral("3"));
    // Read while the window is still open, which shows that the rate does not wait for either
    // button.
    EXPECT_EQ(othertext::ReadRate(*DataModule1->ConfigIni), 3);
    editor.mmo1->setPlainText(QStringLiteral("新"));
    editor.btn2->click();
    EXPECT_EQ(folder.read(othertext::kFileName), cp936::fromUnicode(QStringLiteral("旧\r\n")));
    EXPECT_EQ(othertext::ReadRate(*DataModule1->ConfigIni), 3);
}

} // namespace
