#include "examinees/ExamineeImport.h"

#include <cmath>

namespace examineeimport {

namespace {

bool wholeNumber(double x)
{
    return std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.2e18;
}

int significantDigits(const workbook::Cell& cell)
{
    if (!wholeNumber(cell.number))
        return 0;
    QString digits = QString::number(static_cast<qint64>(std::fabs(cell.number)));
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    return static_cast<int>(digits.size());
}

} // namespace

QString CellText(const workbook::Cell& cell)
{
    switch (cell.kind) {
    case workbook::Cell::Empty:
        return QStringLiteral("0");
    case workbook::Cell::Text:
        return cell.text;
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
    return cell.kind == workbook::Cell::Number && significantDigits(cell) > 15;
}

Rows FromSheet(const workbook::Sheet& sheet)
{
    Rows result;
    for (int r = 1; r <= sheet.lastRow(); ++r) {
        const workbook::Cell& a = sheet.cell(r, 0);
        QString test = a.kind == workbook::Cell::Empty ? QString() : CellText(a);
        test.remove(u' ');
        if (test.isEmpty())
            continue;
        Row row;
        row.number = CellText(a); // with its spaces
        row.name = CellText(sheet.cell(r, 1));
        row.password = CellText(sheet.cell(r, 2));
        row.idCard = CellText(sheet.cell(r, 3));
        for (int c = 0; c < 4; ++c)
            result.longNumbers += BeyondExactDigits(sheet.cell(r, c)) ? 1 : 0;
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace examineeimport
