#pragma once
#include "exam/Timing.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <vector>

// The room as an invigilator sees it: one seat per roster examinee of the live slot, its state
// from the exam server's sessions (or, without a session, from the roster's 状态). No widgets.
class Database;

namespace room {

enum class SeatState { Absent, LoggedIn, Typing, Submitted, LoggedOut, Missing };

// The word and the colour of a state: the word is always shown, so no one depends on colour.
QString StateWord(SeatState state);

struct RosterRow {
    int rosterId = 0;
    QString number;
    QString name;
    QString computer;
    QString state; // 场次档案.状态
    // The warnings kept with the examinee's stored attempts of the slot: a tile keeps them after
    // the hand-in ended the session that counted them.
    int storedLeftWindow = 0;
    int storedWrongPasswords = 0;
    bool storedFlags = false; // a stored attempt's journal gave hints, or did not agree with its text
    int extraMinutes = 0;     // the examinee's accommodation in the slot
    double timeFactor = 1.0;
};

struct Seat {
    int rosterId = 0;
    QString number;
    QString name;
    QString computer;
    SeatState state = SeatState::Absent;
    int typed = -1; // characters typed, when the client says (-1: unknown)
    int wrongPasswords = 0; // tried for this number lately, from any desk
    int leftWindow = 0;     // times the examinee left the exam's page (the browser client says)
    bool paused = false;    // by the invigilator
    bool handRaised = false;
    bool flagged = false;   // hints of the journal on a stored attempt
    int netSpeed = -1;      // correct characters per minute so far (-1: unknown)
    int savedAgo = -1;      // seconds since the journal's last batch was stored (-1: none yet)
    bool behind = false;    // the page has work the server does not hold (a desk that stopped typing has none)
    int extraMinutes = 0;   // beyond the slot's time: the accommodation and what 延时 added
    double timeFactor = 1.0;
    bool operator==(const Seat&) const = default;
};

// How late the journal is, while the page has work the server does not hold: amber past
// kLateSaveSeconds, red past kStaleSaveSeconds. A desk with nothing new to save is never late.
enum class SaveAge { None, Fresh, Late, Stale };
inline constexpr int kLateSaveSeconds = 10;
inline constexpr int kStaleSaveSeconds = 30;
SaveAge SaveAgeOf(const Seat& seat);
// What comes first with 异常优先: missing, not saving, a raised hand, flags, leaving, the rest
// (0 first); ties by seat.
int IncidentRank(const Seat& seat);

struct Counts {
    int roster = 0;
    int online = 0;
    int typing = 0;
    int submitted = 0;
    int missing = 0;
};

enum class Order { ByNumber, ByComputer, Incidents };

// A session silent for longer than this while the exam runs is missing.
inline constexpr int kMissingAfterSeconds = exam::kOnlineTimeoutSeconds;

// Connections the exam server refused from one address, its cap reached (a room behind one
// address, or someone holding many).
struct Refused {
    QString address;
    long long count = 0;
    bool operator==(const Refused&) const = default;
};

struct Room {
    std::vector<Seat> seats;
    Counts counts;
    std::vector<Refused> refused; // most first
};

// The slot's roster with the warnings of its stored attempts.
std::vector<RosterRow> ReadRoster(const Database& db, int slotId);

// One roster row's newest exam session of the live slot, as the room takes it.
struct SessionView {
    QString number;
    bool online = false;
    bool submitted = false;
    QString state;
    QString computer;
    int typed = -1;
    int leftWindow = 0;
    bool paused = false;
    bool handRaised = false;
    int netSpeed = -1;
    int savedAgo = -1;
    bool behind = false;
    int extraMinutes = 0;
    double timeFactor = 1.0;
};

struct Sessions {
    std::unordered_map<int, SessionView> byRoster;
    std::unordered_map<QString, int> wrongPasswords; // by examinee number
    std::vector<Refused> refused;
};

// sessionsJson: the component's session list ({"sessions":[...],"liveSlot":n}), from a
// component that does not tell its changes.
Sessions SessionsFromJson(const QByteArray& sessionsJson, int liveSlot);

// A change the component told (SetChangeListener), in the console's words.
struct SeatChange {
    enum class Kind { Session, Ended, Result, WrongPassword };
    Kind kind = Kind::Session;
    bool exam = false;
    int slotId = -1;
    int rosterId = 0;
    long long resultId = 0;
    QString number;
    QString state;
    QString computerName;
    bool submitted = false;
    int typedCount = -1;
    int leftWindow = 0;
    int wrongPasswords = 0;
    bool paused = false;
    bool handRaised = false;
    bool saved = false; // a journal batch was stored with this change
    bool behind = false; // the page holds batches the server has not stored
    int netSpeed = -1;
    int extraMinutes = 0;
    double timeFactor = 1.0;
};

// The sessions as the component's changes built them: no list is asked for. A seat is online
// while its last change (a heartbeat among them) is at most kMissingAfterSeconds old.
class LiveSessions {
public:
    using Clock = std::chrono::steady_clock;
    void Apply(const SeatChange& change, Clock::time_point now);
    void SetRefused(std::vector<Refused> refused) { m_refused = std::move(refused); }
    Sessions At(int liveSlot, Clock::time_point now) const;
    void Clear(); // a new exam: its sessions are its own

private:
    struct Live {
        SessionView view;
        int slotId = -1;
        Clock::time_point lastSeen;
        std::optional<Clock::time_point> lastSaved;
    };
    std::unordered_map<int, Live> m_seats; // by roster row
    std::unordered_map<QString, int> m_wrongPasswords;
    std::vector<Refused> m_refused;
};

// only: the seats of one state (the counts stay the whole room's).
Room BuildRoom(const std::vector<RosterRow>& roster, const Sessions& sessions, int liveSlot, Order order,
               std::optional<SeatState> only = std::nullopt);
Room BuildRoom(const std::vector<RosterRow>& roster, const QByteArray& sessionsJson, int liveSlot, Order order);

// A tile's second line: what warns first (wrong passwords tried for the number, leaving the
// page), so no elision hides it; then the state, the computer (where to walk to), and the
// progress against the article's length when the client reports it.
QString SecondLine(const Seat& seat, int articleLength);
// A tile's fourth line, the live one: work not saved for a while (⚠N秒未保存), a raised hand
// (☝举手), a pause (‖已暂停), flags (⚑标记), the speed, how long ago the work was saved, and
// time beyond the slot's (×F, +N分), most pressing first.
QString LiveLine(const Seat& seat);

// What the live grid's tooltip tells of an examinee beyond the grid's columns: how often the
// browser page saw them leave it, and wrong passwords lately tried for the number; empty when
// there is nothing to tell.
QString SessionNote(const QByteArray& sessionsJson, const QString& number, int liveSlot);
QString SessionNote(const Sessions& sessions, const QString& number);

// The header line: roster, online, typing, submitted and missing counts.
QString CountsLine(const Counts& counts);
// What the header adds when connections were refused: the addresses (the three with most),
// their counts and what to do; empty when none were.
QString RefusedLine(const std::vector<Refused>& refused);

} // namespace room
