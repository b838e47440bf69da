/*
 * Loads one slot's rows of 系统设置 into a map of raw text and converts a value only when it is asked
 * for. Read queries once, so a later change in the table does not reach an existing object. ToJson
 * goes through the same getters.
 */
#include "SlotSettings.h"

#include "exam/SlotSettingTable.h"

#include "data/Statement.h"
#include "util/IniFile.h"
#include "util/SettingText.h"

namespace examserver {
namespace {

// A name without a definition falls back to 0, which Boolean takes as false.
int fallbackOf(const QString& name)
{
    const exam::SlotSettingDefinition* d = exam::FindSlotSetting(name);
    return d ? d->fallback : 0;
}

} // namespace

SlotSettings SlotSettings::Read(sqlite3* db, int slotId)
{
    SlotSettings s;
    Statement st(db, QStringLiteral("select Name, Value from 系统设置 where _ccid=? order by _id"));
    st.bindAll({slotId});
    while (st.step()) {
        const QString name = st.column(0).toString();
        // This relies on the order by _id: of rows 5 and 9 with one name, row 5 wins.
        if (!s.m_values.count(name)) // the first row of a name counts, as the console reads them
            s.m_values[name] = st.column(1).toString();
    }
    return s;
}

bool SlotSettings::Boolean(const QString& name) const
{
    const bool fallback = fallbackOf(name) != 0;
    const auto it = m_values.find(name);
    return it == m_values.end() ? fallback : BooleanFromText(it->second).value_or(fallback);
}

int SlotSettings::Integer(const QString& name) const
{
    const int fallback = fallbackOf(name);
    const auto it = m_values.find(name);
    return it == m_values.end() ? fallback : IniFile::parseInteger(it->second).value_or(fallback);
}

int SlotSettings::Unit() const
{
    const auto it = m_values.find(QStringLiteral("度量单位"));
    // A missing row goes in as nullopt, so the default is UnitFromText's, not the definition's
    // fallback.
    return UnitFromText(it == m_values.end() ? std::nullopt : std::optional<QString>(it->second));
}

nlohmann::json SlotSettings::ToJson() const
{
    nlohmann::json out = nlohmann::json::object();
    // Walks the definitions, not the rows: a slot without rows still yields the full set, and
    // unknown names stay out.
    for (const exam::SlotSettingDefinition& d : exam::kSlotSettings) {
        const QString name = QString::fromUtf16(d.name);
        if (d.kind == exam::SettingKind::Boolean)
            out[name.toStdString()] = Boolean(name);
        else if (d.kind == exam::SettingKind::Unit)
            out[name.toStdString()] = Unit();
        else
            out[name.toStdString()] = Integer(name);
    }
    return out;
}

} // namespace examserver
