#pragma once
#include <QString>

class QTableView;

// Asks for a name ("*.xls(excel 97-2003)|*.xls|*.xlsx(excel 2007)|*.xlsx", first entry
// preselected) and writes every row of the grid, its visible columns in view order headed by
// their captions, values in their own types. Texts longer than a cell holds are cut, and the
// number of cut cells is said once; otherwise silent on success. A failure is shown.
void ExportGridToExcel(QTableView* view);

namespace ui {
inline const QString kExcelFilter = QStringLiteral("*.xls(excel 97-2003)|*.xls|*.xlsx(excel 2007)|*.xlsx");
// The name with its extension replaced (or appended) by the chosen entry's.
QString ExcelFileName(const QString& chosen, int filterIndex);
// Writes the grid to a file by its extension, without asking (throws on failure); returns the
// number of cells cut to the format's limit.
int WriteGridToExcel(QTableView* view, const QString& fileName);
// What the administrator is told after an export that cut cells.
QString CutCellsMessage(int cut);
// "已导出到“…”。": an export tells when it is done, and where.
QString ExportedMessage(const QString& fileName);
} // namespace ui
