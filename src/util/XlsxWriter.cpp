/*
 * Writes a table as an .xlsx workbook through libxlsxwriter, and holds the number test and the
 * cell text limit that the other table writers use too. Rows are streamed in ascending order to a
 * temporary file, with a further sheet started whenever one is full. Library error codes become
 * exceptions, which make WriteWhole discard the temporary file.
 */
#include "util/ExcelTable.h"

#include "util/SafeFile.h"

#include <QFile>
#include <QMetaType>
#include <stdexcept>
#include <xlsxwriter.h>

namespace excel {

// Goes by the stored type, not the content: a string of digits or a boolean is not a number and is
// written as text.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

// Adds one to *cut for each text shortened, so callers can total it over many cells; cut must
// point to a counter whenever the text may be too long.
QString CellText(const QString& text, int* cut)
{
    if (text.size() <= kMaxCellText)
        return text;
    ++*cut;
    qsizetype length = kMaxCellText;
    // If the last unit kept is the first half of a surrogate pair, it is dropped too, so the
    // result is one unit shorter rather than ending in half a character.
    if (text[length - 1].isHighSurrogate())
        --length;
    return text.left(length);
}

namespace {

void check(lxw_error error, const QString& path)
{
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(QStringLiteral("无法写入文件“%1”：%2").arg(path, QString::fromUtf8(lxw_strerror(error))).toStdString());
}

int writeXlsx(const QString& path, const ExcelTable& table)
{
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out as they are written
    lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
    if (!workbook)
        throw std::runtime_error(QStringLiteral("无法创建文件“%1”。").arg(path).toStdString());
    int cut = 0;
    try {
        const int rows = table.rowCount();
        const int columns = table.columnCount();
        const int perSheet = kXlsxMaxRows - 1;
        int written = 0;
        int sheetNumber = 0;
        // Runs once even for an empty table, which then has a sheet with captions only.
        do {
            lxw_worksheet* sheet = workbook_add_worksheet(workbook, QStringLiteral("Sheet%1").arg(++sheetNumber).toUtf8().constData());
            if (!sheet)
                throw std::runtime_error(QStringLiteral("无法写入文件“%1”：不能添加工作表").arg(path).toStdString());
            for (int c = 0; c < columns; ++c)
                check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), CellText(table.caption(c), &cut).toUtf8().constData(), nullptr),
                      path);
            const int end = std::min(rows, written + perSheet);
            for (int r = written; r < end; ++r) {
                // Row numbers restart on each sheet: its first record goes to row 1, below the
                // captions. In constant-memory mode the rows must be written in rising order.
                const lxw_row_t row = static_cast<lxw_row_t>(r - written + 1);
                for (int c = 0; c < columns; ++c) {
                    const QVariant v = table.value(r, c);
                    if (v.isNull() || !v.isValid())
                        continue;
                    if (isNumber(v))
                        check(worksheet_write_number(sheet, row, static_cast<lxw_col_t>(c), v.toDouble(), nullptr), path);
                    else
                        check(worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), CellText(v.toString(), &cut).toUtf8().constData(), nullptr),
                              path);
                }
            }
            written = end;
        } while (written < rows);
    } catch (...) {
        workbook_close(workbook); // frees it; the half-written file goes with the error
        throw;
    }
    // Closing is what completes the file, so its error counts as well. It stands outside the try
    // block because the handler closes the workbook too, and a second close would use freed
    // memory.
    check(workbook_close(workbook), path);
    return cut;
}

} // namespace

int WriteXlsx(const QString& path, const ExcelTable& table)
{
    int cut = 0;
    safefile::WriteWhole(path, [&](const QString& temporary) { cut = writeXlsx(temporary, table); });
    return cut;
}

} // namespace excel
