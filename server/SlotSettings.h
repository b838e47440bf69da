#pragma once
#include <QString>
#include <map>
#include <nlohmann/json.hpp>

struct sqlite3;

namespace examserver {

// The thirteen settings of a slot as the clients get them, with their defaults where a row
// is missing or does not convert.
class SlotSettings {
public:
    static SlotSettings Read(sqlite3* db, int slotId);

    bool Boolean(const QString& name) const;
    int Integer(const QString& name) const;
    // "度量单位" by the one rule of UnitFromText.
    int Unit() const;
    nlohmann::json ToJson() const;

private:
    std::map<QString, QString> m_values;
};

} // namespace examserver
