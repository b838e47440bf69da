// Class lists whose cells are formulas: each reader takes the result the writer stored, and a
// cell whose value cannot be had (an error, no stored result) leaves its row out, named.
#include "FormulaValues.h"
#include "examinees/ExamineeImport.h"
#include "examinees/ExamineeRegister.h"
#include "examinees/SheetFiles.h"
#include "examinees/Workbook.h"
#include "support/TestFolder.h"

#include <QFile>
#include <cstring>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>
#include <map>
#include <zip.h>

namespace {

// What a formula cell stores as its result.
struct Result {
    enum Kind { Number, Text, Error };
    // The kind decides which of the other members counts: number for Number, text for Text, error
    // for Error. Callers pass 0 as the number when it is not used.
    Result(Kind k, double n, QString t = {}, int e = 0) : kind(k), number(n), text(std::move(t)), error(e) {}
    Kind kind;
    double number;
    QString text;
    int error; // BIFF error code
};

// Low byte first, as BIFF stores its integers: 0x0207 becomes the bytes 07 02, which is the pair
// the record test searches for.
void put16(QByteArray& b, quint16 v)
{
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
}

// A BIFF record is its type, the length of its body and the body, so the header takes 4 bytes. The
// length is cut to 16 bits, so a body has to stay below 65536 bytes.
QByteArray record(quint16 type, const QByteArray& body)
{
    QByteArray r;
    put16(r, type);
    put16(r, static_cast<quint16>(body.size()));
    return r + body;
}

// The FORMULA record (a constant formula, "=1") of a cell with its stored result, and the
// STRING record a text result needs after it.
QByteArray formulaRecords(quint16 row, quint16 column, const Result& result)
{
    QByteArray body;
    put16(body, row);
    put16(body, column);
    put16(body, 15);
    // The result field is 8 bytes in either form. A number is stored as a plain double; for
    // anything else the last two bytes are FF FF, byte 0 gives the kind and byte 2 the error code.
    // Error 0x07 becomes 02 00 07 00 00 00 FF FF. An ordinary number cannot look like that, since
    // a double with those top bytes is a NaN.
    QByteArray value(8, '\0');
    if (result.kind == Result::Number) {
        std::memcpy(value.data(), &result.number, 8);
    } else {
        value[0] = result.kind == Result::Text ? 0 : 2;
        value[2] = static_cast<char>(result.error);
        value[6] = value[7] = static_cast<char>(0xFF);
    }
    body += value;
    put16(body, 0);            // options
    body += QByteArray(4, 0);  // chn
    put16(body, 3);            // cce
    body += QByteArray("\x1E\x01\x00", 3); // tInt 1
    QByteArray out = record(0x0006, body);
    if (result.kind == Result::Text) {
        QByteArray s;
        // The length counts UTF-16 units, not bytes, and the flag byte 1 announces two bytes for
        // each. "李四（公式）" gives 06 00 01 and then 12 bytes.
        put16(s, static_cast<quint16>(result.text.size()));
        s.append('\x01');
        s.append(reinterpret_cast<const char*>(result.text.utf16()), result.text.size() * 2);
        out += record(0x0207, s);
    }
    return out;
}

// An .xls is an OLE compound file, and its BIFF records lie in the stream named "Workbook". The
// whole stream is copied into memory, which lets the caller overwrite the same path afterwards.
QByteArray workbookStream(const QString& path)
{
    gsf_init();
    GsfInput* file = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    GsfInfile* ole = gsf_infile_msole_new(file, nullptr);
    GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook");
    QByteArray bytes(static_cast<qsizetype>(gsf_input_size(stream)), '\0');
    gsf_input_read(stream, static_cast<size_t>(bytes.size()), reinterpret_cast<guint8*>(bytes.data()));
    g_object_unref(stream);
    g_object_unref(ole);
    g_object_unref(file);
    return bytes;
}

// Builds a new compound file holding just the Workbook stream; other streams the old file had are
// not carried over. The stream is closed before its container, because closing the container is
// what completes the file's directory.
void writeWorkbookStream(const QString& path, const QByteArray& bytes)
{
    GsfOutput* file = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    GsfOutput* stream = gsf_outfile_new_child(ole, "Workbook", FALSE);
    gsf_output_write(stream, static_cast<size_t>(bytes.size()), reinterpret_cast<const guint8*>(bytes.constData()));
    gsf_output_close(stream);
    g_object_unref(stream);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(file);
}

// Rewrites the cells named of an .xls the project wrote (one sheet) as formula cells, as
// LibreOffice and Excel store them: the cell's own record replaced by FORMULA (+ STRING).
void turnIntoFormulas(const QString& path, const std::map<std::pair<int, int>, Result>& cells)
{
    // The stream is read completely before the file is written again under the same path. Replaced
    // records differ in length from the old ones, which is harmless with one sheet: the growth
    // comes after the start of that sheet, so the sheet offset kept in the globals stays right. A
    // second sheet would be displaced.
    const QByteArray in = workbookStream(path);
    QByteArray out;
    qsizetype at = 0;
    while (at + 4 <= in.size()) {
        // The casts to uchar matter where char is signed: a byte such as 0xFD would otherwise be
        // widened to a negative number and spoil the high byte.
        const auto u16 = [&](qsizetype i) { return static_cast<quint16>(static_cast<uchar>(in[i]) | static_cast<uchar>(in[i + 1]) << 8); };
        const quint16 type = u16(at), length = u16(at + 2);
        const QByteArray whole = in.mid(at, 4 + length);
        at += 4 + length;
        // Just these two record types are looked up, so a cell stored in another form is copied
        // unchanged even when the map names it.
        if (type == 0x0203 || type == 0x00FD) { // NUMBER, LABELSST
            // The position has already moved past the record, so at - length is the start of its
            // body, where the row and then the column stand. A record at 100 with a 14-byte body
            // leaves at = 118, and its row is read at 104.
            const auto it = cells.find({u16(at - length), u16(at - length + 2)});
            if (it != cells.end()) {
                out += formulaRecords(static_cast<quint16>(it->first.first), static_cast<quint16>(it->first.second), it->second);
                continue;
            }
        }
        out += whole;
    }
    writeWorkbookStream(path, out);
}

// One line for each imported row, in the order number, name, password, identity card, so that a
// whole import can be compared at once.
QStringList imported(const examineeimport::Rows& rows)
{
    QStringList lines;
    for (const examineeimport::Row& r : rows.rows)
        lines << QStringList{r.number, r.name, r.password, r.idCard}.join(u'|');
    return lines;
}

TEST(FormulaCells, AnXlsGivesTheStoredResultsAndNamesAnErrorsRow)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("formulas.xls"));
    const ClassList list({"考生号", "姓名", "密码", "身份证号"},
                         {{1001.0, QStringLiteral("张三"), 1.0, QStringLiteral("x")},
                          {1002.0, QStringLiteral("李四"), 1.0, QStringLiteral("x")},
                          {1003.0, QStringLiteral("王五"), 1.0, QStringLiteral("x")},
                          {1004.0, QStringLiteral("赵六"), 1.0, QStringLiteral("x")}});
    excel::WriteXls(path, list);
    using R = Result;
    // Keys are row and column counted from 0, with the headings in row 0. Cells not named keep
    // what WriteXls stored, which is why the second examinee still has the password 1. The errors
    // at {3, 0} and {4, 2} are reported in sheet notation, as A4 and C5.
    turnIntoFormulas(path, {{{1, 0}, R(R::Number, 2001)},
                            {{1, 2}, R(R::Number, 580429)},
                            {{2, 0}, R(R::Number, 2002)},
                            {{2, 1}, R(R::Text, 0, QStringLiteral("李四（公式）"))},
                            {{2, 3}, R(R::Text, 0, QStringLiteral("110105199001011234"))},
                            {{3, 0}, R(R::Error, 0, {}, 0x07)},
                            {{4, 2}, R(R::Error, 0, {}, 0x2A)}});
    const examineeimport::Rows rows = examineeimport::FromSheet(workbook::ReadXls(path));
    EXPECT_EQ(imported(rows), (QStringList{"2001|张三|580429|x", "2002|李四（公式）|1|110105199001011234"}));
    EXPECT_EQ(rows.unreadableRows, 2);
    EXPECT_EQ(rows.firstUnreadable, (QStringList{"A4（#DIV/0!）", "C5（#N/A）"}));
}

// The record reading itself: a text result continued over a CONTINUE record in one-byte
// characters, and a STRING record cut short.
TEST(FormulaCells, TextResultsContinueAcrossRecords)
{
    QByteArray globals = record(0x0809, QByteArray("\x00\x06\x05\x00", 4) + QByteArray(12, 0));
    // Four zero bytes hold the place of the sheet's offset, which is not known until the globals
    // are complete.
    QByteArray sheetStart(4, 0);
    globals += record(0x0085, sheetStart + QByteArray("\x00\x00\x01\x00\x61", 5));
    globals += record(0x000A, {});
    const auto offset = static_cast<quint32>(globals.size());
    // The offset goes behind the 4-byte header of the sheet's entry. The opening record takes 20
    // bytes, so the entry starts at 20 and its offset field at 24; with 13 bytes for the entry and
    // 4 for the end record, the value written is 37.
    std::memcpy(globals.data() + globals.indexOf(QByteArray("\x85\x00", 2)) + 4, &offset, 4);
    QByteArray sheet = record(0x0809, QByteArray("\x00\x06\x10\x00", 4) + QByteArray(12, 0));
    QByteArray formula = formulaRecords(1, 0, Result(Result::Text, 0, QStringLiteral("ab")));
    // Cuts after the FORMULA record, 4 + 25 bytes long. The search finds the STRING header because
    // the bytes 07 02 do not occur earlier in this formula.
    formula.truncate(formula.indexOf(QByteArray("\x07\x02", 2))); // its STRING record made anew below
    QByteArray first;
    put16(first, 5);
    // The literal is split because a hex escape takes in every hex digit that follows: "\x00ab"
    // would be one escape, not a zero byte and two letters.
    first += QByteArray("\x00" "ab", 3); // two of five characters, one byte each
    // A CONTINUE record inside a text starts with its own flag byte, so the width of the
    // characters may change in the middle: "ab" in one byte each, "cde" in two.
    QByteArray rest("\x01" "c\0d\0e\0", 7);  // the other three in two bytes
    sheet += formula + record(0x0207, first) + record(0x003C, rest);
    QByteArray cut;
    put16(cut, 4);
    cut += QByteArray("\x00" "xy", 3);
    // left(4 + 25) keeps the FORMULA record alone. The STRING put in its place announces four
    // characters but holds two, and the sheet's end record follows where a CONTINUE would have to
    // be.
    sheet += formulaRecords(2, 1, Result(Result::Number, 7)) +
             formulaRecords(3, 0, Result(Result::Text, 0, QStringLiteral("z"))).left(4 + 25) + record(0x0207, cut); // its own STRING left off
    sheet += record(0x000A, {});
    xlsread::FormulaValues values;
    xlsread::ParseFormulaValues((globals + sheet).toStdString(), 4, values);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values.at({1, 0}).kind, xlsread::FormulaValue::Text);
    EXPECT_EQ(values.at({1, 0}).text, "abcde");
    EXPECT_EQ(values.at({2, 1}).number, 7);
    EXPECT_EQ(values.at({3, 0}).kind, xlsread::FormulaValue::Unreadable) << "a text cut short is not read as text";
}

// The styles part is added when it is given, so tests that don't care about number formats can
// leave it out.
void xlsxWithSheet(const QString& path, const QByteArray& sheetData, const QByteArray& styles = {})
{
    auto parts = xlsxParts(sheetData);
    if (!styles.isEmpty())
        parts.push_back({"xl/styles.xml", styles});
    writeZip(path, parts);
}

TEST(FormulaCells, AnXlsxErrorOrAFormulaWithoutItsResultIsNamedNotEmpty)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("formulas.xlsx"));
    // Row 2 is complete, A3 has a formula without a stored value, and C4 holds an error. B3 has a
    // plain value, which shows that one unreadable cell is enough to leave out its row.
    xlsxWithSheet(path, "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>考生号</v></c></row>"
                        "<row r=\"2\"><c r=\"A2\"><f>1000+1</f><v>1001</v></c><c r=\"B2\" t=\"str\"><f>\"甲\"</f><v>甲</v></c></row>"
                        "<row r=\"3\"><c r=\"A3\"><f>1000+2</f></c><c r=\"B3\" t=\"str\"><v>乙</v></c></row>"
                        "<row r=\"4\"><c r=\"A4\"><v>1003</v></c><c r=\"C4\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>");
    const examineeimport::Rows rows = examineeimport::FromSheet(workbook::ReadXlsx(path));
    // Cells missing from the sheet are not unreadable: row 2 has no C or D, and its password and
    // identity card come out as "0".
    EXPECT_EQ(imported(rows), (QStringList{"1001|甲|0|0"}));
    EXPECT_EQ(rows.unreadableRows, 2);
    ASSERT_EQ(rows.firstUnreadable.size(), 2);
    // Just the cell's name is checked here, so the wording of the reason can change without
    // breaking the test.
    EXPECT_TRUE(rows.firstUnreadable[0].startsWith(QStringLiteral("A3"))) << rows.firstUnreadable[0].toStdString();
    EXPECT_EQ(rows.firstUnreadable[1], QStringLiteral("C4（#DIV/0!）"));
    ExamineeRegister::ImportReport report;
    report.unreadableRows = rows.unreadableRows;
    report.firstUnreadable = rows.firstUnreadable;
    EXPECT_TRUE(ExamineeRegister::ImportMessage(report).contains(QStringLiteral("有 2 行因单元格的值无法读取而未导入")));
}

// A date in an .xlsx is a number shown as a date: it is read as the .xls reader and CSV give
// it ("2024-03-01"), not as its serial ("45352"); times of day and plain numbers stay numbers.
TEST(FormulaCells, AnXlsxDateIsReadAsADateNotItsSerial)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("dates.xlsx"));
    // A cell's s attribute is a position in cellXfs, not a format number: s="1" leads to the
    // built-in date format 14, s="2" to the custom date 164, s="3" to the built-in time 20 and
    // s="4" to 165, whose "d" is quoted text.
    const QByteArray styles =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"2\">"
        "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;d&quot;\"/></numFmts>"
        "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"20\"/><xf numFmtId=\"165\"/></cellXfs>"
        "</styleSheet>";
    xlsxWithSheet(path,
                  "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45352</v></c><c r=\"B1\" s=\"2\"><v>45352.5</v></c><c r=\"C1\" s=\"3\"><v>0.5</v></c>"
                  "<c r=\"D1\" s=\"4\"><v>45352</v></c></row>"
                  "<row r=\"2\"><c r=\"A2\" s=\"0\"><v>45352</v></c><c r=\"B2\" s=\"1\"><v>61</v></c><c r=\"C2\" s=\"1\"><v>59</v></c></row>",
                  styles);
    const workbook::Sheet sheet = workbook::ReadXlsx(path);
    EXPECT_EQ(sheet.cell(0, 0).text, QStringLiteral("2024-03-01"));
    // The fraction is the part of the day gone by, so .5 is noon.
    EXPECT_EQ(sheet.cell(0, 1).text, QStringLiteral("2024-03-01 12:00:00"));
    EXPECT_EQ(sheet.cell(0, 2).kind, workbook::Cell::Number) << "a time of day";
    EXPECT_EQ(sheet.cell(0, 3).kind, workbook::Cell::Number) << "a \"d\" in quotes is no day";
    EXPECT_EQ(sheet.cell(1, 0).kind, workbook::Cell::Number) << "a plain number";
    // Spreadsheets count a 29 February 1900 that never existed, as serial 60. The days on both
    // sides of it therefore need different offsets: 61 is 1 March and 59 is 28 February.
    EXPECT_EQ(sheet.cell(1, 1).text, QStringLiteral("1900-03-01"));
    EXPECT_EQ(sheet.cell(1, 2).text, QStringLiteral("1900-02-28"));
}

} // namespace
