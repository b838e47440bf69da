#include "examinees/ExamineeImport.h"

#include <algorithm>
#include <cmath>

namespace examineeimport {

namespace {

bool wholeNumber(double x)
{
    return std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.2e18;
}

// A workbook keeps 15 significant digits of a number: of a whole number with more digits than
// that, the last ones are the program's rounding, whether they read as zeros or not.
constexpr double kExactWholeBelow = 1e15;

} // namespace

QString CellText(const workbook::Cell& cell)
{
    switch (cell.kind) {
    case workbook::Cell::Empty:
        return QStringLiteral("0");
    case workbook::Cell::Text:
        return cell.text;
    case workbook::Cell::Unreadable:
        return QString();
    case workbook::Cell::Boolean:
        return cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case workbook::Cell::Number:
        if (wholeNumber(cell.number))
            return QString::number(static_cast<qint64>(cell.number));
        return QString::number(cell.number, 'g', 15);
    }
    return QString();
}

bool BeyondExactDigits(const workbook::Cell& cell)
{
    return cell.rounded ||
           (cell.kind == workbook::Cell::Number && std::isfinite(cell.number) && std::fabs(cell.number) >= kExactWholeBelow);
}

Rows FromSheet(const workbook::Sheet& sheet)
{
    Rows result;
    for (int r = 1; r <= sheet.lastRow(); ++r) {
        const workbook::Cell& a = sheet.cell(r, 0);
        QString test = a.kind == workbook::Cell::Empty ? QString() : CellText(a);
        test.remove(u' ');
        if (test.isEmpty() && a.kind != workbook::Cell::Unreadable) {
            const auto& cells = sheet.rows[static_cast<size_t>(r)];
            const bool something = std::any_of(cells.begin(), cells.end(), [](const workbook::Cell& c) {
                return c.kind != workbook::Cell::Empty && !(c.kind == workbook::Cell::Text && c.text.trimmed().isEmpty());
            });
            result.withoutNumber += something ? 1 : 0; // a blank row is nothing left out
            continue;
        }
        const auto unreadable = std::find_if(sheet.rows[static_cast<size_t>(r)].begin(), sheet.rows[static_cast<size_t>(r)].end(),
                                             [](const workbook::Cell& c) { return c.kind == workbook::Cell::Unreadable; });
        if (unreadable != sheet.rows[static_cast<size_t>(r)].end()) {
            const auto column = static_cast<char>('A' + (unreadable - sheet.rows[static_cast<size_t>(r)].begin()));
            if (++result.unreadableRows <= 5)
                result.firstUnreadable << QStringLiteral("%1%2（%3）").arg(QChar::fromLatin1(column)).arg(r + 1).arg(unreadable->text);
            continue;
        }
        if (BeyondExactDigits(a)) { // a number altered by the workbook is no examinee's number
            if (++result.lostNumbers <= 5)
                result.firstLostNumbers << QStringLiteral("A%1（%2）").arg(r + 1).arg(CellText(a));
            continue;
        }
        Row row;
        row.number = CellText(a); // with its spaces
        row.name = CellText(sheet.cell(r, 1));
        row.password = CellText(sheet.cell(r, 2));
        // An identity-card number the sheet keeps as a number has lost its last digits: none is
        // stored rather than a wrong one.
        const bool idLost = BeyondExactDigits(sheet.cell(r, 3));
        row.idCard = idLost ? QString() : CellText(sheet.cell(r, 3));
        bool lost = idLost;
        for (int c = 1; c < 3; ++c)
            lost = lost || BeyondExactDigits(sheet.cell(r, c));
        if (lost && ++result.longNumbers <= 5)
            result.firstLongNumbers << row.number;
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace examineeimport
