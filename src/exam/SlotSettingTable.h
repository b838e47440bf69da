#pragma once
#include <QString>
#include <span>
#include <string_view>

// The thirteen settings every exam slot carries: their names, kinds, defaults and ranges, once.
// The slot editor, ravlin-admin, the exam server and the typing page (settings.js, made from
// this table at build time) all read them from here.
namespace exam {

enum class SettingKind { Boolean, Count, Formula, Unit };

struct SlotSettingDefinition {
    const char16_t* name;
    SettingKind kind;
    int fallback; // the value of a slot without the row (booleans 0 or 1)
    int low;      // the range the editor's controls allow
    int high;
};

inline constexpr int kMaxCount = 999999;

// In the order the editor writes the rows.
inline constexpr SlotSettingDefinition kSlotSettings[] = {
    {u"错误高亮", SettingKind::Boolean, 0, 0, 1},         // True: wrong characters not highlighted
    {u"查看成绩", SettingKind::Boolean, 0, 0, 1},         // True: results cannot be viewed
    {u"不显示文本", SettingKind::Boolean, 0, 0, 1},       // dictation
    {u"测试限制时长", SettingKind::Count, 5, 0, kMaxCount},
    {u"考试次数", SettingKind::Count, 3, 0, kMaxCount},
    {u"考试时界面锁定", SettingKind::Boolean, 1, 0, 1},
    {u"考试时禁用热键", SettingKind::Boolean, 1, 0, 1},
    {u"开始考试加载文本", SettingKind::Boolean, 0, 0, 1},
    {u"上传考生测试文本", SettingKind::Boolean, 0, 0, 1},
    {u"打完字数自动结束", SettingKind::Boolean, 0, 0, 1},
    {u"分数公式", SettingKind::Formula, 0, 0, 4},          // 标准公式1 … 标准公式5
    {u"最少字数", SettingKind::Count, 100, 0, kMaxCount},
    {u"度量单位", SettingKind::Unit, 1, 1, 3},             // 1 full width, 2 half width, 3 as in the text
};

constexpr const SlotSettingDefinition* FindSlotSetting(std::u16string_view name)
{
    for (const SlotSettingDefinition& d : kSlotSettings)
        if (name == d.name)
            return &d;
    return nullptr;
}

// The default of a setting the table has (a name it lacks does not compile where constant).
constexpr int SlotSettingDefault(std::u16string_view name)
{
    const SlotSettingDefinition* d = FindSlotSetting(name);
    return d ? d->fallback : throw "no such slot setting";
}

const SlotSettingDefinition* FindSlotSetting(const QString& name);

// Dictation ("不显示文本") ticks "查看成绩" (results not viewable); without dictation nothing of
// the typed text is uploaded ("上传考生测试文本" cleared).
constexpr void ApplyDictationRule(bool dictation, bool& viewResults, bool& uploadTyped)
{
    if (dictation)
        viewResults = true;
    else
        uploadTyped = false;
}

// The page's defaults as a JavaScript module (settings.js): booleans true/false, the rest numbers.
QString PageSettingsModule();

} // namespace exam
