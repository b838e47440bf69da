/*
 * Checks accommodations against their bounds, puts them into words and moves them between the
 * struct and a roster row. Read and Write find the row by slot id and examinee number. Write runs
 * Refusal before it touches the database, so a value out of bounds raises an exception and changes
 * nothing.
 */
#include "slots/Accommodations.h"

#include "data/Database.h"
#include "data/Statement.h"

#include <QStringList>
#include <stdexcept>

namespace accommodations {

std::optional<QString> Refusal(const Accommodation& a)
{
    if (a.extraMinutes < 0 || a.extraMinutes > kMaxExtraMinutes)
        return QStringLiteral("加时分钟须在 0 到 %1 之间：%2").arg(kMaxExtraMinutes).arg(a.extraMinutes);
    // Written as a negated range test so that NaN is refused too: comparisons with NaN are false,
    // so testing for below or above the bounds would let it through.
    if (!(a.timeFactor >= kMinFactor && a.timeFactor <= kMaxFactor))
        return QStringLiteral("时间倍数须在 %1 到 %2 之间：%3").arg(kMinFactor).arg(kMaxFactor).arg(a.timeFactor);
    return std::nullopt;
}

QString Describe(const Accommodation& a)
{
    QStringList parts;
    if (a.extraMinutes > 0)
        parts << QStringLiteral("加时 %1 分钟").arg(a.extraMinutes);
    if (a.timeFactor != 1.0)
        parts << QStringLiteral("时间×%1").arg(a.timeFactor);
    if (a.largeText)
        parts << QStringLiteral("大字");
    if (a.highContrast)
        parts << QStringLiteral("高对比度");
    return parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral("；"));
}

std::optional<Accommodation> Read(const Database& db, int slotId, const QString& number)
{
    // If a number is listed twice in the slot, the row with the lowest _id answers.
    Statement st = db.prepare(QStringLiteral("select 加时分钟, 时间倍数, 大字, 高对比度 from 场次档案 where _ccid=? and 考生号=? order by _id limit 1"));
    st.bindAll({slotId, number});
    if (!st.step())
        return std::nullopt;
    // A stored factor that reads as 0 or less becomes 1.0, which Describe leaves out.
    return Accommodation{st.column(0).toInt(), st.column(1).toDouble() > 0 ? st.column(1).toDouble() : 1.0, st.column(2).toInt() != 0,
                         st.column(3).toInt() != 0};
}

bool Write(Database& db, int slotId, const QString& number, const Accommodation& a)
{
    if (const auto refusal = Refusal(a))
        throw std::invalid_argument(refusal->toStdString());
    return db.exec(QStringLiteral("update 场次档案 set 加时分钟=?, 时间倍数=?, 大字=?, 高对比度=? where _ccid=? and 考生号=?"),
                   {a.extraMinutes, a.timeFactor, a.largeText ? 1 : 0, a.highContrast ? 1 : 0, slotId, number}) > 0;
}

} // namespace accommodations
