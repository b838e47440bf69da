/*
 * Builds the picture of the exam room from two sources: the roster with its stored results in the
 * database, and the live sessions. Sessions come either from the component's JSON list or from
 * single changes gathered in LiveSessions; both yield the same Sessions value, so BuildRoom need
 * not know which was used. BuildRoom joins it to the roster by roster id, decides each seat's
 * state, counts and sorts. The remaining functions turn seats, counts and refusals into short
 * texts and rank how urgent a seat is.
 */
#include "app/RoomView.h"

#include "data/Database.h"
#include "data/Statement.h"

#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <unordered_map>

namespace room {

QString StateWord(SeatState state)
{
    switch (state) {
    case SeatState::Absent: return QStringLiteral("未登录");
    case SeatState::LoggedIn: return QStringLiteral("已登录");
    case SeatState::Typing: return QStringLiteral("考试中");
    case SeatState::Submitted: return QStringLiteral("已交卷");
    case SeatState::LoggedOut: return QStringLiteral("已退出");
    case SeatState::Missing: return QStringLiteral("失联");
    }
    return {};
}

namespace {

// What the roster alone can tell: any other word, even 考试中, gives Absent, since only a live
// session shows that somebody is at work.
SeatState fromRosterState(const QString& state)
{
    if (state == QStringLiteral("已交卷"))
        return SeatState::Submitted;
    if (state == QStringLiteral("已退出"))
        return SeatState::LoggedOut;
    return SeatState::Absent;
}

} // namespace

// The inner select first folds all results of one roster row in the slot into one line, with
// departures summed and wrong passwords taken at their highest, so the join cannot double a seat.
// The left join keeps examinees without a result, and coalesce gives them zeros. For example, two
// results with 1 and 2 departures give one row with 3.
std::vector<RosterRow> ReadRoster(const Database& db, int slotId)
{
    std::vector<RosterRow> roster;
    Statement st = db.prepare(
        QStringLiteral("select r._id, r.考生号, r.姓名, r.计算机名, r.状态, coalesce(e.离开次数, 0), coalesce(e.密码错误次数, 0), "
                       "coalesce(e.标记, 0), r.加时分钟, r.时间倍数 from 场次档案 r "
                       "left join (select _ksid, sum(离开次数) as 离开次数, max(密码错误次数) as 密码错误次数, "
                       "max(标记 is not null or 日志核对 in ('不一致', '不全')) as 标记 from 联网考试 where _ccid=? "
                       "group by _ksid) e on e._ksid = r._ksid where r._ccid=? order by r._id"));
    st.bindAll({slotId, slotId});
    // A time factor that is null, zero or negative is read as 1.0.
    while (st.step())
        roster.push_back({st.column(0).toInt(), st.column(1).toString(), st.column(2).toString(), st.column(3).toString(),
                          st.column(4).toString(), st.column(5).toInt(), st.column(6).toInt(), st.column(7).toInt() != 0,
                          st.column(8).toInt(), st.column(9).toDouble() > 0 ? st.column(9).toDouble() : 1.0});
    return roster;
}

Sessions SessionsFromJson(const QByteArray& sessionsJson, int liveSlot)
{
    Sessions out;
    // Qt's reader: it gives the texts as QStrings at once, and costs half of a general one here.
    const QJsonDocument document = QJsonDocument::fromJson(sessionsJson);
    const QJsonValue list = document.object().value(QLatin1String("sessions"));
    // Age of the login kept so far per roster row: sessions of 40 and 12 seconds for one row leave
    // the latter, whatever their order in the list.
    std::unordered_map<int, long long> loggedInAgo;
    if (list.isArray()) {
        for (const QJsonValue& value : list.toArray()) {
            const QJsonObject s = value.toObject();
            // The default of -2 keeps a session without a slot id from matching a liveSlot of -1.
            if (s.value(QLatin1String("mode")).toString() != QLatin1String("exam") || s.value(QLatin1String("slotId")).toInt(-2) != liveSlot)
                continue;
            SessionView v;
            v.number = s.value(QLatin1String("examineeNumber")).toString();
            v.online = s.value(QLatin1String("online")).toBool(false);
            v.submitted = s.value(QLatin1String("submitted")).toBool(false);
            v.state = s.value(QLatin1String("state")).toString();
            v.computer = s.value(QLatin1String("computerName")).toString();
            // -1 marks a count the session did not give, so that it is not taken for zero.
            v.typed = s.value(QLatin1String("typedCount")).toInt(-1);
            v.leftWindow = s.value(QLatin1String("leftWindow")).toInt(0);
            v.paused = s.value(QLatin1String("paused")).toBool(false);
            v.handRaised = s.value(QLatin1String("handRaised")).toBool(false);
            v.netSpeed = s.value(QLatin1String("netSpeed")).toInt(-1);
            v.savedAgo = s.value(QLatin1String("lastSavedSecondsAgo")).toInt(-1);
            v.behind = s.value(QLatin1String("journalBehind")).toBool(false);
            v.extraMinutes = s.value(QLatin1String("extraMinutes")).toInt(0);
            v.timeFactor = s.value(QLatin1String("timeFactor")).toDouble(1.0);
            const long long ago = s.value(QLatin1String("loggedInSecondsAgo")).toInteger(0);
            const int rosterId = s.value(QLatin1String("rosterId")).toInt(0);
            // The newest exam session of the live slot per roster row.
            if (const auto it = loggedInAgo.find(rosterId); it == loggedInAgo.end() || ago < it->second) {
                loggedInAgo[rosterId] = ago;
                out.byRoster[rosterId] = v;
            }
        }
    }
    const QJsonObject guessed = document.object().value(QLatin1String("wrongPasswords")).toObject();
    for (auto it = guessed.begin(); it != guessed.end(); ++it)
        out.wrongPasswords[it.key()] = it.value().toInt(0);
    const QJsonObject refused = document.object().value(QLatin1String("refusedConnections")).toObject();
    for (auto it = refused.begin(); it != refused.end(); ++it)
        out.refused.push_back({it.key(), it.value().toInteger(0)});
    return out;
}

// Folds one change into the seats. It overwrites what its seat showed before, so it must carry the
// full state and not just what differs; the save time is the exception and survives changes that
// save nothing.
void LiveSessions::Apply(const SeatChange& c, Clock::time_point now)
{
    // Kept by examinee number and handled before the roster check, as it needs no roster row; the
    // count replaces the old one and is not added to it.
    if (c.kind == SeatChange::Kind::WrongPassword) {
        m_wrongPasswords[c.number] = c.wrongPasswords;
        return;
    }
    if (!c.exam || c.rosterId == 0)
        return;
    if (c.kind == SeatChange::Kind::Ended) {
        m_seats.erase(c.rosterId);
        return;
    }
    Live& live = m_seats[c.rosterId];
    live.view.number = c.number;
    live.view.submitted = c.submitted;
    live.view.state = c.state;
    live.view.computer = c.computerName;
    live.view.typed = c.typedCount;
    live.view.leftWindow = c.leftWindow;
    live.view.paused = c.paused;
    live.view.handRaised = c.handRaised;
    live.view.netSpeed = c.netSpeed;
    live.view.behind = c.behind;
    live.view.extraMinutes = c.extraMinutes;
    live.view.timeFactor = c.timeFactor;
    if (c.saved)
        live.lastSaved = now;
    live.slotId = c.slotId;
    // Any change that gets this far counts as a sign of life, which At measures against
    // kMissingAfterSeconds.
    live.lastSeen = now;
}

// Online and savedAgo are worked out at the time of asking and not stored, so a seat goes offline
// without any further change arriving.
Sessions LiveSessions::At(int liveSlot, Clock::time_point now) const
{
    Sessions out;
    for (const auto& [rosterId, live] : m_seats) {
        if (live.slotId != liveSlot)
            continue;
        SessionView v = live.view;
        v.online = now - live.lastSeen <= std::chrono::seconds(kMissingAfterSeconds);
        v.savedAgo = live.lastSaved ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - *live.lastSaved).count()) : -1;
        out.byRoster.emplace(rosterId, std::move(v));
    }
    out.wrongPasswords = m_wrongPasswords;
    out.refused = m_refused;
    return out;
}

void LiveSessions::Clear()
{
    m_seats.clear();
}

Room BuildRoom(const std::vector<RosterRow>& roster, const QByteArray& sessionsJson, int liveSlot, Order order)
{
    return BuildRoom(roster, SessionsFromJson(sessionsJson, liveSlot), liveSlot, order);
}

// Each seat starts from what the database holds, and its live session, if there is one, then
// refines or overrides that.
Room BuildRoom(const std::vector<RosterRow>& roster, const Sessions& sessions, int liveSlot, Order order, std::optional<SeatState> only)
{
    Room room;
    room.seats.reserve(roster.size());
    for (const RosterRow& r : roster) {
        Seat seat{r.rosterId, r.number, r.name, r.computer, fromRosterState(r.state), -1, 0};
        const auto guessed = sessions.wrongPasswords.find(r.number);
        // Stored and live counts may cover the same attempts, so the larger is taken and not the
        // sum: 2 stored and 3 live give 3.
        seat.wrongPasswords = std::max(guessed == sessions.wrongPasswords.end() ? 0 : guessed->second, r.storedWrongPasswords);
        seat.leftWindow = r.storedLeftWindow;
        seat.flagged = r.storedFlags;
        seat.extraMinutes = r.extraMinutes;
        seat.timeFactor = r.timeFactor;
        // Without a live slot the sessions are ignored and the stored values stand.
        if (const auto it = sessions.byRoster.find(r.rosterId); it != sessions.byRoster.end() && liveSlot >= 0) {
            const SessionView& v = it->second;
            seat.computer = v.computer.isEmpty() ? seat.computer : v.computer;
            seat.typed = v.typed;
            seat.leftWindow = std::max(seat.leftWindow, v.leftWindow);
            // A handed-in paper ends a pause or a raised hand, even if the session still carries
            // it.
            seat.paused = v.paused && !v.submitted;
            seat.handRaised = v.handRaised && !v.submitted;
            seat.netSpeed = v.netSpeed;
            seat.savedAgo = v.savedAgo;
            seat.behind = v.behind;
            seat.extraMinutes = std::max(seat.extraMinutes, v.extraMinutes);
            seat.timeFactor = v.timeFactor;
            // The order matters: a submitted seat stays so even when it has gone silent, and
            // silence outweighs the last state told.
            if (v.submitted || v.state == QStringLiteral("已交卷"))
                seat.state = SeatState::Submitted;
            else if (!v.online)
                seat.state = SeatState::Missing; // no heartbeat for 30 s during the exam
            else if (v.state == QStringLiteral("考试中"))
                seat.state = SeatState::Typing;
            else
                seat.state = SeatState::LoggedIn;
            room.counts.online += v.online ? 1 : 0;
        }
        room.counts.typing += seat.state == SeatState::Typing ? 1 : 0;
        room.counts.submitted += seat.state == SeatState::Submitted ? 1 : 0;
        room.counts.missing += seat.state == SeatState::Missing ? 1 : 0;
        // Comes after the counting, because the filter must not change the totals and the seat is
        // moved away here.
        if (!only || seat.state == *only)
            room.seats.push_back(std::move(seat));
    }
    room.counts.roster = static_cast<int>(roster.size());
    room.refused = sessions.refused;
    std::stable_sort(room.refused.begin(), room.refused.end(), [](const Refused& a, const Refused& b) { return a.count > b.count; });
    // By length first, then by text: 9 comes before 10, where plain text order would reverse them.
    const auto byNumber = [](const Seat& a, const Seat& b) {
        if (a.number.size() != b.number.size()) // numbers of different lengths sort as numbers
            return a.number.size() < b.number.size();
        return a.number < b.number;
    };
    // Incidents sorts by rank, then occupied desks before empty ones, then computer name, then
    // number. An order other than that and ByNumber compares computers only, and the stable sort
    // leaves equal ones in roster order.
    std::stable_sort(room.seats.begin(), room.seats.end(), [&](const Seat& a, const Seat& b) {
        if (order == Order::ByNumber)
            return byNumber(a, b);
        if (order == Order::Incidents && IncidentRank(a) != IncidentRank(b))
            return IncidentRank(a) < IncidentRank(b);
        if (order == Order::Incidents && a.computer.isEmpty() != b.computer.isEmpty())
            return b.computer.isEmpty(); // nobody at a desk yet: after those who sit somewhere
        if (a.computer != b.computer) // by seat: where to walk to
            return a.computer < b.computer;
        return order == Order::Incidents && byNumber(a, b);
    });
    return room;
}

// Shows the first three entries as they come, so the list must already be sorted by count, as
// BuildRoom leaves it. Five addresses give three and 等.
QString RefusedLine(const std::vector<Refused>& refused)
{
    if (refused.empty())
        return {};
    QStringList parts;
    for (size_t i = 0; i < refused.size() && i < 3; ++i)
        parts << QStringLiteral("%1 %2 次").arg(refused[i].address).arg(refused[i].count);
    return QStringLiteral("⚠ 连接被拒绝：%1%2（一个地址的连接已达上限；同一地址后有多台考生机时，请在“系统设置”中调高每地址连接数）")
        .arg(parts.join(QStringLiteral("、")), refused.size() > 3 ? QStringLiteral("等") : QString());
}

QString CountsLine(const Counts& c)
{
    return QStringLiteral("名单 %1 人　在线 %2　考试中 %3　已交卷 %4　失联 %5")
        .arg(c.roster)
        .arg(c.online)
        .arg(c.typing)
        .arg(c.submitted)
        .arg(c.missing);
}

QString SecondLine(const Seat& s, int articleLength)
{
    QStringList parts;
    if (s.wrongPasswords > 0) // someone may be guessing this password
        parts << QStringLiteral("⚠密码错误%1次").arg(s.wrongPasswords);
    if (s.leftWindow > 0)
        parts << QStringLiteral("⚠离开%1次").arg(s.leftWindow);
    parts << (s.state == SeatState::Missing ? QStringLiteral("⚠") : QString()) + StateWord(s.state);
    if (!s.computer.isEmpty())
        parts << s.computer;
    // Whole percent, rounded down and capped at 100: 450 of 1200 characters give 37. The test of
    // articleLength avoids a division by zero while no slot is chosen.
    if (s.typed >= 0 && articleLength > 0 && s.state != SeatState::Absent)
        parts << QStringLiteral("%1%").arg(std::min(100, s.typed * 100 / articleLength));
    return parts.join(u' ');
}

SaveAge SaveAgeOf(const Seat& s)
{
    if (s.state != SeatState::Typing || s.savedAgo < 0)
        return SaveAge::None;
    if (s.paused || !s.behind)
        return SaveAge::Fresh; // nothing new to save
    // Stale is tested first, so its limit must be the larger one; exactly at a limit the milder
    // grade still applies.
    return s.savedAgo > kStaleSaveSeconds ? SaveAge::Stale : s.savedAgo > kLateSaveSeconds ? SaveAge::Late : SaveAge::Fresh;
}

// The lower the rank, the further ahead the seat is listed. The first match decides, so a missing
// seat with a raised hand is 0, and 5 means there is nothing to see to.
int IncidentRank(const Seat& s)
{
    if (s.state == SeatState::Missing)
        return 0;
    if (SaveAgeOf(s) == SaveAge::Late || SaveAgeOf(s) == SaveAge::Stale)
        return 1;
    if (s.handRaised)
        return 2;
    if (s.flagged)
        return 3;
    if (s.leftWindow > 0)
        return 4;
    return 5;
}

QString LiveLine(const Seat& s)
{
    // In the order of what must not be cut off the tile's width: work not saved, a raised
    // hand, a pause, flags; then the speed, the fresh save, the time beyond the slot's.
    const bool live = s.state == SeatState::Typing || s.state == SeatState::Missing;
    // Unlike SaveAgeOf, this also covers a missing seat, whose unsaved work still matters.
    const bool late = live && s.behind && s.savedAgo > kLateSaveSeconds && !s.paused;
    QStringList parts;
    if (late)
        parts << QStringLiteral("⚠%1秒未保存").arg(s.savedAgo);
    if (s.handRaised)
        parts << QStringLiteral("☝举手");
    if (s.paused)
        parts << QStringLiteral("‖已暂停");
    if (s.flagged)
        parts << QStringLiteral("⚑标记");
    if (s.netSpeed >= 0 && live)
        parts << QStringLiteral("%1字/分").arg(s.netSpeed);
    if (s.savedAgo >= 0 && live && !late)
        parts << QStringLiteral("%1秒前保存").arg(s.savedAgo);
    // A seat with factor 1.25 and 10 extra minutes ends in ×1.25 +10分; a factor of 1.0 is left
    // out.
    if (s.timeFactor > 0 && s.timeFactor != 1.0)
        parts << QStringLiteral("×%1").arg(s.timeFactor);
    if (s.extraMinutes > 0)
        parts << QStringLiteral("+%1分").arg(s.extraMinutes);
    return parts.join(u' ');
}

QString SessionNote(const QByteArray& sessionsJson, const QString& number, int liveSlot)
{
    return SessionNote(SessionsFromJson(sessionsJson, liveSlot), number);
}

// Several roster rows may carry the same number, so the highest departure count among them is
// taken; the note is empty when there is nothing to tell.
QString SessionNote(const Sessions& sessions, const QString& number)
{
    int left = 0;
    for (const auto& [rosterId, v] : sessions.byRoster)
        if (v.number == number)
            left = std::max(left, v.leftWindow);
    QStringList notes;
    if (left > 0)
        notes << QStringLiteral("离开考试页面 %1 次").arg(left);
    if (const auto it = sessions.wrongPasswords.find(number); it != sessions.wrongPasswords.end() && it->second > 0)
        notes << QStringLiteral("密码错误 %1 次").arg(it->second);
    return notes.join(QStringLiteral("；"));
}

} // namespace room
