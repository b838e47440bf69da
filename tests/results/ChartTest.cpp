/*
 * Checks the figures behind the result charts, the charts as drawn in the window and in exported
 * pictures, and the PDF sheet that holds such a picture. The same list of results goes to
 * ResultChartView, which draws two histograms and a scatter chart, and to resultsheet::WritePdf,
 * which writes the rows. Results must be set on the view before one is marked or a picture taken,
 * as the mark is an index into that list. The tests judge the output from outside, through chart
 * geometry, pixels, text extracted by pdftotext and the raw bytes of the PDF.
 */
#include "results/ResultChart.h"
#include "results/ResultChartView.h"
#include "results/ResultSheet.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QBarSet>
#include <QBarSeries>
#include <QChart>
#include <QChartView>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using resultchart::Bin;

// The expected counts run from the bin that starts at 0 upwards, including the empty bins between
// values.
struct BinCase {
    std::vector<double> values;
    double width;
    std::vector<int> counts;
};

class Bins : public ::testing::TestWithParam<BinCase> {};

TEST_P(Bins, CountsPerBin)
{
    const std::vector<Bin> bins = resultchart::Histogram(GetParam().values, GetParam().width);
    std::vector<int> counts;
    for (size_t i = 0; i < bins.size(); ++i) {
        counts.push_back(bins[i].count);
        // Bins lie side by side from 0, whatever the smallest value is: at width 10, bin 2 runs
        // from 20 to 30.
        EXPECT_EQ(bins[i].lower, double(i) * GetParam().width);
        EXPECT_EQ(bins[i].upper, double(i + 1) * GetParam().width);
    }
    EXPECT_EQ(counts, GetParam().counts);
}

// No values still give one bin, with count 0. A lower edge belongs to its own bin: 9.99 falls in
// the first and 10 in the second. 100 is counted with 95.4 in the tenth bin and opens no eleventh.
// A negative value such as -3 goes into the first bin.
INSTANTIATE_TEST_SUITE_P(Cases, Bins,
                         ::testing::Values(BinCase{{}, 10, {0}}, BinCase{{0, 0}, 10, {2}},
                                           BinCase{{0, 5, 10, 25, 9.99}, 10, {3, 1, 1}},
                                           BinCase{{100, 95.4, 50, 0}, 10, {1, 0, 0, 0, 0, 1, 0, 0, 0, 2}},
                                           BinCase{{-3, 12}, 10, {1, 1}}, BinCase{{61.7, 30, 30}, 10, {0, 0, 0, 2, 0, 0, 1}}));

TEST(BinsCap, AValueFarOutOfRangeGoesToTheLastBin)
{
    // At width 10, 1e300 would need about 1e299 bins, so the number of bins is capped and the last
    // one takes whatever lies above it.
    const std::vector<Bin> bins = resultchart::Histogram({5, 1e300}, 10);
    ASSERT_EQ(bins.size(), static_cast<size_t>(resultchart::kMaxBins));
    EXPECT_EQ(bins.front().count, 1);
    EXPECT_EQ(bins.back().count, 1);
}

// 1002 and 1003 share the score 90, which makes a tie for the sorting test. The list is
// deliberately not in score order, so an index into it differs from a rank.
std::vector<resultchart::Result> sample()
{
    return {{QStringLiteral("张三"), QStringLiteral("1001"), 61.7, 95.4, 87.456},
            {QStringLiteral("李四"), QStringLiteral("1002"), 30, 100, 90},
            {QStringLiteral("王五"), QStringLiteral("1003"), 45, 80, 90},
            {QStringLiteral("赵六"), QStringLiteral("1000"), 10, 50, 20}};
}

TEST(ResultSheetOrder, HighestScoreFirstThenNumber)
{
    QStringList order;
    // The scores are 90, 90, 87.456 and 20. The number only settles the tie: 1000 is the lowest
    // number and still comes last.
    for (const auto& r : resultchart::ByScore(sample()))
        order << r.number;
    EXPECT_EQ(order, (QStringList{"1002", "1003", "1001", "1000"}));
}

TEST(ResultChart, MarksTheCurrentExaminee)
{
    ResultChartView view;
    view.SetResults(sample());
    auto series = view.ScatterView->chart()->series();
    // The scatter chart holds two series in a fixed order: everybody first, then the marked
    // examinee alone, empty until someone is marked.
    ASSERT_EQ(series.size(), 2);
    auto* all = qobject_cast<QScatterSeries*>(series[0]);
    auto* current = qobject_cast<QScatterSeries*>(series[1]);
    EXPECT_EQ(all->count(), 4);
    EXPECT_EQ(current->count(), 0);
    // The index follows the order given to SetResults, not the ranking: 2 is 1003, drawn at 45
    // across and 90 up. By score, index 2 would be 1001.
    view.MarkCurrent(2);
    ASSERT_EQ(current->count(), 1);
    EXPECT_EQ(current->at(0), QPointF(45, 90));
    // An index past the four results clears the old mark instead of keeping it, and MarkedIndex
    // then gives -1.
    view.MarkCurrent(9);
    EXPECT_EQ(current->count(), 0);
    EXPECT_EQ(view.MarkedIndex(), -1);
    const QImage picture = view.Picture(QSize(900, 300));
    EXPECT_EQ(picture.size(), QSize(900, 300));
}

// Exporting a picture larger than the view leaves each chart as the window shows it.
TEST(ResultChart, APictureLeavesTheChartsAsTheWindowShowsThem)
{
    std::vector<resultchart::Result> results;
    for (int i = 0; i < 20; ++i)
        results.push_back({QStringLiteral("学生%1").arg(i), QString::number(2000 + i), 20.0 + i, 70.0 + i, 50.0 + i});
    ResultChartView view;
    // The view is shown and its events are handled before measuring, because the charts get their
    // final geometry only when the layout has run.
    view.resize(990, 200);
    view.SetResults(results);
    view.show();
    QApplication::processEvents();
    std::vector<QRectF> before;
    for (QChartView* v : {view.SpeedView, view.AccuracyView, view.ScatterView})
        before.push_back(v->chart()->geometry());
    // Only the side effect matters here, so the picture is dropped. Its size differs from the
    // view's 990 by 200, so a chart resized for it and not put back would show.
    view.Picture(QSize(1500, 420));
    // Layout work that was put off until the event loop runs must happen before the second
    // measurement, or a late change would be missed.
    QApplication::processEvents();
    std::vector<QRectF> after;
    for (QChartView* v : {view.SpeedView, view.AccuracyView, view.ScatterView})
        after.push_back(v->chart()->geometry());
    EXPECT_EQ(after, before);
}

// The exported picture holds each chart whole in its third: the bars of both histograms in
// their own third, and the x axis's labels at the bottom of each.
TEST(ResultChart, ThePictureShowsEveryChartWholeInItsThird)
{
    std::vector<resultchart::Result> many;
    // The figures spread over 20 to 69 and 60 to 99, so each histogram has several bars to find.
    for (int i = 0; i < 60; ++i)
        many.push_back({QStringLiteral("学生%1").arg(i), QString::number(2000 + i), 20.0 + i % 50, 60.0 + i % 40, 50.0 + i % 50});
    ResultChartView view;
    view.SetResults(many);
    const QSize size(1500, 420);
    const QImage picture = view.Picture(size);
    ASSERT_EQ(picture.size(), size);
    // Saves a copy for a person to look at when the variable names a folder; the checks do not
    // depend on it.
    if (const QString dir = qEnvironmentVariable("RAVLIN_SCREENSHOT_DIR"); !dir.isEmpty())
        picture.save(dir + QStringLiteral("/result-chart.png")); // to look at
    // The colour is taken from the chart itself, so a change of theme does not break the pixel
    // count. It relies on the bar series being the chart's first series.
    const auto barColour = [](QChartView* v) {
        return qobject_cast<QBarSeries*>(v->chart()->series().at(0))->barSets().at(0)->color().rgb();
    };
    // For a width of 1500 each chart gets 500 columns: speed has 0 to 499, accuracy 500 to 999.
    // The scatter chart has no bars and is not measured.
    const int third = size.width() / 3;
    struct Part {
        const char* name;
        QRgb bar;
        int left;
    };
    for (const Part& part : {Part{"speed", barColour(view.SpeedView), 0}, Part{"accuracy", barColour(view.AccuracyView), third}}) {
        int bars = 0, inked = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                const bool inside = x >= part.left && x < part.left + third;
                // Only exact matches count, so the blended pixels at a bar's edges are left out.
                if (inside && p == part.bar)
                    ++bars;
                // At a height of 420 this takes the rows below 357, and dark pixels there stand
                // for the labels' text.
                if (inside && y > size.height() * 85 / 100 && qGray(p) < 128)
                    ++inked; // the x axis's labels, at the bottom
            }
        // The thresholds are far below a full drawing, so fonts and styles may vary, but a chart
        // that is missing or moved out of its third fails.
        EXPECT_GT(bars, 2000) << part.name << ": its bars are drawn";
        EXPECT_GT(inked, 50) << part.name << ": the bottom of the chart, its axis, is there";
    }
}

// In the window's narrow charts, many bins made every axis label "…".
TEST(ResultChart, ANarrowChartShowsItsLabelsWhole)
{
    std::vector<resultchart::Result> many;
    // The first figure runs from 5 to 202.5, a wide range that gives its histogram many bins.
    for (int i = 0; i < 80; ++i)
        many.push_back({QStringLiteral("学生%1").arg(i), QString::number(2000 + i), 5.0 + i * 2.5, 20.0 + i, 50.0 + i % 50});
    ResultChartView view;
    view.SetResults(many);
    view.resize(990, 200);
    view.show();
    QApplication::processEvents();
    if (const QString dir = qEnvironmentVariable("RAVLIN_SCREENSHOT_DIR"); !dir.isEmpty())
        view.grab().save(dir + QStringLiteral("/result-chart-window.png")); // to look at
    // This reads the axis setting and not the pixels: with truncation off, Qt draws a label in
    // full instead of shortening it to "…".
    for (QChartView* chart : {view.SpeedView, view.AccuracyView, view.ScatterView})
        for (const QAbstractAxis* axis : chart->chart()->axes())
            EXPECT_FALSE(axis->truncateLabels()) << chart->chart()->title().toStdString();
}

// Names that look like markup are written as text: every row is on the sheet and its text
// layer (pdftotext, from poppler-utils) gives the names as they were typed.
TEST(ResultSheetPdf, NamesThatLookLikeMarkupAreWrittenAsText)
{
    TestFolder folder;
    // Taken as markup, "<!--" would open a comment and swallow the rows after it, and "<c>" would
    // vanish as a tag. The last row is there to show that nothing after them was lost.
    const QStringList names{QStringLiteral("<!--"), QStringLiteral("a & b <c>"), QStringLiteral("last-row")};
    std::vector<resultchart::Result> results;
    for (int i = 0; i < names.size(); ++i)
        results.push_back({names[i], QString::number(3000 + i), 50, 90, 70});
    const QString path = folder.file(QStringLiteral("sheet.pdf"));
    // The empty image stands for a sheet without a chart, since only the rows matter here.
    resultsheet::WritePdf(path, resultchart::Sheet{QStringLiteral("周测"), {}, results, {}}, QImage());
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    // waitForFinished also fails when the program cannot be started, so a machine without
    // pdftotext fails the test rather than passing it unchecked.
    ASSERT_TRUE(text.waitForFinished(30000)) << "pdftotext (poppler-utils) runs";
    ASSERT_EQ(text.exitCode(), 0);
    const QString shown = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& name : names)
        EXPECT_TRUE(shown.contains(name)) << name.toStdString() << " in:\n" << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("3002"))) << "the row after them is there too";
}

// Ideographs that share their glyph with a Kangxi radical (生 and ⽣ U+2F63, 二, 田, 马, 高,
// 玉) are found as themselves in the text layer, so a name can be searched for.
TEST(ResultSheetPdf, EveryNameCanBeFoundInTheTextLayer)
{
    TestFolder folder;
    // The names are made of characters likely to share a glyph with a radical, next to some
    // ordinary ones.
    const QStringList names{QStringLiteral("田玉"), QStringLiteral("马高"), QStringLiteral("周测二"), QStringLiteral("生长"),
                            QStringLiteral("王小二"), QStringLiteral("高山"), QStringLiteral("龙飞"), QStringLiteral("金玉")};
    std::vector<resultchart::Result> results;
    for (int i = 0; i < names.size(); ++i)
        results.push_back({names[i], QString::number(3000 + i), 50, 90, 70});
    const QString path = folder.file(QStringLiteral("sheet.pdf"));
    ResultChartView view;
    view.SetResults(results);
    // The last list holds those who were absent. They have a name and number but no figures, and
    // the sheet must show them under 缺考.
    resultsheet::WritePdf(path, resultchart::Sheet{QStringLiteral("周测二"), QStringLiteral("2026-12-18"), results, {{QStringLiteral("缺席者"), QStringLiteral("3999")}}},
                          view.Picture(QSize(resultsheet::kChartPictureWidth, resultsheet::kChartPictureHeight), ResultChartView::Mark::Hidden));
    if (const QString dir = qEnvironmentVariable("RAVLIN_SCREENSHOT_DIR"); !dir.isEmpty())
        QFile::copy(path, dir + QStringLiteral("/result-sheet.pdf")); // to look at
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000)) << "pdftotext (poppler-utils) runs";
    const QString shown = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& name : names + QStringList{QStringLiteral("考生号"), QStringLiteral("考试日期：2026-12-18"), QStringLiteral("缺考"),
                                                   QStringLiteral("缺席者"), QStringLiteral("3999")})
        EXPECT_TRUE(shown.contains(name)) << name.toStdString() << " in:\n" << shown.toStdString();
    // The range covers the CJK Radicals Supplement and Kangxi Radicals blocks. The whole text is
    // searched, so headings are held to the same rule as names.
    for (const QChar c : shown)
        EXPECT_FALSE(c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) << "a radical in place of an ideograph: U+" << std::hex << static_cast<int>(c.unicode());
}

// The sheet's picture marks nobody, whichever row the window had selected; the window's own
// picture keeps its mark.
TEST(ResultSheetPdf, TheSheetsChartMarksNobody)
{
    std::vector<resultchart::Result> results;
    for (int i = 0; i < 10; ++i)
        results.push_back({QStringLiteral("学生%1").arg(i), QString::number(2000 + i), 30.0 + 5 * i, 90, 40.0 + 5 * i});
    ResultChartView view;
    view.resize(900, 300);
    view.SetResults(results);
    const QSize size(resultsheet::kChartPictureWidth, resultsheet::kChartPictureHeight);
    // Taken before anyone is marked, this is the reference for a picture without a mark.
    const QImage none = view.Picture(size);
    view.MarkCurrent(4);
    EXPECT_NE(view.Picture(size), none) << "the window's picture shows the mark";
    // The images are compared pixel by pixel, so hiding the mark must leave no trace, not even in
    // the scaling of the axes.
    EXPECT_EQ(view.Picture(size, ResultChartView::Mark::Hidden), none);
    // Hiding applies to that one picture only: the marked index survives, and the next picture
    // shows the mark again.
    EXPECT_EQ(view.MarkedIndex(), 4);
    EXPECT_NE(view.Picture(size), none) << "the mark comes back after the sheet's picture";
}

// The sheet is a PDF whose pages hold every result, Chinese in an embedded CJK font.
TEST(ResultSheetPdf, WritesPagesWithTheCjkFont)
{
    TestFolder folder;
    std::vector<resultchart::Result> many;
    for (int i = 0; i < 120; ++i)
        many.push_back({QStringLiteral("学生%1").arg(i), QString::number(2000 + i), 30.0 + i % 40, 90, 60.0 + i % 40});
    ResultChartView view;
    view.SetResults(many);
    const QString path = folder.file(QStringLiteral("成绩单.pdf"));
    resultsheet::WritePdf(path, resultchart::Sheet{QStringLiteral("期末考试"), {}, many, {}}, view.Picture(QSize(1500, 420)));
    const QByteArray pdf = folder.read(QStringLiteral("成绩单.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // Counts the page objects in the raw file. The [^s] keeps out /Type /Pages, the node that
    // groups them, and Latin-1 turns each byte into one character, so the binary parts do no harm.
    const int pages = static_cast<int>(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
    EXPECT_GE(pages, 3) << "120 rows and a chart do not fit two A4 pages";
    // The upper bound catches a layout that spreads the rows over far too many pages.
    EXPECT_LE(pages, 6);
    EXPECT_TRUE(pdf.contains("WenQuanYi")) << "the CJK font is embedded";
    // A path in a folder that does not exist must throw, so that an export that wrote nothing is
    // not taken for a success.
    EXPECT_THROW(resultsheet::WritePdf(folder.file(QStringLiteral("no/such/dir/a.pdf")), resultchart::Sheet{{}, {}, many, {}}, QImage()),
                 std::runtime_error);
}

} // namespace
