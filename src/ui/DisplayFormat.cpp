/*
 * Splits a format into a numeric pattern and a literal suffix, rounds to the pattern's number of
 * decimals, then strips the zeros that only '#' places asked for. Null and non-numeric values skip
 * the format.
 */
#include "ui/DisplayFormat.h"

#include <cmath>

namespace ui {

QString FormatDisplay(const QVariant& value, const QString& format)
{
    if (format.isEmpty() || value.isNull() || !value.isValid())
        return value.toString();
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return value.toString();
    // The numeric part is the leading run of 0, # and one '.'; the rest is shown as written.
    qsizetype end = 0;
    int optionalDecimals = 0, fixedDecimals = 0;
    bool afterPoint = false;
    while (end < format.size()) {
        const QChar c = format[end];
        if (c == u'0' || c == u'#') {
            if (afterPoint)
                (c == u'0' ? fixedDecimals : optionalDecimals)++;
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
        } else {
            break;
        }
        ++end;
    }
    const int decimals = fixedDecimals + optionalDecimals;
    const double scale = std::pow(10.0, decimals);
    // The tiny addend lifts products stored just below a half: 1.005 * 100 is 100.49999999999999,
    // which would otherwise show as 1 instead of 1.01.
    const double rounded = std::round(std::abs(number) * scale + 1e-9) / scale * (number < 0 ? -1 : 1);
    QString digits = QString::number(rounded, 'f', decimals);
    if (optionalDecimals > 0) {
        qsizetype keep = digits.size();
        const qsizetype point = digits.indexOf(u'.');
        // With "0.##", "87.50" is cut to "87.5", and "90.00" to "90." and then "90".
        while (keep > point + 1 + fixedDecimals && digits[keep - 1] == u'0')
            --keep;
        if (keep == point + 1)
            --keep; // no decimals left: drop the point too
        digits.truncate(keep);
    }
    // -0.4 with "0" rounds to a negative zero, printed as "-0".
    if (digits == QLatin1String("-0"))
        digits = QStringLiteral("0");
    return digits + format.mid(end);
}

} // namespace ui
