#pragma once
#include "util/ExcelTable.h"

#include <QString>

// A table written to a file whose extension chooses the format: .xlsx, .xls or .csv.
namespace tablefile {

// Whether a spreadsheet program opening a CSV would take the text for a formula (it begins with
// =, +, -, @, a tab or a CR), or it begins with apostrophes before one of those: such fields are
// written after one more apostrophe, which the import drops again, so every text reads back.
bool LooksLikeFormula(const QString& text);

// Whether the extension (any letter case) is one of the three.
bool Supported(const QString& fileName);

// CSV as spreadsheet programs open it without asking: UTF-8 with a byte-order mark, CR LF,
// fields quoted when they hold a comma, a quote or a line break (quotes doubled). Numbers in
// the shortest text that reads back the same; a text that looks like a formula made inert
// (see LooksLikeFormula). Throws std::runtime_error naming the file.
void WriteCsv(const QString& fileName, const ExcelTable& table);

// By extension; returns the number of cells cut to a workbook cell's limit (never for CSV).
// Throws std::runtime_error for another extension or a file that cannot be written.
int Write(const QString& fileName, const ExcelTable& table);

} // namespace tablefile
