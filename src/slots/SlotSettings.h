#pragma once
#include "exam/SlotSettingTable.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TDataModule1;

// The thirteen settings every exam slot carries for the exam server and the typing clients.
namespace slotsettings {

inline const QString kErrorHighlight = QStringLiteral("错误高亮"); // True: wrong characters not highlighted
inline const QString kViewResults = QStringLiteral("查看成绩");    // True: results cannot be viewed
inline const QString kDictation = QStringLiteral("不显示文本");
inline const QString kTimeLimit = QStringLiteral("测试限制时长");
inline const QString kAttempts = QStringLiteral("考试次数");
inline const QString kLockWindow = QStringLiteral("考试时界面锁定");
inline const QString kNoHotKeys = QStringLiteral("考试时禁用热键");
inline const QString kLoadTextAtStart = QStringLiteral("开始考试加载文本");
inline const QString kUploadTyped = QStringLiteral("上传考生测试文本");
inline const QString kAutoEnd = QStringLiteral("打完字数自动结束");
inline const QString kFormula = QStringLiteral("分数公式");
inline const QString kMinimumCorrect = QStringLiteral("最少字数");
inline const QString kUnit = QStringLiteral("度量单位");

// The editor's counters go up to this.
inline constexpr int kMaxCount = exam::kMaxCount;

// "度量单位": 1 full width, 2 half width, 3 as in the text; 0 here means none chosen.
enum Unit { NoUnit = 0, FullWidth = 1, HalfWidth = 2, AsInText = 3 };

} // namespace slotsettings

// One slot's settings with the defaults of a slot whose rows are missing.
struct SlotSettings {
    bool errorHighlight = exam::SlotSettingDefault(u"错误高亮");
    bool viewResults = exam::SlotSettingDefault(u"查看成绩");
    bool dictation = exam::SlotSettingDefault(u"不显示文本");
    int timeLimit = exam::SlotSettingDefault(u"测试限制时长");
    int attempts = exam::SlotSettingDefault(u"考试次数");
    bool lockWindow = exam::SlotSettingDefault(u"考试时界面锁定");
    bool noHotKeys = exam::SlotSettingDefault(u"考试时禁用热键");
    bool loadTextAtStart = exam::SlotSettingDefault(u"开始考试加载文本");
    bool uploadTyped = exam::SlotSettingDefault(u"上传考生测试文本");
    bool autoEnd = exam::SlotSettingDefault(u"打完字数自动结束");
    int formula = exam::SlotSettingDefault(u"分数公式"); // index of "标准公式1" … "标准公式5"
    int minimumCorrect = exam::SlotSettingDefault(u"最少字数");
    int unit = exam::SlotSettingDefault(u"度量单位");

    bool operator==(const SlotSettings&) const = default;

    // Through the data module's readers over its settings dataset, in the editor's reading
    // order; a value that does not convert throws ConvertError. A stored unit other than 1-3
    // leaves the default.
    static SlotSettings Read(TDataModule1& dm);

    // Name and text of each row, in the order the editor writes them ("True"/"False",
    // decimal); the unit is left out when none is chosen.
    std::vector<std::pair<QString, QString>> Rows() const;

    // Sets one setting from its name and text, with the ranges the editor's controls allow
    // (booleans True/False or 1/0, any letter case; counts 0-999999; "分数公式" 0-4 for
    // 标准公式1-5; "度量单位" 1-3). Returns why it was refused (naming it); nothing when set.
    std::optional<QString> Set(const QString& name, const QString& text);
    static QStringList Names();

    // Dictation ticks "查看成绩" (results not viewable); without it nothing is uploaded.
    void ApplyDictationRule();
    // Whether the two boxes the rule governs can be changed by hand.
    bool ViewResultsEditable() const { return !dictation; }
    bool UploadEditable() const { return dictation; }
};
