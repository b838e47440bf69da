/*
 * Reads the first worksheet of an .xls directly through FreeXL into a Sheet. The handle is opened
 * once and passed through the checks in order: open, password, sheet count, selection of sheet 0,
 * dimensions, and then the cells. A failure at any of these throws an Error, and the owning
 * pointer closes the handle on the way out.
 */
#include "examinees/Workbook.h"

#include <QFile>
#include <freexl.h>
#include <memory>

namespace workbook {

namespace {

struct Closer {
    // unique_ptr skips its deleter for a null pointer, so an open that yields no handle closes
    // nothing.
    void operator()(const void* handle) const { freexl_close(handle); }
};

Error unreadable(const QString& fileName, int code)
{
    return Error(QStringLiteral("无法读取工作簿“%1”：它不是 Excel 97-2003 (.xls) 文件，或已损坏（FreeXL 错误 %2）。")
                     .arg(fileName)
                     .arg(code));
}

} // namespace

Sheet ReadXls(const QString& fileName)
{
    if (!QFile::exists(fileName))
        throw Error(QStringLiteral("找不到文件“%1”。").arg(fileName));
    const void* raw = nullptr;
    const int opened = freexl_open(QFile::encodeName(fileName).constData(), &raw);
    std::unique_ptr<const void, Closer> handle(raw); // closed on failure too
    if (opened != FREEXL_OK)
        throw unreadable(fileName, opened);
    unsigned int info = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw Error(QStringLiteral("无法读取工作簿“%1”：它受密码保护，请先在 Excel 中取消密码。").arg(fileName));
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0)
        throw Error(QStringLiteral("工作簿“%1”中没有工作表。").arg(fileName));
    int rc = freexl_select_active_worksheet(raw, 0);
    unsigned int rows = 0;
    unsigned short columns = 0;
    // The assignment inside the condition leaves in rc the code of whichever call failed, and the
    // message reports it.
    if (rc != FREEXL_OK || (rc = freexl_worksheet_dimensions(raw, &rows, &columns)) != FREEXL_OK)
        throw unreadable(fileName, rc);
    if (rows > static_cast<unsigned>(kMaxRows))
        throw Error(QStringLiteral("工作簿“%1”的行数超过 %2，不能导入。").arg(fileName).arg(kMaxRows));
    Sheet sheet;
    sheet.rows.resize(rows);
    // A sheet 10 columns wide keeps 4 and one of 2 keeps 2; all its rows get that same width.
    const int kept = std::min<int>(columns, kColumns);
    for (unsigned int r = 0; r < rows; ++r) {
        auto& row = sheet.rows[r];
        row.resize(static_cast<size_t>(kept));
        for (int c = 0; c < kept; ++c) {
            FreeXL_CellValue value;
            if ((rc = freexl_get_cell_value(raw, r, static_cast<unsigned short>(c), &value)) != FREEXL_OK)
                throw unreadable(fileName, rc);
            Cell& cell = row[static_cast<size_t>(c)];
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.kind = Cell::Number;
                cell.number = value.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = Cell::Number;
                cell.number = value.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            // FreeXL delivers dates and times as formatted text, so they share text_value with the
            // strings.
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                cell.kind = Cell::Text;
                cell.text = QString::fromUtf8(value.value.text_value ? value.value.text_value : "");
                break;
            // Other types, such as a null cell, leave the cell at its default, Empty.
            default:
                break;
            }
        }
    }
    return sheet;
}

} // namespace workbook
