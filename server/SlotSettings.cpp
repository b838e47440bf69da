/*
 * Loads a slot's settings as text and converts them when they are asked for. Read fills the map
 * once; Boolean and Integer fall back on the kSettings table when a name has no row or its text
 * does not convert. ToJson walks that table rather than the map, so rows with other names do not
 * reach its output.
 */
#include "SlotSettings.h"

#include "data/Statement.h"
#include "util/IniFile.h"
#include "util/SettingText.h"

namespace examserver {
namespace {

struct Definition {
    const char16_t* name;
    bool isBoolean;
    // Kept as text, whatever the setting's type, and converted by the getter that needs it.
    const char16_t* fallback;
};

constexpr Definition kSettings[] = {
    {u"错误高亮", true, u"False"},        {u"查看成绩", true, u"False"},         {u"不显示文本", true, u"False"},
    {u"测试限制时长", false, u"5"},       {u"考试次数", false, u"3"},            {u"考试时界面锁定", true, u"True"},
    {u"考试时禁用热键", true, u"True"},   {u"开始考试加载文本", true, u"False"}, {u"上传考生测试文本", true, u"False"},
    {u"打完字数自动结束", true, u"False"}, {u"分数公式", false, u"0"},          {u"最少字数", false, u"100"},
    {u"度量单位", false, u"1"},
};

const Definition* find(const QString& name)
{
    for (const Definition& d : kSettings)
        if (name == QString::fromUtf16(d.name))
            return &d;
    return nullptr;
}

} // namespace

SlotSettings SlotSettings::Read(sqlite3* db, int slotId)
{
    SlotSettings s;
    Statement st(db, QStringLiteral("select Name, Value from 系统设置 where _ccid=? order by _id"));
    st.bindAll({slotId});
    while (st.step()) {
        const QString name = st.column(0).toString();
        if (!s.m_values.count(name)) // the first row of a name counts, as the console reads them
            s.m_values[name] = st.column(1).toString();
    }
    return s;
}

bool SlotSettings::Boolean(const QString& name) const
{
    const Definition* d = find(name);
    const bool fallback = d && BooleanFromText(QString::fromUtf16(d->fallback)).value_or(false);
    const auto it = m_values.find(name);
    // The fallback applies twice, to a missing row and to text that does not convert. A name
    // outside kSettings falls back to false.
    return it == m_values.end() ? fallback : BooleanFromText(it->second).value_or(fallback);
}

int SlotSettings::Integer(const QString& name) const
{
    const Definition* d = find(name);
    const int fallback = d ? QString::fromUtf16(d->fallback).toInt() : 0;
    const auto it = m_values.find(name);
    // For 考试次数 a missing row gives 3, and so does a stored text that parseInteger rejects. A name
    // outside kSettings falls back to 0.
    return it == m_values.end() ? fallback : IniFile::parseInteger(it->second).value_or(fallback);
}

int SlotSettings::Unit() const
{
    const auto it = m_values.find(QStringLiteral("度量单位"));
    // A missing row is passed on as nullopt, so UnitFromText decides the default here and the
    // table's fallback is not consulted.
    return UnitFromText(it == m_values.end() ? std::nullopt : std::optional<QString>(it->second));
}

nlohmann::json SlotSettings::ToJson() const
{
    nlohmann::json out = nlohmann::json::object();
    for (const Definition& d : kSettings) {
        const QString name = QString::fromUtf16(d.name);
        if (d.isBoolean)
            out[name.toStdString()] = Boolean(name);
        else if (name == QStringLiteral("度量单位"))
            out[name.toStdString()] = Unit();
        else
            out[name.toStdString()] = Integer(name);
    }
    return out;
}

} // namespace examserver
