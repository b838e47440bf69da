/*
 * Checks that a class list gives the same examinees whichever spreadsheet or CSV form it arrives
 * in, and that files or numbers that cannot be read faithfully are refused, emptied or counted.
 * Data passes through two stages: the workbook readers turn a file or CSV text into typed cells,
 * and examineeimport::FromSheet turns those cells into number, name, password and identity-card
 * texts. The readers report failure by throwing workbook::Error, whose message the tests search,
 * while the import reports through counters and short lists beside its rows. The import takes row
 * 0 as the header whatever it holds, so expected rows start at sheet row 1.
 */
#include "examinees/ExamineeImport.h"
#include "examinees/SheetFiles.h"
#include "examinees/Workbook.h"
#include "support/TestFolder.h"
#include "util/TableFile.h"

#include <QFile>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

using workbook::Cell;

// Each row brings its own difficulty: a number held as a double, a comma and quotes that CSV must
// escape, a space inside a number, and a blank number in the fourth row. A good row follows the
// blank one to show that reading goes on after it. The fifth column lies beyond the four the
// import uses.
ClassList sampleList()
{
    return ClassList({"考生号", "姓名", "密码", "身份证号", "备注"},
                     {{QStringLiteral("1001"), QStringLiteral("张三"), QStringLiteral("abc"), QStringLiteral("110105199001011234"), QStringLiteral("x")},
                      {1002.0, QStringLiteral("李四, 二班"), QVariant(), QStringLiteral("\"引号\""), QVariant()},
                      {QStringLiteral("10 03"), QStringLiteral("王五"), 123456.0, QVariant(), QVariant()},
                      {QStringLiteral("  "), QStringLiteral("无号"), QVariant(), QVariant(), QVariant()},
                      {QStringLiteral("1004"), QStringLiteral("赵六"), QStringLiteral("p"), QStringLiteral("id4"), QVariant()}});
}

// What the import takes of a sheet, as text lines.
QStringList imported(const workbook::Sheet& sheet)
{
    QStringList lines;
    // Joining the four fields in a fixed order lets one list comparison check row order, row count
    // and every field together.
    for (const examineeimport::Row& r : examineeimport::FromSheet(sheet).rows)
        lines << QStringList{r.number, r.name, r.password, r.idCard}.join(u'|');
    return lines;
}

// Empty cells come out as "0", as the missing password of 1002 does, and the double 1002.0 loses
// its fraction. The row whose number is only spaces is absent, so five data rows give four lines.
const QStringList kExpected{"1001|张三|abc|110105199001011234", "1002|李四, 二班|0|\"引号\"", "10 03|王五|123456|0",
                            "1004|赵六|p|id4"};

// The label only names the case in a failure; the file name also decides which writer makes the
// file.
struct FormatCase {
    const char* label;
    const char* fileName;
};

class SameSheet : public ::testing::TestWithParam<FormatCase> {};

// The same class list as .xls, .xlsx and CSV (UTF-8 with and without a mark, code page 936)
// gives the same examinees.
TEST_P(SameSheet, GivesTheSameRows)
{
    TestFolder folder;
    const ClassList list = sampleList();
    const QString path = folder.file(QString::fromUtf8(GetParam().fileName));
    const QString name = QString::fromUtf8(GetParam().fileName);
    // The branches build the input only; ReadFirstSheet gets nothing but the path and must find
    // the format itself. "名单.XLSX" in capitals fails the first test and passes the second, which
    // ignores case. For CSV the prefix chooses the encoding, and "plain.csv" falls through to
    // UTF-8 without a mark.
    if (name.endsWith(QLatin1String(".xls")))
        excel::WriteXls(path, list);
    else if (name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        excel::WriteXlsx(path, list);
    else if (name.startsWith(QLatin1String("bom")))
        writeBytes(path, "\xEF\xBB\xBF" + list.csv().toUtf8());
    else if (name.startsWith(QLatin1String("gbk")))
        writeBytes(path, cp936::fromUnicode(list.csv()));
    else
        writeBytes(path, list.csv().toUtf8());
    const workbook::Sheet sheet = workbook::ReadFirstSheet(path);
    // lastRow is an index counted from zero: the header is row 0 and the five data rows end at 5.
    // The row without a number still counts here, because the import drops it and the reader does
    // not.
    EXPECT_EQ(sheet.lastRow(), 5) << GetParam().label;
    EXPECT_EQ(imported(sheet), kExpected) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(Cases, SameSheet,
                         ::testing::Values(FormatCase{"xls", "名单.xls"}, FormatCase{"xlsx", "名单.XLSX"},
                                           FormatCase{"csv utf-8", "plain.csv"}, FormatCase{"csv with a mark", "bom.csv"},
                                           FormatCase{"csv in code page 936", "gbk.csv"}));

// Written by another program (openpyxl; fixtures/make-openpyxl-fixture.py says how): inline
// strings, a second sheet whose part comes first by name, numbers, an empty cell, a boolean.
TEST(Workbook, ReadsAnXlsxWrittenByAnotherProgram)
{
    // The fixture is read from the source tree, so the path does not depend on the folder the
    // tests run in.
    const QString path = QStringLiteral(RAVLIN_SOURCE_DIR "/tests/examinees/fixtures/class-list-openpyxl.xlsx");
    const workbook::Sheet sheet = workbook::ReadFirstSheet(path);
    EXPECT_EQ(imported(sheet), (QStringList{"2001|陈一|111|110105199001011234", "2002|周二|0|TRUE", "2003|吴三|pw|id3"}));
}

// The text is what the import stores for the cell; beyond says whether the number has more digits
// than a spreadsheet keeps exactly.
struct CellCase {
    Cell cell;
    const char* text;
    bool beyond;
};

class CellTexts : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellTexts, AsTheColumnStoresThem)
{
    // The two answers are independent: CellText still gives digits for a number beyond the exact
    // range, and it is FromSheet that leaves such an identity-card field empty.
    EXPECT_EQ(examineeimport::CellText(GetParam().cell), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(examineeimport::BeyondExactDigits(GetParam().cell), GetParam().beyond);
}

// Builds a numeric cell as a reader would deliver it, with the value in the number field and no
// text.
Cell number(double x)
{
    return Cell{Cell::Number, QString(), x};
}

// The limit lies between 999999999999999, the largest whole number of 15 digits, and 1e15. Doubles
// near 1.1e17 are 16 apart, so 110105199001011234 is already held as ...232 before any conversion.
// 0.1 + 0.2 is slightly more than 0.3 and must print as "0.3", not with its binary tail. Text
// keeps its outer spaces, and an empty cell gives "0".
INSTANTIATE_TEST_SUITE_P(
    Cases, CellTexts,
    ::testing::Values(CellCase{number(1001), "1001", false}, CellCase{number(0), "0", false}, CellCase{number(-7), "-7", false},
                      CellCase{number(12.5), "12.5", false}, CellCase{number(1e15), "1000000000000000", true}, // 16 digits: the file cannot tell its last ones
                      CellCase{number(999999999999999.0), "999999999999999", false},
                      CellCase{number(123456789012345.0), "123456789012345", false},
                      CellCase{number(110105199001011234.0), "110105199001011232", true},
                      CellCase{number(0.1 + 0.2), "0.3", false}, CellCase{Cell{}, "0", false},
                      CellCase{Cell{Cell::Text, QStringLiteral(" 10 01 "), 0}, " 10 01 ", false},
                      CellCase{Cell{Cell::Boolean, QString(), 1}, "TRUE", false}));

// Identity-card numbers a sheet holds as numbers: those of more than 15 digits lost their last
// ones (whether they now read as zeros or not) and are left empty; the rows are counted exactly
// and the first five named.
TEST(Workbook, IdNumbersThatLostDigitsAreLeftEmptyAndTheirRowsNamed)
{
    workbook::Sheet sheet;
    sheet.rows.push_back({Cell{Cell::Text, "考生号", 0}});
    // Seven values, two more than the list of names holds, so the count and the list can be told
    // apart. Repeated values count once per row, and 1e15 is the smallest number that is caught.
    const double lost[] = {510107200808213882.0, 110105199001016000.0, 1e15, 510107200808213882.0, 510107200808213882.0,
                           510107200808213882.0, 510107200808213882.0};
    for (size_t i = 0; i < std::size(lost); ++i)
        sheet.rows.push_back({number(3000 + double(i)), Cell{Cell::Text, "名", 0}, Cell{Cell::Text, "pw", 0}, number(lost[i])});
    sheet.rows.push_back({number(4000), Cell{}, Cell{}, number(123456789012345.0)});           // 15 digits: kept
    sheet.rows.push_back({number(4001), Cell{}, Cell{}, Cell{Cell::Text, "510107200808213882", 0}}); // text: kept
    const examineeimport::Rows rows = examineeimport::FromSheet(sheet);
    // Losing the identity-card number does not cost the row: all seven stay, plus the two good
    // ones. The assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(rows.rows.size(), std::size(lost) + 2);
    // The count covers all seven rows, while the list stops after 3004, the fifth.
    EXPECT_EQ(rows.longNumbers, int(std::size(lost)));
    EXPECT_EQ(rows.firstLongNumbers, (QStringList{"3000", "3001", "3002", "3003", "3004"}));
    for (size_t i = 0; i < std::size(lost); ++i)
        EXPECT_EQ(rows.rows[i].idCard, QString()) << i;
    EXPECT_EQ(rows.rows[std::size(lost)].idCard, QStringLiteral("123456789012345"));
    EXPECT_EQ(rows.rows[std::size(lost) + 1].idCard, QStringLiteral("510107200808213882"));
}

// A CSV of exactly the row limit is read; one row more is refused.
TEST(Workbook, CsvRowLimitIsInclusive)
{
    QString text;
    // Two characters per row, and two more for the extra row added later.
    text.reserve(2 * workbook::kMaxRows + 2);
    for (int i = 0; i < workbook::kMaxRows; ++i)
        text += QStringLiteral("1\n");
    // The line end after the last row must not open another, empty row, or a file exactly at the
    // limit would be refused.
    EXPECT_EQ(workbook::ParseCsv(text).rows.size(), size_t(workbook::kMaxRows));
    text += QStringLiteral("1\n");
    try {
        workbook::ParseCsv(text);
        FAIL() << "one row over the limit must be refused";
    } catch (const workbook::Error& e) {
        // The message has to state the limit, in plain digits, so that the user learns how many
        // rows are allowed.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::number(workbook::kMaxRows))) << e.what();
    }
}

// The smallest .xlsx the reader takes, with the given shared strings and one cell of type "s".
void xlsxWithSharedString(const QString& path, int strings, int index)
{
    QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                     QByteArray::number(strings) + "\">";
    // String i reads "s" followed by i, so the text that comes back shows which table entry was
    // taken.
    for (int i = 0; i < strings; ++i)
        sst += "<si><t>s" + QByteArray::number(i) + "</t></si>";
    sst += "</sst>";
    auto parts = xlsxParts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + QByteArray::number(index) + "</v></c></row>");
    parts.push_back({"xl/sharedStrings.xml", sst});
    writeZip(path, parts);
}

// A cell naming the shared string one past the last is refused, the last one is read.
TEST(Workbook, SharedStringIndexIsCheckedAgainstTheTable)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("s.xlsx"));
    // Indexes count from zero: a table of three holds 0 to 2, so 2 is the last valid index and 3
    // the first bad one.
    xlsxWithSharedString(path, 3, 2);
    EXPECT_EQ(workbook::ReadXlsx(path).cell(0, 0).text, QStringLiteral("s2"));
    xlsxWithSharedString(path, 3, 3);
    try {
        workbook::ReadXlsx(path);
        FAIL() << "a shared string past the table must be refused";
    } catch (const workbook::Error& e) {
        // The message must name the index that was not found.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("共享字符串 3 不存在"))) << e.what();
    }
}

TEST(Workbook, ImportSkipsTheHeaderAndRowsWithoutANumber)
{
    workbook::Sheet sheet;
    // The first row holds "1999", which would pass as an examinee's number, and is skipped only
    // for its position. Then come a name with a blank number, an empty row and two rows that are
    // taken.
    sheet.rows = {{Cell{Cell::Text, "1999", 0}},
                  {Cell{Cell::Text, "  ", 0}, Cell{Cell::Text, "甲", 0}},
                  {},
                  {number(1001)},
                  {Cell{Cell::Text, "10 01", 0}, Cell{}, Cell{Cell::Text, "", 0}}};
    const examineeimport::Rows read = examineeimport::FromSheet(sheet);
    const auto& rows = read.rows;
    EXPECT_EQ(read.withoutNumber, 1) << "the row with a name but no number is counted; the empty one is nothing";
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, QStringLiteral("1001"));
    // This row has a single cell; the cells it lacks count as empty ones and so give "0".
    EXPECT_EQ(rows[0].name, QStringLiteral("0"));
    EXPECT_EQ(rows[1].number, QStringLiteral("10 01"));
    EXPECT_EQ(rows[1].password, QString()) << "an empty text cell is text, not an empty cell";
}

// The bytes are the file's content, except for two marker words that ask the test to make a real
// workbook and damage it.
struct BadFileCase {
    const char* label;
    const char* name;
    QByteArray bytes;
};

class UnreadableFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(UnreadableFile, IsRefusedWithItsName)
{
    TestFolder folder;
    const QString path = folder.file(QString::fromUtf8(GetParam().name));
    if (GetParam().bytes == "truncated-xls" || GetParam().bytes == "damaged-xlsx") {
        const bool xls = GetParam().bytes == "truncated-xls";
        // The damaged files start as good ones from our own writers, so the refusal comes from the
        // damage and not from an odd layout.
        xls ? excel::WriteXls(path, sampleList()) : excel::WriteXlsx(path, sampleList());
        // An .xls loses its second half. In an .xlsx every 97th byte from offset 100 is changed;
        // XOR with a value other than zero alters each byte it touches.
        QByteArray whole = folder.read(QString::fromUtf8(GetParam().name));
        if (xls)
            whole.truncate(whole.size() / 2);
        else
            for (qsizetype i = 100; i < whole.size(); i += 97) // inside the compressed parts
                whole[i] = static_cast<char>(whole[i] ^ 0x5A);
        writeBytes(path, whole);
    } else {
        writeBytes(path, GetParam().bytes);
    }
    try {
        workbook::ReadFirstSheet(path);
        FAIL() << GetParam().label << " was read";
    } catch (const workbook::Error& e) {
        // The message must hold the full path, so the user can tell which file was refused. An
        // exception of another type is not caught here and fails the test.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
    }
}

// Contents with zero bytes are given an explicit length, since a plain literal would end at the
// first zero. The UTF-16 literal is split because \xFE would otherwise take the following "1" as a
// hex digit, and \0 the following "0" as an octal one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableFile,
    ::testing::Values(BadFileCase{"a text file named .xls", "a.xls", "考生号,姓名\r\n1001,张三\r\n"},
                      BadFileCase{"a text file named .xlsx", "a.xlsx", "not a zip"},
                      BadFileCase{"an empty .xlsx", "empty.xlsx", ""},
                      BadFileCase{"a truncated .xls", "cut.xls", "truncated-xls"},
                      BadFileCase{"a damaged .xlsx", "bad.xlsx", "damaged-xlsx"},
                      BadFileCase{"a protected .xlsx (compound file)", "locked.xlsx",
                                  QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0')},
                      BadFileCase{"a UTF-16 file named .csv", "u16.csv", QByteArray("\xFF\xFE" "1\0" "0\0", 6)},
                      BadFileCase{"another extension", "list.txt", "1001"},
                      BadFileCase{"missing", "missing.xls", QByteArray()}));

TEST(Workbook, CsvQuotingAndLineEnds)
{
    // The rows end in CRLF, a lone CR, a lone LF and the end of the text, and each must count as
    // one end. The LF inside quotes belongs to its field, which leaves four rows, 0 to 3.
    const workbook::Sheet sheet = workbook::ParseCsv(QStringLiteral("h\r\n\"a,1\",\"say \"\"hi\"\"\",\"two\nlines\"\rb,,c,d,e\n\"\""));
    ASSERT_EQ(sheet.lastRow(), 3);
    EXPECT_EQ(sheet.cell(1, 0).text, QStringLiteral("a,1"));
    EXPECT_EQ(sheet.cell(1, 1).text, QStringLiteral("say \"hi\""));
    EXPECT_EQ(sheet.cell(1, 2).text, QStringLiteral("two\nlines"));
    EXPECT_EQ(sheet.cell(2, 1).kind, Cell::Empty);
    EXPECT_EQ(sheet.cell(2, 3).text, QStringLiteral("d"));
    EXPECT_EQ(sheet.rows[2].size(), 4u) << "columns beyond D are not kept";
    // A quoted empty field at the very end of the text still makes a row, but its cell is Empty
    // and not an empty text.
    EXPECT_EQ(sheet.cell(3, 0).kind, Cell::Empty);
}

} // namespace

namespace {

// A typed text an office suite would run as a formula is written inert, and our own import
// reads it back as it was; numbers stay numbers.
TEST(Workbook, CsvFieldsThatLookLikeFormulasAreInertAndReadBackWhole)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("results.csv"));
    // Six texts start with a character that sets off a formula: =, +, -, @, tab or CR. "'kept" has
    // an apostrophe with no such character after it and stays as it is; "'=already inert" gets a
    // second apostrophe, so that taking one off on reading restores it.
    const QStringList texts{QStringLiteral("=HYPERLINK(\"http://x\",\"点我\")"), QStringLiteral("+1"), QStringLiteral("-2"),
                            QStringLiteral("@SUM(A1)"), QStringLiteral("\tx"), QStringLiteral("\rx"), QStringLiteral("plain"),
                            QStringLiteral("'kept"), QStringLiteral("'=already inert")};
    std::vector<QVariantList> rows;
    // The score is a double, so its minus sign must not be guarded: it is written as -3, while the
    // text "-2" becomes '-2.
    for (const QString& t : texts)
        rows.push_back({t, -3.0});
    tablefile::Write(path, ClassList({"输入文本", "分数"}, rows));
    // Opened without text mode, so that the CRLF line ends are compared as they were written.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    // The apostrophe goes in before the quoting, so it stands inside the quotes, and the field's
    // own quotes are doubled.
    EXPECT_TRUE(written.contains(QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\",\"\"点我\"\")\",-3\r\n"))) << written.toStdString();
    // The field with a CR is quoted because a bare CR would end the row; the tab needs no quotes.
    EXPECT_TRUE(written.contains(QStringLiteral("\r\n'+1,-3\r\n'-2,-3\r\n'@SUM(A1),-3\r\n'\tx,-3\r\n\"'\rx\",-3\r\nplain,-3\r\n'kept,-3\r\n''=already inert,-3\r\n")))
        << written.toStdString();
    const workbook::Sheet sheet = workbook::ReadCsv(path);
    ASSERT_EQ(sheet.lastRow(), static_cast<int>(texts.size()));
    // The header takes row 0, so text i is found in row i + 1.
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(sheet.cell(i + 1, 0).text, texts[i]) << i;
}

} // namespace

namespace {

// Numbers a spreadsheet program rounded to 15 digits: in CSV too (unquoted, zeros from the 16th
// digit on) an identity-card number is left empty and counted; a 考生号 that lost digits is no
// examinee's number, and its row is left out and named.
TEST(Workbook, NumbersThatLostDigitsAreCaughtInCsvTooAndAnAlteredNumberIsRefused)
{
    // In CSV the digits themselves decide. 110101199003071000 has only zeros after its 15th digit
    // and counts as rounded, while 1101011990030712 ends in a 2 and is kept, though a numeric
    // workbook cell of that size would not be.
    const workbook::Sheet sheet = workbook::ParseCsv(QStringLiteral(
        "考生号,姓名,密码,身份证号\n"
        "3001,甲,p,110101199003071000\n"       // rounded: left empty
        "3002,乙,p,\"110101199003071000\"\n"   // quoted, so typed so: kept
        "3003,丙,p,1101011990030712\n"         // a 16th digit that is no zero: not from rounding
        "3004,丁,p,11010119900307123X\n"       // text
        "2024030100000000000,戊,p,\n"          // a 考生号 rounded: refused
        "3006,己,p,110101199003070\n"));       // 15 digits: exact
    const examineeimport::Rows rows = examineeimport::FromSheet(sheet);
    QStringList ids;
    for (const examineeimport::Row& r : rows.rows)
        ids << r.number + u'=' + r.idCard;
    EXPECT_EQ(ids, (QStringList{"3001=", "3002=110101199003071000", "3003=1101011990030712", "3004=11010119900307123X",
                                "3006=110101199003070"}));
    // The counters are separate: longNumbers counts emptied identity-card numbers whose rows stay,
    // lostNumbers counts rows left out because their own number was damaged.
    EXPECT_EQ(rows.longNumbers, 1);
    EXPECT_EQ(rows.lostNumbers, 1);
    // A damaged number cannot name its row, so the cell is given as a spreadsheet shows it: the
    // header is row 1 and the fifth data row is A6.
    EXPECT_EQ(rows.firstLostNumbers, QStringList{QStringLiteral("A6（2024030100000000000）")});

    workbook::Sheet numbers;
    // The same rule for a numeric cell: 1.1e17 has 18 digits, so its row is dropped and the one
    // after it is still read.
    numbers.rows = {{Cell{Cell::Text, "考生号", 0}}, {number(1.1e17), Cell{Cell::Text, "庚", 0}}, {number(3008), Cell{Cell::Text, "辛", 0}}};
    const examineeimport::Rows fromWorkbook = examineeimport::FromSheet(numbers);
    ASSERT_EQ(fromWorkbook.rows.size(), 1u);
    EXPECT_EQ(fromWorkbook.rows[0].number, QStringLiteral("3008"));
    EXPECT_EQ(fromWorkbook.lostNumbers, 1);
}

} // namespace

