/*
 * Converts a slot's settings between typed fields and the name and text pairs they are stored as.
 * Read fills the fields through the data module, whose settings dataset must already be open for
 * the wanted slot. Rows gives the pairs that SlotEditor::SaveSlot writes back, and Set changes a
 * single field from text after checking it against the shared setting table. Set does not apply
 * the dictation rule; that takes a separate call.
 */
#include "slots/SlotSettings.h"

#include "data/DataModule.h"
#include "util/SettingText.h"

using namespace slotsettings;

SlotSettings SlotSettings::Read(TDataModule1& dm)
{
    // An untouched object supplies the fallback passed to each reader, so the defaults stay
    // defined in one place.
    const SlotSettings d;
    SlotSettings s;
    s.errorHighlight = dm.ReadBoolean(kErrorHighlight, d.errorHighlight);
    s.viewResults = dm.ReadBoolean(kViewResults, d.viewResults);
    s.dictation = dm.ReadBoolean(kDictation, d.dictation);
    s.lockWindow = dm.ReadBoolean(kLockWindow, d.lockWindow);
    s.noHotKeys = dm.ReadBoolean(kNoHotKeys, d.noHotKeys);
    s.loadTextAtStart = dm.ReadBoolean(kLoadTextAtStart, d.loadTextAtStart);
    s.uploadTyped = dm.ReadBoolean(kUploadTyped, d.uploadTyped);
    s.autoEnd = dm.ReadBoolean(kAutoEnd, d.autoEnd);
    s.formula = dm.ReadInteger(kFormula, d.formula);
    s.minimumCorrect = dm.ReadInteger(kMinimumCorrect, d.minimumCorrect);
    s.timeLimit = dm.ReadInteger(kTimeLimit, d.timeLimit);
    s.attempts = dm.ReadInteger(kAttempts, d.attempts);
    // A value that is no number raises here, as every setting does; the rest as all readers.
    const int unit = dm.ReadInteger(kUnit, d.unit);
    s.unit = UnitFromNumber(unit);
    return s;
}

std::vector<std::pair<QString, QString>> SlotSettings::Rows() const
{
    auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    auto i = [](int v) { return QString::number(v); };
    std::vector<std::pair<QString, QString>> rows{
        {kErrorHighlight, b(errorHighlight)}, {kViewResults, b(viewResults)}, {kDictation, b(dictation)},
        {kTimeLimit, i(timeLimit)},           {kAttempts, i(attempts)},       {kLockWindow, b(lockWindow)},
        {kNoHotKeys, b(noHotKeys)},           {kLoadTextAtStart, b(loadTextAtStart)},
        {kUploadTyped, b(uploadTyped)},       {kAutoEnd, b(autoEnd)},         {kFormula, i(formula)},
        {kMinimumCorrect, i(minimumCorrect)},
    };
    // A unit of 0 gives twelve rows; a unit of 2 adds a thirteenth with the text "2".
    if (unit >= FullWidth && unit <= AsInText)
        rows.emplace_back(kUnit, i(unit));
    return rows;
}

void SlotSettings::ApplyDictationRule()
{
    exam::ApplyDictationRule(dictation, viewResults, uploadTyped);
}

QStringList SlotSettings::Names()
{
    // Taken from the rows of a default object, so names and order follow Rows, and the unit is
    // listed only if its default lies in 1 to 3.
    QStringList names;
    for (const auto& row : SlotSettings().Rows())
        names << row.first;
    return names;
}

std::optional<QString> SlotSettings::Set(const QString& name, const QString& text)
{
    // The table decides which names exist and gives the range for numbers; an unknown name is
    // refused with the list of usable ones.
    const exam::SlotSettingDefinition* d = exam::FindSlotSetting(name);
    if (!d)
        return QStringLiteral("没有名为“%1”的场次设置（可用：%2）").arg(name, Names().join(QStringLiteral("、")));
    bool* flag = nullptr;
    int* number = nullptr;
    const int low = d->low, high = d->high;
    // Exactly one of flag and number gets set. The last branch takes whatever name is left, so a
    // setting added to the table needs its own branch here, or its value would land in unit.
    if (name == kErrorHighlight) flag = &errorHighlight;
    else if (name == kViewResults) flag = &viewResults;
    else if (name == kDictation) flag = &dictation;
    else if (name == kLockWindow) flag = &lockWindow;
    else if (name == kNoHotKeys) flag = &noHotKeys;
    else if (name == kLoadTextAtStart) flag = &loadTextAtStart;
    else if (name == kUploadTyped) flag = &uploadTyped;
    else if (name == kAutoEnd) flag = &autoEnd;
    else if (name == kTimeLimit) number = &timeLimit;
    else if (name == kAttempts) number = &attempts;
    else if (name == kMinimumCorrect) number = &minimumCorrect;
    else if (name == kFormula) number = &formula;
    else number = &unit;

    // Surrounding blanks are ignored in the comparison, but a refusal quotes the text as it was
    // given.
    const QString value = text.trimmed();
    if (flag) {
        if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1"))
            *flag = true;
        else if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || value == QLatin1String("0"))
            *flag = false;
        else
            return QStringLiteral("场次设置“%1”的值“%2”不对：应为 True 或 False").arg(name, text);
        return std::nullopt;
    }
    bool ok = false;
    // Text that is empty, not a whole number or too large for an int clears ok. The field is
    // assigned only after the range check, so a refusal keeps the old value: "4" for 度量单位 converts
    // but exceeds the upper bound of 3.
    const int v = value.toInt(&ok);
    if (!ok || v < low || v > high)
        return QStringLiteral("场次设置“%1”的值“%2”不对：应为 %3 到 %4 的整数").arg(name, text).arg(low).arg(high);
    *number = v;
    return std::nullopt;
}
