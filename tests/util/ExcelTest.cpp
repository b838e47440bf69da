/*
 * Exports small in-memory tables with the spreadsheet and table writers and reads the files back
 * by independent means. An .xls file is read through FreeXL or by walking its shared string
 * records by hand; an .xlsx file is judged by the sheet XML that the external unzip program
 * prints. The later tests cover failures: errors must carry the platform's text and the requested
 * file name, and a half-done export must leave the folder as it was. Sheet limits are tested at
 * their exact boundaries, with the caption row counted in.
 */
#include "support/TestFolder.h"
#include "util/ExcelTable.h"
#include "util/SafeFile.h"
#include "util/TableFile.h"

#include <QDir>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Holds the table in memory. The column count comes from captions alone and value() indexes
// without checks, so each row needs at least as many values as there are captions.
class VectorTable : public ExcelTable {
public:
    QStringList captions;
    std::vector<QVariantList> rows;
    int rowCount() const override { return static_cast<int>(rows.size()); }
    int columnCount() const override { return static_cast<int>(captions.size()); }
    QString caption(int c) const override { return captions[c]; }
    QVariant value(int r, int c) const override { return rows[static_cast<size_t>(r)][c]; }
};

// The values cover what a writer has to tell apart: digits stored as text, a fraction, an int, a
// 64-bit integer, a null QVariant, a null QString, zero and a negative number. The tests address
// these cells by position, so a change here must be carried into their expectations.
VectorTable sample()
{
    VectorTable t;
    t.captions = {QStringLiteral("考生号"), QStringLiteral("姓名"), QStringLiteral("分数"), QStringLiteral("正确率")};
    t.rows = {{QStringLiteral("1001"), QStringLiteral("张三"), 87.5, 95},
              {QStringLiteral("1002"), QStringLiteral("李{四}"), QVariant(), qlonglong(100)},
              {QStringLiteral("1003"), QString(), 0.0, -1}};
    return t;
}

// One cell as read back. type is FreeXL's cell type code and tells which of number and text was
// filled in.
struct Cell {
    int type;
    double number;
    QString text;
};

// Reads one sheet back through FreeXL.
std::vector<std::vector<Cell>> readXls(const QString& path, unsigned sheet, unsigned* sheets = nullptr)
{
    const void* handle = nullptr;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a vector cannot do.
    EXPECT_EQ(freexl_open(QFile::encodeName(path).constData(), &handle), FREEXL_OK);
    unsigned int count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    if (sheets)
        *sheets = count;
    // The dimensions and the cell reads below refer to the active worksheet, so the selection has
    // to come before them. The sheet count above belongs to the whole workbook and needs no
    // selection.
    EXPECT_EQ(freexl_select_active_worksheet(handle, static_cast<unsigned short>(sheet)), FREEXL_OK);
    unsigned int rows = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(handle, &rows, &columns);
    // The cells start value-initialized: a cell that is neither numeric nor text, such as an empty
    // one, keeps number 0 and a null text.
    std::vector<std::vector<Cell>> out(rows, std::vector<Cell>(columns));
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            freexl_get_cell_value(handle, r, c, &v);
            Cell& cell = out[r][c];
            cell.type = v.type;
            // Integer and floating cells both end up in number, so a test can compare values
            // without caring which of the two forms the writer chose. Likewise both kinds of text
            // cell end up in text.
            if (v.type == FREEXL_CELL_INT)
                cell.number = v.value.int_value;
            else if (v.type == FREEXL_CELL_DOUBLE)
                cell.number = v.value.double_value;
            else if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                cell.text = QString::fromUtf8(v.value.text_value);
        }
    // fromUtf8 has copied the texts by now, so out does not depend on the handle.
    freexl_close(handle);
    return out;
}

// Returns one archive member as text; -p makes unzip print the bare contents to standard output.
// The program must be on the PATH. If it cannot be started the result is empty, and a check that
// expects some text in it fails.
QString unzip(const QString& archive, const QString& member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(ExcelXls, CellsTypesAndChineseRoundTrip)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("results.xls"));
    excel::WriteXls(path, sample());
    EXPECT_TRUE(folder.read(QStringLiteral("results.xls")).startsWith("\xD0\xCF\x11\xE0")); // OLE2 signature
    const auto cells = readXls(path, 0);
    // The captions take row 0, so row r of sample() is found at cells[r + 1]: 1 + 3 rows.
    ASSERT_EQ(cells.size(), 4u);
    ASSERT_EQ(cells[0].size(), 4u);
    EXPECT_EQ(cells[0][0].text, QStringLiteral("考生号"));
    EXPECT_EQ(cells[1][1].text, QStringLiteral("张三"));
    EXPECT_EQ(cells[1][0].text, QStringLiteral("1001")); // text stays text
    EXPECT_TRUE(cells[1][2].type == FREEXL_CELL_DOUBLE || cells[1][2].type == FREEXL_CELL_INT);
    EXPECT_DOUBLE_EQ(cells[1][2].number, 87.5);
    EXPECT_DOUBLE_EQ(cells[1][3].number, 95);
    EXPECT_EQ(cells[2][1].text, QStringLiteral("李{四}"));
    // A null QVariant, and the null QString checked at the end, must both read back as empty
    // cells, not as 0 or an empty text.
    EXPECT_EQ(cells[2][2].type, FREEXL_CELL_NULL);
    EXPECT_TRUE(cells[2][3].type == FREEXL_CELL_DOUBLE || cells[2][3].type == FREEXL_CELL_INT); // a database integer
    EXPECT_DOUBLE_EQ(cells[2][3].number, 100);
    EXPECT_DOUBLE_EQ(cells[3][3].number, -1);
    EXPECT_EQ(cells[3][1].type, FREEXL_CELL_NULL);
}

TEST(ExcelXls, MoreRowsThanASheetHoldsContinueOnTheNextSheet)
{
    VectorTable t;
    t.captions = {QStringLiteral("n"), QStringLiteral("文本")};
    const int rows = 70000;
    // The numbers are all different, while the texts repeat after 5000 rows, so 70000 rows share
    // 5000 distinct strings.
    for (int i = 0; i < rows; ++i)
        t.rows.push_back({i, QStringLiteral("行%1").arg(i % 5000)});
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("big.xls"));
    excel::WriteXls(path, t);
    unsigned sheets = 0;
    const auto first = readXls(path, 0, &sheets);
    ASSERT_EQ(sheets, 2u);
    // A BIFF8 sheet has 65536 rows. The captions use one, which leaves 65535 for data, so the last
    // row of the first sheet holds data row 65534.
    ASSERT_EQ(first.size(), 65536u);
    EXPECT_DOUBLE_EQ(first[65535][0].number, 65534);
    const auto second = readXls(path, 1);
    // The second sheet repeats the captions and takes the rest: 70000 - 65535 + 1 = 4466 rows. Its
    // first data row continues with number 65535.
    ASSERT_EQ(second.size(), static_cast<size_t>(rows - 65535 + 1));
    EXPECT_EQ(second[0][1].text, QStringLiteral("文本"));
    EXPECT_DOUBLE_EQ(second[1][0].number, 65535);
    EXPECT_EQ(second.back()[1].text, QStringLiteral("行%1").arg((rows - 1) % 5000));
}

// The shared strings of a workbook, read from its OLE2 "Workbook" stream record by record,
// CONTINUE records and their option byte included (FreeXL mishandles strings split across
// records now and then, so it cannot judge those).
QStringList sharedStringsOf(const QString& path)
{
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    EXPECT_NE(input, nullptr);
    GsfInfile* ole = gsf_infile_msole_new(input, &error);
    GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook");
    const gsf_off_t size = gsf_input_size(stream);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    gsf_input_read(stream, static_cast<size_t>(size), reinterpret_cast<guint8*>(bytes.data()));
    // The stream's contents are already in bytes, so the GSF objects can be released here, the
    // child before its containers.
    g_object_unref(stream);
    g_object_unref(ole);
    g_object_unref(input);

    // Reads a little-endian 16-bit number: the bytes FC 00 give 0x00FC. The cast to quint8 keeps a
    // byte of 0x80 or more from being sign-extended where char is signed.
    auto u16 = [](const QByteArray& b, qsizetype at) { return static_cast<int>(static_cast<quint8>(b[at]) | static_cast<quint8>(b[at + 1]) << 8); };
    std::vector<QByteArray> records; // the SST and its continuations
    // Each record is a 2-byte type, a 2-byte length and then the payload, so the next record
    // starts 4 + length bytes further on.
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        const int type = u16(bytes, at), length = u16(bytes, at + 2);
        // Other records can have continuations too, so a CONTINUE (0x003C) counts only once the
        // SST (0x00FC) has been found. The first record of another type after that ends the
        // collection.
        if (type == 0x00FC || (type == 0x003C && !records.empty()))
            records.push_back(bytes.mid(at + 4, length));
        else if (!records.empty())
            break;
        at += 4 + length;
    }
    QStringList strings;
    size_t record = 0;
    // The SST payload opens with two 32-bit counts, all references and then unique strings, so the
    // first string starts at offset 8.
    qsizetype at = 8;
    // Only the low 16 bits of the unique count at offset 4 are read, which is enough for tables
    // with fewer than 65536 distinct strings. A workbook without an SST gives an empty list.
    const int unique = records.empty() ? 0 : u16(records[0], 4);
    for (int i = 0; i < unique; ++i) {
        // When a string ended exactly at the end of its record, the next one starts with its full
        // header at offset 0 of the continuation. No separate option byte comes first, unlike in
        // the split inside a string below.
        if (at >= records[record].size()) {
            ++record;
            at = 0;
        }
        // A string's header is a 2-byte character count and an option byte whose lowest bit
        // selects two-byte characters. Strings with formatting runs or phonetic data have longer
        // headers, which this reader does not handle.
        int left = u16(records[record], at);
        bool wide = records[record][at + 2] & 1;
        at += 3;
        QString text;
        while (left > 0) {
            if (at >= records[record].size()) { // characters go on in the next record
                ++record;
                // The continuation repeats the option byte, so the rest of a string may be stored
                // in another width than its beginning.
                wide = records[record][0] & 1;
                at = 1;
            }
            // room is counted in characters, not bytes. With 100 bytes left, wide characters and
            // left = 60, room is 50: 50 characters are taken, at reaches the end of the record,
            // and the remaining 10 come from the next one.
            const int room = static_cast<int>((records[record].size() - at) / (wide ? 2 : 1));
            const int take = std::min(room, left);
            for (int c = 0; c < take; ++c)
                text += wide ? QChar(u16(records[record], at + 2 * c)) : QChar(static_cast<quint8>(records[record][at + c]));
            at += take * (wide ? 2 : 1);
            left -= take;
        }
        strings << text;
    }
    return strings;
}

TEST(ExcelXls, LongTextSpansSharedStringContinuations)
{
    VectorTable t;
    t.captions = {QStringLiteral("输入文本")};
    QString longText;
    for (int i = 0; i < 20000; ++i) // crosses several record boundaries
        longText += QChar(0x4E00 + i % 500);
    // The digit at the end makes the three texts distinct; equal ones would be stored as a single
    // shared string.
    for (int i = 0; i < 3; ++i)
        t.rows.push_back({longText + QString::number(i)});
    t.rows.push_back({QStringLiteral("短")});
    TestFolder folder;
    excel::WriteXls(folder.file(QStringLiteral("long.xls")), t);
    // The list is compared in order: the shared strings must stand in order of first use, caption
    // first. Each long text takes about 40000 bytes, while a BIFF8 record holds at most 8224.
    EXPECT_EQ(sharedStringsOf(folder.file(QStringLiteral("long.xls"))),
              (QStringList{QStringLiteral("输入文本"), longText + u'0', longText + u'1', longText + u'2', QStringLiteral("短")}));
}

TEST(ExcelXls, StringsThatFitARecordAreNeverSplit)
{
    VectorTable t;
    t.captions = {QStringLiteral("文本")};
    QString text;
    // With its final digit each text has 3001 two-byte characters, 6002 bytes plus the header. One
    // fits into a record of 8224 bytes and two do not, so the writer has to start a new record for
    // each instead of filling up the last one.
    for (int i = 0; i < 3000; ++i)
        text += QChar(0x4E00 + i % 700);
    for (int i = 0; i < 6; ++i) // 6 x 6 KB: several records, no string split
        t.rows.push_back({text + QString::number(i)});
    TestFolder folder;
    excel::WriteXls(folder.file(QStringLiteral("fit.xls")), t);
    for (int attempt = 0; attempt < 5; ++attempt) { // FreeXL reads such files every time
        const auto cells = readXls(folder.file(QStringLiteral("fit.xls")), 0);
        ASSERT_EQ(cells.size(), 7u);
        EXPECT_EQ(cells[6][0].text, text + u'5');
    }
}

TEST(ExcelXlsx, CellsTypesAndChineseRoundTrip)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("report.xlsx"));
    excel::WriteXlsx(path, sample());
    const QString sheet = unzip(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains(QStringLiteral("考生号")));
    // The captions are sheet row 1, so the first row of sample() is row 2 and its third column is
    // C2. On failure the start of the XML is printed.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<c r=\"C2\"><v>87.5</v></c>"))) << sheet.left(2000).toStdString();
    // Digits given as text must stay an inline string; as a number cell, an identifier with
    // leading zeros would lose them.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<c r=\"A2\" t=\"inlineStr\"><is><t>1001</t></is></c>")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"C3\""))); // an empty cell stays empty
    EXPECT_TRUE(sheet.contains(QStringLiteral("<c r=\"D3\"><v>100</v></c>"))); // a database integer
    EXPECT_TRUE(sheet.contains(QStringLiteral("李{四}")));
}

TEST(Excel, TextsOverTheCellLimitAreCutAndCountedInBothFormats)
{
    VectorTable t;
    t.captions = {QStringLiteral("输入文本")};
    const QString longText = QString(40000, QChar(u'字'));
    // U+20000 takes two QChars, which land at positions kMaxCellText - 1 and kMaxCellText. A plain
    // cut at the limit would keep only the first half of the pair.
    QString pairAtTheLimit = QString(excel::kMaxCellText - 1, QChar(u'a')) + QString::fromUtf16(u"\U00020000") + u'b';
    t.rows = {{longText}, {QStringLiteral("短")}, {pairAtTheLimit}};
    TestFolder folder;
    const QString xls = folder.file(QStringLiteral("cut.xls")), xlsx = folder.file(QStringLiteral("cut.xlsx"));
    // The return value is the number of texts cut: the long one and the one with the pair. The
    // short text is not counted.
    EXPECT_EQ(excel::WriteXls(xls, t), 2);
    EXPECT_EQ(excel::WriteXlsx(xlsx, t), 2);
    const QStringList strings = sharedStringsOf(xls);
    // The caption comes first, so the table's three texts are strings 1 to 3.
    ASSERT_EQ(strings.size(), 4);
    EXPECT_EQ(strings[1], longText.left(excel::kMaxCellText));
    EXPECT_EQ(strings[3], pairAtTheLimit.left(excel::kMaxCellText - 1)); // never half a pair
    const QString sheet = unzip(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains(QStringLiteral("<t>") + longText.left(excel::kMaxCellText) + QStringLiteral("</t>")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("短")));
    EXPECT_EQ(excel::WriteXlsx(folder.file(QStringLiteral("fits.xlsx")), sample()), 0);
}

TEST(Excel, UnwritableFileReportsThePlatformError)
{
    TestFolder folder;
    // Both writers have the same signature, so one loop covers them through function pointers. The
    // folder "missing" is never created, which makes opening the file fail with ENOENT.
    for (auto write : {&excel::WriteXls, &excel::WriteXlsx}) {
        try {
            write(folder.file(QStringLiteral("missing/x.xls")), sample());
            // FAIL returns from the test, so a writer that does not throw ends it here.
            FAIL() << "writing into a missing folder must fail";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(qt_error_string(ENOENT))) << QString::fromUtf8(e.what()).toStdString(); // in the console's language
        }
    }
}

// A table whose rows cannot all be had: the writer fails part way, as a full disk or a kill
// would leave it.
class FailingTable : public VectorTable {
public:
    QVariant value(int r, int c) const override
    {
        // Rows 0 to 39 are delivered before the exception, so a table needs more than 40 rows to
        // fail.
        if (r == 40)
            throw std::runtime_error("the rows ran out");
        return VectorTable::value(r, c);
    }
};

QStringList filesIn(const TestFolder& folder)
{
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // show up.
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
}

// Every export is written whole or not at all: a failure leaves the earlier file as it was and
// nothing beside it; a new one replaces it, readable by its owner only (exports hold passwords).
TEST(Excel, AnExportFailingPartWayLeavesTheEarlierFileAndANewOneIsTheOwnersOnly)
{
    // Only the file name differs between the rounds, and SCOPED_TRACE adds it to any failure
    // message.
    for (const char* name : {"out.xlsx", "out.xls", "out.csv"}) {
        SCOPED_TRACE(name);
        TestFolder folder;
        const QString path = folder.file(QString::fromLatin1(name));
        const QByteArray earlier = "the export of yesterday";
        {
            // The inner block closes f, so the earlier contents are on disk before the export
            // runs.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        FailingTable failing;
        failing.captions = {QStringLiteral("考生号")};
        for (int i = 0; i < 100; ++i)
            failing.rows.push_back({QString::number(i)});
        EXPECT_THROW(tablefile::Write(path, failing), std::runtime_error);
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), earlier);
        EXPECT_EQ(filesIn(folder), QStringList{QString::fromLatin1(name)}) << "no temporary file left";

        tablefile::Write(path, sample());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask keeps the permission bits and drops the file type. 0600 is read and write for
        // the owner and nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The earlier text is 23 bytes long; a larger file shows that the new export has taken its
        // place.
        EXPECT_GT(st.st_size, static_cast<off_t>(earlier.size()));
        EXPECT_EQ(filesIn(folder), QStringList{QString::fromLatin1(name)});
    }
}

// The error of a writer names the file asked for, not the temporary one.
TEST(SafeFile, AFailureNamesTheFileAskedFor)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("sheet.pdf"));
    try {
        // The callback writes half a file and then throws a message containing the path it was
        // given. The test expects WriteWhole to let the error through with that path replaced by
        // the requested one, and to leave neither file behind.
        safefile::WriteWhole(path, [](const QString& temporary) {
            QFile f(temporary);
            f.open(QIODevice::WriteOnly);
            f.write("half");
            throw std::runtime_error(QStringLiteral("无法写入文件“%1”。").arg(temporary).toStdString());
        });
        FAIL() << "the failure must come through";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("无法写入文件“%1”。").arg(path));
    }
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

TEST(Excel, AnExportSplitOverSheetsSaysSo)
{
    struct Case {
        const char* file;
        int rows;
        bool told;
    };
    // Each limit is tried on both sides, with one row taken by the captions: 65535 data rows fill
    // an .xls sheet of 65536 and 1048575 fill an .xlsx sheet of 1048576, so one more row needs a
    // second sheet. A CSV file has no sheets and gets no note. "a.XLS" checks that the extension's
    // case does not matter.
    for (const Case& c : {Case{"a.xls", 65535, false}, Case{"a.xls", 65536, true}, Case{"a.XLS", 200000, true},
                          Case{"a.xlsx", 1048575, false}, Case{"a.xlsx", 1048576, true}, Case{"a.csv", 2000000, false}})
        EXPECT_EQ(excel::SplitSheetsNote(QString::fromLatin1(c.file), c.rows).isEmpty(), !c.told) << c.file << " " << c.rows;
    EXPECT_TRUE(excel::SplitSheetsNote(QStringLiteral("a.xls"), 65536).contains(QStringLiteral("2 个工作表")));
}

} // namespace
