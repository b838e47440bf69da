// The .xls sheets FreeXL refuses, read by our own BIFF8 reader: a cell our own export writes
// over more than two records, and every kind of cell record a spreadsheet program writes.
#include "BiffSheet.h"
#include "examinees/SheetFiles.h"
#include "examinees/Workbook.h"
#include "support/TestFolder.h"
#include "util/ExcelTable.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A class list whose name and ID cells are far longer than a record (8,224 bytes) holds.
TEST(XlsOwnReader, ALongCellOurExportWritesIsImportedWhole)
{
    QString name, id;
    for (int i = 0; i < 9000; ++i)
        name += QChar(0x4E00 + i % 700);
    for (int i = 0; i < 20000; ++i)
        id += QChar(u'0' + i % 10);
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("long.xls"));
    const ClassList list({"考生号", "姓名", "密码", "身份证号"},
                         {{1001.0, name, QStringLiteral("pw"), id}, {1002.0, QStringLiteral("李四"), 7.0, QString()}});
    excel::WriteXls(path, list);
    std::string stream;
    ASSERT_TRUE(xlsread::ReadWorkbookStream(QFile::encodeName(path).constData(), stream));
    EXPECT_TRUE(xlsread::BeyondFreeXl(stream)) << "FreeXL would overrun a buffer on it: it is never given it";
    const workbook::Sheet sheet = workbook::ReadXls(path);
    ASSERT_EQ(sheet.lastRow(), 2);
    EXPECT_EQ(sheet.cell(0, 1).text, QStringLiteral("姓名"));
    EXPECT_EQ(sheet.cell(1, 0).number, 1001);
    EXPECT_EQ(sheet.cell(1, 1).text, name);
    EXPECT_EQ(sheet.cell(1, 3).text, id);
    EXPECT_EQ(sheet.cell(2, 1).text, QStringLiteral("李四"));
    EXPECT_EQ(sheet.cell(2, 2).number, 7);
}

// What FreeXL reads, our reader reads alike.
TEST(XlsOwnReader, AgreesWithFreeXlWhereBothRead)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("mixed.xls"));
    std::vector<QVariantList> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back({2024000000.0 + i, QStringLiteral("考生%1").arg(i), i % 3 ? QVariant(QStringLiteral("p%1").arg(i)) : QVariant(i * 1.5),
                        i % 7 ? QVariant(QStringLiteral("11010519900101%1").arg(i, 4, 10, QChar(u'0'))) : QVariant()});
    excel::WriteXls(path, ClassList({"考生号", "姓名", "密码", "身份证号"}, rows));
    const workbook::Sheet freexl = workbook::ReadXls(path);
    std::string stream;
    ASSERT_TRUE(xlsread::ReadWorkbookStream(QFile::encodeName(path).constData(), stream));
    xlsread::Sheet own;
    ASSERT_TRUE(xlsread::ParseFirstSheet(stream, workbook::kColumns, own));
    EXPECT_FALSE(xlsread::BeyondFreeXl(stream));
    ASSERT_EQ(static_cast<int>(own.rows), freexl.lastRow() + 1);
    for (int r = 0; r <= freexl.lastRow(); ++r)
        for (int c = 0; c < workbook::kColumns; ++c) {
            const workbook::Cell& a = freexl.cell(r, c);
            const auto b = own.cells.find({static_cast<unsigned>(r), static_cast<unsigned>(c)});
            SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(r).arg(c).toStdString());
            if (a.kind == workbook::Cell::Empty) {
                EXPECT_TRUE(b == own.cells.end() || (b->second.kind == xlsread::FormulaValue::Text && b->second.text.empty()));
            } else if (a.kind == workbook::Cell::Number) {
                ASSERT_NE(b, own.cells.end());
                EXPECT_EQ(b->second.kind, xlsread::FormulaValue::Number);
                EXPECT_EQ(b->second.number, a.number);
            } else {
                ASSERT_NE(b, own.cells.end());
                EXPECT_EQ(QString::fromStdString(b->second.text), a.text);
            }
        }
}

// Records as the stream holds them.
void put16(std::string& b, unsigned v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
std::string record(unsigned type, const std::string& body)
{
    std::string r;
    put16(r, type);
    put16(r, static_cast<unsigned>(body.size()));
    return r + body;
}
std::string cellHead(unsigned row, unsigned column)
{
    std::string b;
    put16(b, row);
    put16(b, column);
    put16(b, 15);
    return b;
}

// The records a spreadsheet program writes that our own export does not: shared strings with
// rich text runs and extensions, one continued over three records; RK numbers (integers,
// fractions, hundredths), MULRK runs, booleans and errors, inline labels.
TEST(XlsOwnReader, EveryCellRecordASpreadsheetProgramWrites)
{
    std::string sst;
    put32(sst, 4);
    put32(sst, 3);
    put16(sst, 2); // "甲乙": rich (one run), wide
    sst += '\x09';
    put16(sst, 1);
    put16(sst, 0x7532);
    put16(sst, 0x4E59);
    sst += std::string(4, '\x01'); // the run
    put16(sst, 3); // "abc": extended (4 bytes), one byte each
    sst += '\x04';
    put32(sst, 4);
    sst += "abc";
    sst += std::string(4, '\x02');
    put16(sst, 10); // "0123456789", its characters over this and two CONTINUE records
    sst += '\x00';
    sst += "012";
    std::string more1 = std::string("\x01", 1);
    for (const char c : std::string("3456"))
        put16(more1, static_cast<unsigned char>(c));
    const std::string more2 = std::string("\x00", 1) + "789";

    std::string globals = record(0x0809, std::string("\x00\x06\x05\x00", 4) + std::string(12, '\0'));
    const size_t boundAt = globals.size() + 4;
    std::string bound(4, '\0');
    bound += std::string("\x00\x00\x01\x00\x61", 5);
    globals += record(0x0085, bound);
    globals += record(0x00FC, sst) + record(0x003C, more1) + record(0x003C, more2);
    globals += record(0x000A, {});
    const auto offset = static_cast<uint32_t>(globals.size());
    std::memcpy(globals.data() + boundAt, &offset, 4);

    std::string sheet = record(0x0809, std::string("\x00\x06\x10\x00", 4) + std::string(12, '\0'));
    std::string dims;
    put32(dims, 0);
    put32(dims, 5);
    put16(dims, 0);
    put16(dims, 4);
    put16(dims, 0);
    sheet += record(0x0200, dims);
    for (unsigned i = 0; i < 3; ++i) {
        std::string b = cellHead(0, i);
        put32(b, i);
        sheet += record(0x00FD, b);
    }
    std::string rk = cellHead(1, 0);
    put32(rk, (static_cast<uint32_t>(-7) << 2) | 0x02); // -7 as an integer
    sheet += record(0x027E, rk);
    std::string mulrk;
    put16(mulrk, 2);
    put16(mulrk, 0);
    put16(mulrk, 15);
    put32(mulrk, (1234u << 2) | 0x03); // 12.34: an integer in hundredths
    put16(mulrk, 15);
    put32(mulrk, 0x3FF80000u); // 1.5: the high bits of a double
    put16(mulrk, 1);
    sheet += record(0x00BD, mulrk);
    std::string yes = cellHead(3, 0);
    yes += std::string("\x01\x00", 2);
    std::string error = cellHead(3, 1);
    error += std::string("\x07\x01", 2);
    sheet += record(0x0205, yes) + record(0x0205, error);
    std::string label = cellHead(4, 2);
    put16(label, 2);
    label += '\x01';
    put16(label, 0x738B);
    put16(label, 0x4E94);
    sheet += record(0x0204, label);
    std::string beyond = cellHead(4, 9); // past the columns kept
    put32(beyond, 0);
    sheet += record(0x00FD, beyond);
    sheet += record(0x000A, {});

    xlsread::Sheet out;
    ASSERT_TRUE(xlsread::ParseFirstSheet(globals + sheet, 4, out));
    EXPECT_TRUE(xlsread::BeyondFreeXl(globals + sheet)) << "a string over three records";
    EXPECT_EQ(out.rows, 5u);
    const auto text = [&](unsigned r, unsigned c) { return out.cells.at({r, c}).text; };
    const auto number = [&](unsigned r, unsigned c) { return out.cells.at({r, c}).number; };
    EXPECT_EQ(text(0, 0), "甲乙");
    EXPECT_EQ(text(0, 1), "abc");
    EXPECT_EQ(text(0, 2), "0123456789");
    EXPECT_EQ(number(1, 0), -7);
    EXPECT_DOUBLE_EQ(number(2, 0), 12.34);
    EXPECT_EQ(number(2, 1), 1.5);
    EXPECT_EQ(out.cells.at({3, 0}).kind, xlsread::FormulaValue::Boolean);
    EXPECT_EQ(number(3, 0), 1);
    EXPECT_EQ(out.cells.at({3, 1}).kind, xlsread::FormulaValue::Unreadable);
    EXPECT_EQ(text(3, 1), "#DIV/0!");
    EXPECT_EQ(text(4, 2), "王五");
    EXPECT_EQ(out.cells.count({4, 9}), 0u);

    // Shared strings cut short: no sheet rather than texts made up.
    std::string cut = globals;
    cut.erase(cut.find(record(0x003C, more2)), record(0x003C, more2).size());
    xlsread::Sheet none;
    EXPECT_FALSE(xlsread::ParseFirstSheet(cut + sheet, 4, none));
}

} // namespace
