#pragma once
// The results of the formula cells of a workbook's first sheet, as its writer last computed
// them: FreeXL leaves formula cells empty, though every FORMULA record carries its cached
// result (and a STRING record after it for a text result).
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace xlsread {

struct FormulaValue {
    enum Kind { Number, Text, Boolean, Unreadable };
    Kind kind = Unreadable;
    double number = 0;
    std::string text; // UTF-8; for Unreadable, why (an error value such as "#DIV/0!")
};

using FormulaValues = std::map<std::pair<unsigned, unsigned>, FormulaValue>; // (row, column)

// The formula cells of the first sheet in a Workbook (BIFF8) or Book (BIFF5) stream's bytes
// (ReadWorkbookStream in BiffSheet.h). Columns at or beyond maxColumn are left out.
void ParseFormulaValues(const std::string& stream, unsigned maxColumn, FormulaValues& out);

} // namespace xlsread
