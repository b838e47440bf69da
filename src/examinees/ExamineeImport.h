#pragma once
#include "examinees/Workbook.h"

#include <QStringList>
#include <vector>

// The examinees of a class-list sheet: header row skipped, columns A-D are number, name,
// password and identity-card number, a row without a number skipped.
namespace examineeimport {

struct Row {
    QString number;
    QString name;
    QString password;
    QString idCard;
};

struct Rows {
    std::vector<Row> rows;
    int longNumbers = 0; // numeric cells with more digits than a workbook keeps exactly
};

// What a column stores of a cell: its text; a whole number without exponent or ".0"; a
// fraction with up to 15 significant digits; "TRUE"/"FALSE"; 0 for an empty cell.
QString CellText(const workbook::Cell& cell);
// Whether the number has more than 15 significant digits (its last ones are not the typed ones).
bool BeyondExactDigits(const workbook::Cell& cell);

Rows FromSheet(const workbook::Sheet& sheet);

} // namespace examineeimport
