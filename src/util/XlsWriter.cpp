// Excel 97-2003 workbooks: BIFF8 records in the "Workbook" stream of an OLE2 compound file.
// Text goes through the shared string table (UTF-16), numbers as NUMBER records.
#include "util/ExcelTable.h"
#include "util/SafeFile.h"

#include <QFile>
#include <QHash>
#include <cstring>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-utils.h>
#include <stdexcept>
#include <vector>

namespace excel {
namespace {

// The most data bytes one BIFF8 record may carry, its four-byte header not counted; longer content
// goes on in CONTINUE records.
constexpr int kMaxRecordData = 8224;

enum RecordType : quint16 {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kDimensions = 0x0200,
    kWindow2 = 0x023E,
    kNumber = 0x0203,
    kLabelSst = 0x00FD,
};

// Builds a record body field by field; each call returns the object so that fields chain in file
// order. Integers go out low byte first, so u16(0x0809) appends 09 08. f64 and utf16 copy memory
// as it stands and so rely on a little-endian host.
class Bytes {
public:
    Bytes& u8(quint8 v)
    {
        data.append(static_cast<char>(v));
        return *this;
    }
    Bytes& u16(quint16 v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(quint32 v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& f64(double v)
    {
        char raw[8];
        std::memcpy(raw, &v, 8);
        data.append(raw, 8);
        return *this;
    }
    Bytes& utf16(const QString& s)
    {
        data.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        return *this;
    }
    QByteArray data;
};

// Appends type, length and body. Nothing is split here, so the caller must keep the body within
// kMaxRecordData.
void record(QByteArray& stream, quint16 type, const QByteArray& body)
{
    Bytes header;
    header.u16(type).u16(static_cast<quint16>(body.size()));
    stream += header.data;
    stream += body;
}

// The shared strings, split over SST and CONTINUE records as BIFF8 requires: a string's
// header never splits; its characters may, and the continuation restates the option byte.
QByteArray sharedStrings(const std::vector<QString>& strings, quint32 references)
{
    QByteArray stream;
    Bytes body;
    body.u32(references).u32(static_cast<quint32>(strings.size()));
    quint16 type = kSst;
    // The first flush writes the SST record; the type then changes, so each later one writes a
    // CONTINUE.
    auto flush = [&] {
        record(stream, type, body.data);
        body.data.clear();
        type = kContinue;
    };
    for (const QString& s : strings) {
        const int length = static_cast<int>(s.size()); // cut to kMaxCellText when the cell was written
        // A string that fits in a record of its own never straddles two (some readers
        // mishandle the split); only longer ones continue across records.
        const qsizetype needed = 3 + 2 * static_cast<qsizetype>(length);
        // A header plus characters of up to 8223 bytes, that is 4110 characters, is kept whole.
        // With 8210 bytes in the body, a 10-character string needs 23, making 8233, so the record
        // is flushed first. A longer string may start in the current record if its 3-byte header
        // and one character still fit.
        if (body.data.size() + needed > kMaxRecordData && needed <= kMaxRecordData - 1)
            flush();
        else if (body.data.size() + 3 + 2 > kMaxRecordData)
            flush();
        body.u16(static_cast<quint16>(length)).u8(0x01);
        int done = 0;
        while (done < length) {
            // Room is counted in whole UTF-16 units, so an odd byte left over stays unused. If a
            // 5000-character string starts at byte 8, its header leaves (8224 - 11) / 2 = 4106
            // units here; the other 894 follow the option byte of the next record.
            const int room = (kMaxRecordData - static_cast<int>(body.data.size())) / 2;
            if (room <= 0) {
                flush();
                body.u8(0x01);
                continue;
            }
            const int take = std::min(room, length - done);
            body.utf16(s.mid(done, take));
            done += take;
        }
    }
    // Writes the last, partly filled record; with no strings at all it still writes the two
    // counts.
    flush();
    return stream;
}

QByteArray globalsHead()
{
    QByteArray s;
    Bytes bof;
    bof.u16(0x0600).u16(0x0005).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x00000006);
    record(s, kBof, bof.data);
    record(s, kCodepage, Bytes().u16(1200).data);
    Bytes window;
    window.u16(0).u16(0).u16(0x3000).u16(0x2000).u16(0x0038).u16(0).u16(0).u16(1).u16(0x0258);
    record(s, kWindow1, window.data);
    for (int i = 0; i < 5; ++i) { // fonts 0-3 and 5; index 4 is never used
        Bytes font;
        font.u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0);
        font.u8(5).u8(0x01).utf16(QStringLiteral("Arial"));
        record(s, kFont, font.data);
    }
    // Cell records name their format by position, 15, so adding or removing a record here would
    // make them point at another format.
    for (int i = 0; i < 16; ++i) { // fifteen style formats, then the one cell format (index 15)
        Bytes xf;
        const bool style = i < 15;
        xf.u16(0).u16(0).u16(style ? 0xFFF5 : 0x0001).u8(0x20).u8(0).u8(0).u8(style ? 0xF4 : 0x00);
        xf.u32(0).u32(0).u16(0x20C0);
        record(s, kXf, xf.data);
    }
    record(s, kStyle, Bytes().u16(0x8000).u8(0).u8(0xFF).data);
    return s;
}

// The offset is a fixed four-byte field, so the record's size does not depend on it; writeXls uses
// this to measure the records before the offsets are known. The name's length has one byte, which
// limits it to 255 units.
QByteArray boundSheet(quint32 offset, const QString& name)
{
    Bytes b;
    b.u32(offset).u8(0).u8(0).u8(static_cast<quint8>(name.size())).u8(0x01).utf16(name);
    QByteArray s;
    record(s, kBoundSheet, b.data);
    return s;
}

// Turns a range of table rows into one worksheet's records. The string index, string list and
// reference count belong to the caller and are shared by all sheets, so a text repeated on another
// sheet reuses its entry. The count of cut cells likewise adds up over successive write() calls.
class SheetWriter {
public:
    SheetWriter(const ExcelTable& table, QHash<QString, quint32>& index, std::vector<QString>& strings, quint32& refs)
        : m_table(table), m_index(index), m_strings(strings), m_refs(refs) {}

    QByteArray write(int firstRow, int rowCount, bool selected)
    {
        const int columns = m_table.columnCount();
        QByteArray s;
        Bytes bof;
        bof.u16(0x0600).u16(0x0010).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x00000006);
        record(s, kBof, bof.data);
        Bytes dims;
        // The row bound is one past the last row used: 10 data rows and the caption row give 11.
        dims.u32(0).u32(static_cast<quint32>(rowCount + 1)).u16(0).u16(static_cast<quint16>(columns)).u16(0);
        record(s, kDimensions, dims.data);
        // Captions fill row 0 of each sheet, which is why data row r goes to r + 1 below.
        for (int c = 0; c < columns; ++c)
            text(s, 0, c, m_table.caption(c));
        for (int r = 0; r < rowCount; ++r) {
            for (int c = 0; c < columns; ++c) {
                const QVariant v = m_table.value(firstRow + r, c);
                // Null values and empty texts get no record, so those cells are simply absent from
                // the sheet.
                if (v.isNull() || !v.isValid())
                    continue;
                if (isNumber(v)) {
                    Bytes n;
                    n.u16(static_cast<quint16>(r + 1)).u16(static_cast<quint16>(c)).u16(15).f64(v.toDouble());
                    record(s, kNumber, n.data);
                } else {
                    const QString t = v.toString();
                    if (!t.isEmpty())
                        text(s, r + 1, c, t);
                }
            }
        }
        Bytes window;
        window.u16(selected ? 0x06B6 : 0x00B6).u16(0).u16(0).u16(64).u16(0).u16(0).u16(0).u32(0);
        record(s, kWindow2, window.data);
        record(s, kEof, QByteArray());
        return s;
    }

    int cutCells() const { return m_cut; }

private:
    void text(QByteArray& s, int row, int column, const QString& full)
    {
        // The text is cut before the lookup, so long texts that differ only past the limit share
        // one entry. A new entry's index is the list's size before the push, which keeps map and
        // list in step.
        const QString t = CellText(full, &m_cut);
        auto it = m_index.find(t);
        if (it == m_index.end()) {
            it = m_index.insert(t, static_cast<quint32>(m_strings.size()));
            m_strings.push_back(t);
        }
        // Counts uses, not distinct texts: "A" in three cells adds three references but one
        // string.
        ++m_refs;
        Bytes label;
        label.u16(static_cast<quint16>(row)).u16(static_cast<quint16>(column)).u16(15).u32(*it);
        record(s, kLabelSst, label.data);
    }

    const ExcelTable& m_table;
    QHash<QString, quint32>& m_index;
    std::vector<QString>& m_strings;
    quint32& m_refs;
    int m_cut = 0;
};

void writeCompoundFile(const QString& path, const QByteArray& workbook)
{
    gsf_init();
    GError* error = nullptr;
    const QByteArray name = QFile::encodeName(path);
    GsfOutput* file = gsf_output_stdio_new(name.constData(), &error);
    if (!file) {
        // The message is copied into a QString before g_clear_error frees the error that owns it.
        const QString message = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        throw std::runtime_error(QStringLiteral("无法创建文件“%1”：%2").arg(path, message).toStdString());
    }
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    GsfOutput* stream = gsf_outfile_new_child(ole, "Workbook", FALSE);
    const bool written = gsf_output_write(stream, static_cast<size_t>(workbook.size()),
                                          reinterpret_cast<const guint8*>(workbook.constData()));
    // The child stream must be closed before its container, whose own close writes out the
    // compound file's structure.
    gsf_output_close(stream);
    g_object_unref(stream);
    const bool closed = gsf_output_close(GSF_OUTPUT(ole)); // closes the file beneath too
    g_object_unref(ole);
    // Our own reference keeps the file object alive after the container has closed it, so its
    // error can still be read; the unref must come after. The throw waits until everything is
    // released.
    const bool fileOk = gsf_output_error(file) == nullptr;
    g_object_unref(file);
    if (!written || !closed || !fileOk)
        throw std::runtime_error(QStringLiteral("无法写入文件“%1”。").arg(path).toStdString());
}

// Lays out the workbook stream: globals, sheet directory, shared strings, EOF, then the sheets.
// The sheets are generated first although they come last, because writing them fills the string
// table and gives the sizes the directory needs.
int writeXls(const QString& path, const ExcelTable& table)
{
    QHash<QString, quint32> index;
    std::vector<QString> strings;
    quint32 references = 0;
    SheetWriter writer(table, index, strings, references);
    std::vector<QByteArray> sheets;
    // One row of each sheet is taken by the captions.
    const int perSheet = kXlsMaxRows - 1;
    const int rows = table.rowCount();
    int done = 0;
    // The body runs at least once, so a table without rows still gives a sheet with its captions.
    do {
        const int count = std::min(perSheet, rows - done);
        sheets.push_back(writer.write(done, count, sheets.empty()));
        done += count;
    } while (done < rows);

    const QByteArray head = globalsHead();
    const QByteArray sst = sharedStrings(strings, references);
    QByteArray eof;
    record(eof, kEof, QByteArray());
    qsizetype boundSheets = 0;
    // A measuring pass with offset 0; the names must be the same as in the real pass below, or the
    // sizes would differ.
    for (size_t i = 0; i < sheets.size(); ++i)
        boundSheets += boundSheet(0, QStringLiteral("Sheet%1").arg(i + 1)).size();
    // Each offset counts from the start of the stream to the sheet's BOF. If everything before the
    // sheets takes 5000 bytes and Sheet1 takes 3000, the offsets are 5000 and 8000. The parts
    // summed here must match those appended below.
    quint32 offset = static_cast<quint32>(head.size() + boundSheets + sst.size() + eof.size());
    QByteArray workbook = head;
    for (size_t i = 0; i < sheets.size(); ++i) {
        workbook += boundSheet(offset, QStringLiteral("Sheet%1").arg(i + 1));
        offset += static_cast<quint32>(sheets[i].size());
    }
    workbook += sst;
    workbook += eof;
    for (const QByteArray& sheet : sheets)
        workbook += sheet;
    writeCompoundFile(path, workbook);
    return writer.cutCells();
}

} // namespace

QString SplitSheetsNote(const QString& fileName, int rows)
{
    const bool xls = fileName.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive);
    const int perSheet = (xls ? kXlsMaxRows : kXlsxMaxRows) - 1;
    // Any other extension, such as .csv, has no sheets to split and gets an empty note.
    if (!xls && !fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return {};
    if (rows <= perSheet)
        return {};
    // Rounds up: with 10 rows per sheet, 21 rows give (21 + 9) / 10 = 3 sheets.
    const int sheets = (rows + perSheet - 1) / perSheet;
    return QStringLiteral("%1 行超过一个工作表能放的 %2 行：已分在 %3 个工作表（Sheet1 到 Sheet%3）中；再导入时只读第一个工作表。")
        .arg(rows)
        .arg(perSheet)
        .arg(sheets);
}

int WriteXls(const QString& path, const ExcelTable& table)
{
    int cut = 0;
    // The count leaves the callback through the captured variable; if writing or renaming fails,
    // the exception passes through and no count is returned.
    safefile::WriteWhole(path, [&](const QString& temporary) { cut = writeXls(temporary, table); });
    return cut;
}

} // namespace excel
