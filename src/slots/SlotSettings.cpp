#include "slots/SlotSettings.h"

#include "data/DataModule.h"

using namespace slotsettings;

SlotSettings SlotSettings::Read(TDataModule1& dm)
{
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
    const int unit = dm.ReadInteger(kUnit, d.unit);
    if (unit >= FullWidth && unit <= AsInText)
        s.unit = unit;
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
    if (unit >= FullWidth && unit <= AsInText)
        rows.emplace_back(kUnit, i(unit));
    return rows;
}

void SlotSettings::ApplyDictationRule()
{
    if (dictation)
        viewResults = true;
    else
        uploadTyped = false;
}
