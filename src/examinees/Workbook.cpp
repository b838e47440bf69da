/*
 * Picks the reader by file suffix and gives bounds-checked access to the cells it returns.
 */
#include "examinees/Workbook.h"

#include <QFileInfo>

namespace workbook {

// Rows may differ in length, so a position outside the stored data yields one shared Empty cell
// instead of failing.
const Cell& Sheet::cell(int row, int column) const
{
    static const Cell empty;
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0)
        return empty;
    const auto& r = rows[static_cast<size_t>(row)];
    return column < static_cast<int>(r.size()) ? r[static_cast<size_t>(column)] : empty;
}

Sheet ReadFirstSheet(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xls"))
        return ReadXls(fileName);
    if (suffix == QLatin1String("xlsx"))
        return ReadXlsx(fileName);
    if (suffix == QLatin1String("csv"))
        return ReadCsv(fileName);
    throw Error(QStringLiteral("不能导入“%1”：只能导入 .xls、.xlsx 或 .csv 文件。").arg(fileName));
}

} // namespace workbook
