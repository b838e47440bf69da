#pragma once
#include "examinees/Workbook.h"

#include <QStringList>
#include <vector>

// The examinees of a class-list sheet: header row skipped, columns A-D are number, name,
// password and identity-card number, a row without a number skipped. An identity-card number
// stored as a number of more than 15 digits is left empty (its last digits are lost); a row
// whose number did so is left out and named. A row
// with a cell whose value cannot be read (a formula's error) is left out and named.
namespace examineeimport {

struct Row {
    QString number;
    QString name;
    QString password;
    QString idCard;
};

struct Rows {
    std::vector<Row> rows;
    int longNumbers = 0;         // rows with a numeric cell of more digits than a workbook keeps
    QStringList firstLongNumbers; // the examinee numbers of the first five of them
    int withoutNumber = 0;        // rows below the header with something in them but no 考生号
    int lostNumbers = 0;          // rows left out: their 考生号 lost digits in the workbook
    QStringList firstLostNumbers; // the first five, as "A7（110101199003071000）"
    int unreadableRows = 0;       // rows left out for a cell whose value cannot be read
    QStringList firstUnreadable;  // the first five such cells, as "B7（#DIV/0!）"
};

// What a column stores of a cell: its text; a whole number without exponent or ".0"; a
// fraction with up to 15 significant digits; "TRUE"/"FALSE"; 0 for an empty cell.
QString CellText(const workbook::Cell& cell);
// Whether the number is whole with more than 15 digits (its last ones are not the typed ones),
// or a CSV field written from such a number.
bool BeyondExactDigits(const workbook::Cell& cell);

Rows FromSheet(const workbook::Sheet& sheet);

} // namespace examineeimport
