/*
 * Converts stored setting text to a boolean or to a unit from 1 to 3, without state and without
 * throwing.
 */
#include "util/SettingText.h"

std::optional<bool> BooleanFromText(const QString& text)
{
    bool isNumber = false;
    // The number is tried first: "0.0" gives false, "-2" true.
    const double number = text.trimmed().toDouble(&isNumber);
    if (isNumber)
        return number != 0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

int UnitFromText(const std::optional<QString>& stored)
{
    if (!stored)
        return kUnitWhenMissing;
    bool ok = false;
    const int unit = stored->trimmed().toInt(&ok);
    // "2" stays 2, while "7" and "abc" both become 3.
    return ok ? UnitFromNumber(unit) : 3;
}

int UnitFromNumber(int stored)
{
    return stored == 1 || stored == 2 ? stored : 3;
}
