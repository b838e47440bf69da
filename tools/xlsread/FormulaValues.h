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

// Reads the records of the first sheet in the file's Workbook (BIFF8) or Book (BIFF5) stream.
// Columns at or beyond maxColumn are left out. False when the stream cannot be read.
bool ReadFormulaValues(const char* path, unsigned maxColumn, FormulaValues& out);

// The same from the stream's bytes (what the reading above hands over).
void ParseFormulaValues(const std::string& stream, unsigned maxColumn, FormulaValues& out);

} // namespace xlsread
