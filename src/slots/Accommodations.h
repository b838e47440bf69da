#pragma once
#include <QString>
#include <optional>

class Database;

// An examinee's accommodations in a slot (场次档案): extra minutes or a time factor, and the
// typing page's large text or high contrast preset. The slot editor's roster and ravlin-admin
// roster set read and write them here.
namespace accommodations {

inline constexpr int kMaxExtraMinutes = 600;
inline constexpr double kMinFactor = 1.0;
inline constexpr double kMaxFactor = 4.0;

struct Accommodation {
    int extraMinutes = 0;
    double timeFactor = 1.0;
    bool largeText = false;
    bool highContrast = false;
    bool operator==(const Accommodation&) const = default;
};

// Why the values cannot be stored (outside the bounds), or nothing.
std::optional<QString> Refusal(const Accommodation& a);
// "加时 10 分钟；时间×1.25；大字；高对比度", the parts there are; "无" without any.
QString Describe(const Accommodation& a);

// The examinee's row of the slot's roster; empty when the number is not on it.
std::optional<Accommodation> Read(const Database& db, int slotId, const QString& number);
// Stores it (checked: throws std::invalid_argument with the refusal); false when the number is
// not on the slot's roster.
bool Write(Database& db, int slotId, const QString& number, const Accommodation& a);

} // namespace accommodations
