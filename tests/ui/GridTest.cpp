/*
 * Checks the grids from the text of a cell to the exported workbook. Formatting and file naming
 * are tested as plain functions on tables of cases, while GridTest puts four database rows through
 * Dataset and DatasetModel into a visible QTableView. The export tests first set up scripted
 * answers for the file dialog, and mostly for message boxes too, because ExportGridToExcel asks
 * for a file name while it runs. They then check the messages, the files or the cells read back
 * with FreeXL.
 */
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "support/ScriptedFiles.h"
#include "support/ScriptedMessages.h"
#include "support/TestFolder.h"
#include "ui/DatasetModel.h"
#include "ui/DisplayFormat.h"
#include "ui/GridExport.h"
#include "ui/GridSetup.h"

#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <freexl.h>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

// One value, the format applied to it and the text expected. The texts are UTF-8 literals, which
// the test decodes with fromUtf8.
struct FormatCase {
    QVariant value;
    const char* format;
    const char* shown;
};

class DisplayFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DisplayFormatTest, FormatsAsTheGridsShowIt)
{
    EXPECT_EQ(ui::FormatDisplay(GetParam().value, QString::fromUtf8(GetParam().format)), QString::fromUtf8(GetParam().shown));
}

// A # digit disappears when it is zero, so 87.456 gives 87.46 but 90 gives 90, while a 0 digit
// stays, as in 0.004 giving 0分. Without decimals the value is rounded: 99.5 becomes 100. The
// percent sign is only a suffix and does not multiply by 100. A null value shows nothing, not even
// the suffix, and text that is not a number passes unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayFormatTest,
                         ::testing::Values(FormatCase{87.456, "0.##分", "87.46分"}, FormatCase{90, "0.##分", "90分"},
                                           FormatCase{87.5, "0.##分", "87.5分"}, FormatCase{95.4, "0%", "95%"},
                                           FormatCase{99.5, "0%", "100%"}, FormatCase{61.7, "0/分钟", "62/分钟"},
                                           FormatCase{QVariant(), "0%", ""}, FormatCase{QStringLiteral("x"), "0%", "x"},
                                           FormatCase{0.004, "0.##分", "0分"}));

// GetDisplayText edits the string in place and blanks it only when the whole text is "0" or "%".
// It neither trims nor reads a number, so " 0" and "00" stay as they are.
TEST(GridDisplayText, BlanksOnlyZeroAndPercent)
{
    for (const auto& [in, out] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("0"), QString()}, {QStringLiteral("%"), QString()}, {QStringLiteral("0%"), QStringLiteral("0%")},
             {QStringLiteral("00"), QStringLiteral("00")}, {QStringLiteral(" 0"), QStringLiteral(" 0")}}) {
        QString text = in;
        TMyCxGrid::GetDisplayText(text);
        EXPECT_EQ(text, out) << in.toStdString();
    }
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(folder.file(QStringLiteral("g.db")), QStringLiteral("k"), true);
        schema::createDataTables(db);
        // The scores are not in _id order, so sorting by them really moves rows, and the third
        // row's NULL text gives the export an empty cell to write.
        db.execScript(QStringLiteral("insert into 联网考试 (_id,_ksid,分数,正确率,输入文本) values "
                                     "(1,11,70.5,90,'甲'),(2,12,95,99.4,'乙'),(3,13,60,80,NULL),(4,14,88.25,95,'丁');"));
        dataset.setConnection(&db);
        dataset.open(QStringLiteral("select _id,_ksid,分数,正确率,输入文本 from 联网考试 order by _id"));
        ui::ConfigureGrid(&view);
        model = ui::AttachDataset(&view, &dataset);
        // Only 分数 gets a format. The tests rely on it twice: the grid shows 70.5分, yet the export
        // must write the bare number.
        model->setDisplayFormat(QStringLiteral("分数"), QStringLiteral("0.##分"));
        InitGridIndicator(&view);
        view.resize(600, 300);
        view.show();
    }
    // Null when the vertical header is not an IndicatorHeader, so a test should assert on it
    // before use.
    IndicatorHeader* indicator() { return qobject_cast<IndicatorHeader*>(view.verticalHeader()); }

    // The order matters: members are destroyed from last to first, so the view goes before the
    // dataset it shows, the dataset before its connection, and the database before its folder is
    // removed.
    TestFolder folder;
    Database db;
    Dataset dataset;
    QTableView view;
    DatasetModel* model = nullptr;
};

TEST_F(GridTest, CommonSettings)
{
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.textElideMode(), Qt::ElideMiddle) << "numbers of one school differ at their end";
    EXPECT_EQ(view.horizontalHeader()->height(), 30);
    EXPECT_FALSE(view.horizontalHeader()->sectionsMovable());
    // Columns follow the fixture's select list: 0 _id, 1 _ksid, 2 分数, 3 正确率, 4 输入文本.
    EXPECT_EQ(view.model()->index(0, 2).data().toString(), QStringLiteral("70.5分"));
    EXPECT_EQ(view.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("分数"));
}

// The numbers belong to positions on screen, not to records. After the descending sort the rows
// hold _ksid 12, 14, 11 and 13, but are still numbered 1 to 4. Bold follows the selection, here
// the second and fourth rows on screen.
TEST_F(GridTest, IndicatorNumbersTheDisplayOrderAndBoldsSelectedRows)
{
    ASSERT_NE(indicator(), nullptr);
    EXPECT_EQ(indicator()->width(), 35);
    view.sortByColumn(2, Qt::DescendingOrder); // 95, 88.25, 70.5, 60
    EXPECT_EQ(view.model()->index(0, 1).data().toInt(), 12);
    EXPECT_EQ(indicator()->rowText(0), QStringLiteral("1"));
    EXPECT_EQ(indicator()->rowText(3), QStringLiteral("4"));
    view.selectionModel()->select(view.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->select(view.model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::vector<bool> bold;
    for (int r = 0; r < 4; ++r)
        bold.push_back(indicator()->rowBold(r));
    EXPECT_EQ(bold, (std::vector<bool>{false, true, false, true}));
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image); // paints the indicator and its "序号" corner without trouble
}

TEST_F(GridTest, ExportThatCutsTextsSaysHowManyOnce)
{
    // An Excel cell holds at most 32767 characters, so 40000 must be cut; two rows are changed,
    // hence a count of 2.
    db.exec(QStringLiteral("update 联网考试 set 输入文本=? where _id in (1,2)"), {QString(40000, QChar(u'字'))});
    // The update goes straight to the database, so the dataset has to read its rows again before
    // the export.
    dataset.refresh();
    ScriptedMessages messages;
    ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("long.xlsx")), 2}});
    ExportGridToExcel(&view);
    ASSERT_TRUE(QFile::exists(folder.file(QStringLiteral("long.xlsx"))));
    // One list entry means one box: the cut notice and the export notice share it, on two lines.
    EXPECT_EQ(messages.texts(), QStringList{ui::CutCellsMessage(2) + u'\n' + ui::ExportedMessage(folder.file(QStringLiteral("long.xlsx")))});
    // The comparison above builds its expected text with CutCellsMessage itself; this one pins the
    // number as the user reads it.
    EXPECT_TRUE(messages.texts().front().contains(QStringLiteral("2 个单元格")));
}

// The entry is the position in the dialog's file type list, counted from 1: 1 stands for .xls and
// 2 for .xlsx.
struct NameCase {
    const char* chosen;
    int entry;
    const char* written;
};

class ExcelNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExcelNameTest, ExtensionFollowsTheChosenEntry)
{
    EXPECT_EQ(ui::ExcelFileName(QString::fromUtf8(GetParam().chosen), GetParam().entry), QString::fromUtf8(GetParam().written));
}

// The entry wins over a typed extension, which is replaced, not added to: report.xls with entry 2
// becomes report.xlsx. A dot in a folder name is no extension, so /tmp/a.b/成绩 keeps its path and
// just gains one.
INSTANTIATE_TEST_SUITE_P(Cases, ExcelNameTest,
                         ::testing::Values(NameCase{"/tmp/results", 1, "/tmp/results.xls"},
                                           NameCase{"/tmp/report.xls", 2, "/tmp/report.xlsx"},
                                           NameCase{"/tmp/report.xlsx", 1, "/tmp/report.xls"},
                                           NameCase{"/tmp/a.b/成绩", 2, "/tmp/a.b/成绩.xlsx"},
                                           NameCase{"/tmp/成绩.txt", 1, "/tmp/成绩.xls"}));

TEST_F(GridTest, ExportWritesEveryRowAndTheVisibleColumnsInViewOrder)
{
    // Two rows are selected to show that the selection does not limit the export.
    view.selectRow(1);
    view.selectionModel()->select(view.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // With _id hidden, the sheet's columns move left by one: 0 _ksid, 1 分数, 2 正确率, 3 输入文本.
    view.horizontalHeader()->setSectionHidden(0, true);
    // The answers are used in order, one for each of the two exports below.
    ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("results")), 1},
                         ui::FileAnswer{true, folder.file(QStringLiteral("report.xls")), 2}});
    ScriptedMessages messages;
    ExportGridToExcel(&view);
    ExportGridToExcel(&view);
    ASSERT_EQ(files.asked.size(), 2u);
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("已导出到“%1”。").arg(folder.file(QStringLiteral("results.xls"))),
                                             QStringLiteral("已导出到“%1”。").arg(folder.file(QStringLiteral("report.xlsx")))}))
        << "each export says it is done, and where";
    EXPECT_EQ(files.asked[0].filter, QStringLiteral("*.xls(excel 97-2003)|*.xls|*.xlsx(excel 2007)|*.xlsx"));
    EXPECT_EQ(files.asked[0].filterIndex, 1);
    EXPECT_TRUE(files.asked[0].save);
    ASSERT_TRUE(QFile::exists(folder.file(QStringLiteral("results.xls"))));
    ASSERT_TRUE(QFile::exists(folder.file(QStringLiteral("report.xlsx"))));

    const void* handle = nullptr;
    // Asserted because every later FreeXL call needs the open handle; a worksheet must also be
    // selected before its size or cells can be read.
    ASSERT_EQ(freexl_open(QFile::encodeName(folder.file(QStringLiteral("results.xls"))).constData(), &handle), FREEXL_OK);
    freexl_select_active_worksheet(handle, 0);
    unsigned int rows = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(handle, &rows, &columns);
    EXPECT_EQ(rows, 5u);    // header and all four rows, not only the two selected
    EXPECT_EQ(columns, 4u); // _id hidden
    FreeXL_CellValue v;
    freexl_get_cell_value(handle, 0, 0, &v);
    EXPECT_STREQ(v.value.text_value, "_ksid");
    // Row 0 of the sheet is the header, so row 2 is the second record and column 1 its score.
    freexl_get_cell_value(handle, 2, 1, &v);
    EXPECT_EQ(v.type, FREEXL_CELL_DOUBLE);
    EXPECT_EQ(v.value.double_value, 95); // the number, not its display text "95分"
    // The third record's NULL text must come out as an empty cell, not as an empty string.
    freexl_get_cell_value(handle, 3, 3, &v);
    EXPECT_EQ(v.type, FREEXL_CELL_NULL);
    freexl_close(handle);
}

// The message must carry the system's own text for a missing path, so the cause has to survive
// from the failed write to the box. Exactly one box means no success notice follows.
TEST_F(GridTest, ExportFailureShowsTheError)
{
    ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("no/such/dir/x")), 2}});
    ScriptedMessages messages;
    ExportGridToExcel(&view);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(messages.asked[0].text.contains(qt_error_string(ENOENT))) << messages.asked[0].text.toStdString();
}

// No ScriptedMessages exists here, so any box would reach the responder from TestMain.cpp and fail
// the test. The pattern *.xls* covers both formats.
TEST_F(GridTest, CancelledDialogWritesNothing)
{
    ScriptedFiles files({ui::FileAnswer{}});
    ExportGridToExcel(&view);
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.xls*")}, QDir::Files).isEmpty());
}

} // namespace
