/*
 * Feeds roster rows and session data into room::BuildRoom and checks the seats, counts and warning
 * texts that come out. The session data reaches it in three forms: the JSON list of a real
 * ExamService working on the demo database, a LiveSessions object fed with single SeatChange
 * values, and a Sessions value filled by hand. The fixture tests go through login, heartbeat,
 * submit and logout, then build a new room after each step that matters. Time is moved by changing
 * a variable or passing a time point, so nothing here sleeps.
 */
#include "ServerFixture.h"
#include "app/RoomView.h"

using examserver::json;

namespace {

// The room view's states from the real session list, with the server's clock in the test's hand.
class RoomViewTest : public ServerFixture {
protected:
    // Read from the database on each call, so that a result stored by SubmitExam shows up in the
    // next build.
    std::vector<room::RosterRow> roster() { return room::ReadRoster(db, 1); }
    room::Room build() { return room::BuildRoom(roster(), QByteArray::fromStdString(timed.Sessions().dump()), 1, room::Order::ByNumber); }
    json enter(const char* number, const char* computer)
    {
        return timed.Login({{"examineeNumber", number}, {"password", "123456"}, {"computerName", computer}, {"mode", "exam"}});
    }
    // Absent is also the answer for a number that has no seat at all, which is why the first test
    // asserts the number of seats before it looks at states.
    room::SeatState stateOf(const room::Room& r, const char* number)
    {
        for (const room::Seat& s : r.seats)
            if (s.number == QLatin1String(number))
                return s.state;
        return room::SeatState::Absent;
    }

    // Declared before the service because members are initialised in this order and the service's
    // clock reads it through this. Adding to t is all it takes to let time pass for sessions and
    // for the login throttle.
    examserver::Clock::time_point t = examserver::Clock::now();
    // A second service beside the fixture's own. SetUp connects only the other one, so each test
    // gives this one its connection and session before the first login.
    examserver::ExamService timed{[this] { return t; }};
};

TEST_F(RoomViewTest, EveryStateTheCountsAndASessionThatGoesMissingAndComesBack)
{
    timed.SetConnection(db.handle());
    timed.SetTestSession(1);
    // Four of the five examinees log in and each is then taken to a different state; 1005 never
    // logs in and stands for the absent seat.
    const json a = enter("1001", "PC-1"), b = enter("1002", "PC-2"), c = enter("1003", "PC-3"), d = enter("1004", "PC-4");
    timed.Heartbeat({{"token", b["token"]}, {"typing", true}, {"typedCount", 12}});
    timed.SubmitExam({{"token", c["token"]}, {"slotId", 1}, {"startTime", "2026-01-01 00:00:00"}, {"endTime", "2026-01-01 00:00:00"}, {"typedText", "春"}});
    timed.Logout({{"token", d["token"]}});

    room::Room r = build();
    ASSERT_EQ(r.seats.size(), 5u);
    EXPECT_EQ(stateOf(r, "1001"), room::SeatState::LoggedIn);
    EXPECT_EQ(stateOf(r, "1002"), room::SeatState::Typing);
    EXPECT_EQ(stateOf(r, "1003"), room::SeatState::Submitted);
    EXPECT_EQ(stateOf(r, "1004"), room::SeatState::LoggedOut);
    EXPECT_EQ(stateOf(r, "1005"), room::SeatState::Absent);
    // Ordered by number, index 1 is 1002, whose heartbeat reported 12 typed characters.
    EXPECT_EQ(r.seats[1].typed, 12);
    EXPECT_EQ(r.seats[1].computer, QStringLiteral("PC-2"));
    // Online counts 1001, 1002 and 1003: a submitted examinee whose session is still open is
    // online, while 1004 left the count by logging out.
    EXPECT_EQ(room::CountsLine(r.counts), QStringLiteral("名单 5 人　在线 3　考试中 1　已交卷 1　失联 0"));

    // The silence is split in two so that only 1002 speaks in between. At the check it has been
    // silent for 11 s and stays Typing, while 1001 has passed the limit.
    t += std::chrono::seconds(20);
    timed.Heartbeat({{"token", b["token"]}, {"typing", true}});
    t += std::chrono::seconds(room::kMissingAfterSeconds - 20 + 1); // 1001 silent for 31 s
    r = build();
    EXPECT_EQ(stateOf(r, "1001"), room::SeatState::Missing);
    EXPECT_EQ(stateOf(r, "1002"), room::SeatState::Typing);
    // 1003 has been silent as long as 1001, yet the count is 1: a submitted seat does not turn
    // missing.
    EXPECT_EQ(r.counts.missing, 1);
    timed.Heartbeat({{"token", a["token"]}}); // a late heartbeat brings it back
    EXPECT_EQ(stateOf(build(), "1001"), room::SeatState::LoggedIn);

    // After the exam no session is live: the roster's states stand.
    r = room::BuildRoom(roster(), QByteArray::fromStdString(timed.Sessions().dump()), -1, room::Order::ByComputer);
    // The sessions in the list belong to slot 1, so none matches -1 and none can be missing. 1003
    // is still Submitted because its roster row says so.
    EXPECT_EQ(r.counts.missing, 0);
    EXPECT_EQ(stateOf(r, "1003"), room::SeatState::Submitted);
}

// A number being guessed from some desk is marked on its tile, logged in or not.
TEST_F(RoomViewTest, ANumberBeingGuessedIsMarked)
{
    timed.SetConnection(db.handle());
    timed.SetTestSession(1);
    // The failures carry an explicit address, and the throttle's count reaches the tile through
    // the examinee number, not through a session: 1004 has none yet.
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(timed.Login({{"examineeNumber", "1004"}, {"password", "x"}, {"computerName", "PC-9"}, {"mode", "exam"}}, "10.0.0.9"),
                     examserver::ApiError);
    enter("1004", "PC-4"); // from another desk: the guessing one stays counted
    // Binding the range to the seats member keeps the whole temporary Room alive for the length of
    // the loop.
    for (const room::Seat& s : build().seats)
        EXPECT_EQ(s.wrongPasswords, s.number == QLatin1String("1004") ? 3 : 0) << s.number.toStdString();
    timed.Login({{"examineeNumber", "1004"}, {"password", "123456"}, {"computerName", "PC-9"}, {"mode", "exam"}}, "10.0.0.9");
    for (const room::Seat& s : build().seats)
        EXPECT_EQ(s.wrongPasswords, s.number == QLatin1String("1004") ? 3 : 0) << "a correct login after them keeps the warning";
    EXPECT_THROW(timed.Login({{"examineeNumber", "1002"}, {"password", "x"}, {"computerName", "PC-9"}, {"mode", "exam"}}, "10.0.0.9"),
                 examserver::ApiError);
    EXPECT_THROW(timed.Login({{"examineeNumber", "1002"}, {"password", "y"}, {"computerName", "PC-8"}, {"mode", "exam"}}, "10.0.0.8"),
                 examserver::ApiError);
    // One wrong password from each of two addresses makes 2 for 1002, so the tile shows the sum
    // over the addresses. 1004 keeps its own 3.
    for (const room::Seat& s : build().seats)
        EXPECT_EQ(s.wrongPasswords, s.number == QLatin1String("1002") ? 2 : s.number == QLatin1String("1004") ? 3 : 0) << s.number.toStdString();
    // No exam was submitted in this test, so once the throttle forgets, no stored result brings
    // the counts back as it does in the next test.
    t += examserver::LoginThrottle::kForget + std::chrono::seconds(1);
    for (const room::Seat& s : build().seats)
        EXPECT_EQ(s.wrongPasswords, 0) << "forgotten as the throttle forgets";
}

// Both warnings go with the result into 联网考试 and stay on the tile once the session is gone
// and the throttle has forgotten the guesses.
TEST_F(RoomViewTest, WarningsAreStoredWithTheAttemptAndOutliveItsSession)
{
    timed.SetConnection(db.handle());
    timed.SetTestSession(1);
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(timed.Login({{"examineeNumber", "1001"}, {"password", "x"}, {"computerName", "PC-1"}, {"mode", "exam"}}, "10.0.0.1"),
                     examserver::ApiError);
    const json a = enter("1001", "PC-1"), b = enter("1002", "PC-2");
    timed.Heartbeat({{"token", a["token"]}, {"leftWindow", 2}});
    timed.Heartbeat({{"token", b["token"]}, {"leftWindow", 4}});
    // The fields both submissions share; each copy then gets its own token, and only the first a
    // count of its own.
    const json times = {{"slotId", 1}, {"startTime", "2026-01-01 00:00:00"}, {"endTime", "2026-01-01 00:00:00"}, {"typedText", "春"}};
    json first = times, second = times;
    first["token"] = a["token"];
    // The count is a running total, so 3 takes the place of the heartbeat's 2; adding them would
    // store 5.
    first["leftWindow"] = 3; // left once more after the last heartbeat
    second["token"] = b["token"]; // no count of its own: the heartbeat's stands
    timed.SubmitExam(first);
    timed.SubmitExam(second);
    timed.Logout({{"token", a["token"]}});
    timed.Logout({{"token", b["token"]}});
    // The inner select puts 1001's row first. Joining with a null gives null in SQL and
    // group_concat skips nulls, so "4/0" also shows that no wrong passwords is stored as 0.
    EXPECT_EQ(db.scalar(QStringLiteral("select group_concat(离开次数 || '/' || 密码错误次数, ' ') from (select * from 联网考试 order by _ksid)")).toString(),
              QStringLiteral("3/2 4/0"));
    // With both sessions logged out and the guesses forgotten, the stored attempt is the one
    // source left for the two counts below.
    t += examserver::LoginThrottle::kForget + std::chrono::seconds(1);
    for (const room::Seat& s : build().seats) {
        const bool one = s.number == QLatin1String("1001"), two = s.number == QLatin1String("1002");
        EXPECT_EQ(s.leftWindow, one ? 3 : two ? 4 : 0) << s.number.toStdString();
        EXPECT_EQ(s.wrongPasswords, one ? 2 : 0) << s.number.toStdString();
    }
}

TEST_F(RoomViewTest, LeavingThePageReachesTheTileAndTheGridsNote)
{
    timed.SetConnection(db.handle());
    timed.SetTestSession(1);
    // Two logins of one number, five seconds apart on the test's clock, so that it is clear which
    // is the newer. The older token is refused afterwards and its count of 7 must not reach the
    // tile.
    const std::string older = enter("1003", "PC-3")["token"];
    t += std::chrono::seconds(5);
    const std::string newer = enter("1003", "PC-3b")["token"];
    EXPECT_THROW(timed.Heartbeat({{"token", older}, {"leftWindow", 7}}), examserver::ApiError) << "replaced by the newer login";
    timed.Heartbeat({{"token", newer}, {"leftWindow", 2}});
    EXPECT_THROW(timed.Login({{"examineeNumber", "1003"}, {"password", "x"}, {"computerName", "PC-9"}, {"mode", "exam"}}, "10.0.0.9"),
                 examserver::ApiError);
    for (const room::Seat& s : build().seats)
        EXPECT_EQ(s.leftWindow, s.number == QLatin1String("1003") ? 2 : 0) << "the newest login's count";
    const QByteArray sessions = QByteArray::fromStdString(timed.Sessions().dump());
    EXPECT_EQ(room::SessionNote(sessions, QStringLiteral("1003"), 1), QStringLiteral("离开考试页面 2 次；密码错误 1 次"));
    // The leave count belongs to a session and so to its slot, and drops out for slot 2. Wrong
    // passwords are counted by number and stay.
    EXPECT_EQ(room::SessionNote(sessions, QStringLiteral("1003"), 2), QStringLiteral("密码错误 1 次")); // another slot's sessions
    EXPECT_EQ(room::SessionNote(sessions, QStringLiteral("1001"), 1), QString());
}

TEST(RoomHeader, RefusedConnectionsAreNamedMostFirst)
{
    const room::Room r = room::BuildRoom({}, R"({"sessions":[],"refusedConnections":{"10.0.0.8":3,"10.0.0.7":12}})", 1, room::Order::ByNumber);
    ASSERT_EQ(r.refused.size(), 2u);
    EXPECT_EQ(r.refused[0], (room::Refused{QStringLiteral("10.0.0.7"), 12}));
    // Only the start is compared, up to the opening bracket, so the explanation after it can be
    // reworded without breaking the test.
    EXPECT_TRUE(room::RefusedLine(r.refused).startsWith(QStringLiteral("⚠ 连接被拒绝：10.0.0.7 12 次、10.0.0.8 3 次（")))
        << room::RefusedLine(r.refused).toStdString();
    EXPECT_EQ(room::RefusedLine({}), QString());
}

TEST(RoomTile, TheSecondLineWarnsFirstAndNamesTheComputerBeforeTheProgress)
{
    struct Case {
        room::Seat seat;
        int articleLength;
        const char16_t* line;
    };
    using room::SeatState;
    // The last three numbers of a seat are characters typed, wrong passwords and times the page
    // was left. Progress is typed over article length: 30 of 100 gives 30%, and 300 of 100 is held
    // at 100%. With an article length of 0 no percentage is shown, and an absent seat shows none
    // either, even with 10 characters typed.
    const Case cases[] = {
        {{1, "1001", "甲", "", SeatState::Absent, -1, 0, 0}, 100, u"未登录"},
        {{1, "1001", "甲", "PC-07", SeatState::Typing, 30, 0, 0}, 100, u"考试中 PC-07 30%"},
        {{1, "1001", "甲", "PC-07", SeatState::Typing, 300, 0, 0}, 100, u"考试中 PC-07 100%"},
        {{1, "1001", "甲", "PC-07", SeatState::Typing, 30, 0, 2}, 100, u"⚠离开2次 考试中 PC-07 30%"},
        {{1, "1001", "甲", "PC-07", SeatState::Missing, 30, 4, 1}, 100, u"⚠密码错误4次 ⚠离开1次 ⚠失联 PC-07 30%"},
        {{1, "1001", "甲", "PC-07", SeatState::LoggedIn, 0, 0, 0}, 0, u"已登录 PC-07"},
        {{1, "1001", "甲", "", SeatState::Absent, 10, 3, 0}, 100, u"⚠密码错误3次 未登录"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(room::SecondLine(c.seat, c.articleLength), QString::fromUtf16(c.line));
}

} // namespace

namespace {

// The room from changes alone: a seat is online while its last change is fresh, missing after
// the silence the server's list calls offline, and gone with its session.
TEST(LiveSessionsTest, ChangesMakeTheRoomWithoutAList)
{
    using Clock = room::LiveSessions::Clock;
    const Clock::time_point t0 = Clock::now();
    room::LiveSessions live;
    room::SeatChange login;
    login.exam = true;
    login.slotId = 1;
    login.rosterId = 7;
    login.number = QStringLiteral("1001");
    login.state = QStringLiteral("已登录");
    login.computerName = QStringLiteral("PC-1");
    live.Apply(login, t0);
    // Same number but another roster id and no exam: if practice were let through, the seat of
    // roster id 8 would no longer be Absent.
    room::SeatChange practice = login;
    practice.exam = false;
    practice.rosterId = 8;
    live.Apply(practice, t0);
    // A wrong password comes before any session, so this change names no roster entry and finds
    // its seat by the number alone.
    room::SeatChange guessed;
    guessed.kind = room::SeatChange::Kind::WrongPassword;
    guessed.number = QStringLiteral("1002");
    guessed.wrongPasswords = 3;
    live.Apply(guessed, t0);
    const std::vector<room::RosterRow> roster{{7, QStringLiteral("1001"), QStringLiteral("甲"), {}, {}}, {8, QStringLiteral("1002"), QStringLiteral("乙"), {}, {}}};
    const auto stateAt = [&](Clock::time_point t, int slot = 1) {
        return room::BuildRoom(roster, live.At(slot, t), slot, room::Order::ByNumber).seats;
    };
    // The limit itself still counts as online; one second more, checked below, makes the seat
    // Missing.
    std::vector<room::Seat> seats = stateAt(t0 + std::chrono::seconds(room::kMissingAfterSeconds));
    EXPECT_EQ(seats[0].state, room::SeatState::LoggedIn);
    EXPECT_EQ(seats[0].computer, QStringLiteral("PC-1"));
    EXPECT_EQ(seats[1].state, room::SeatState::Absent) << "a practice session is no seat of the exam";
    EXPECT_EQ(seats[1].wrongPasswords, 3);
    EXPECT_EQ(stateAt(t0 + std::chrono::seconds(room::kMissingAfterSeconds + 1))[0].state, room::SeatState::Missing);
    EXPECT_EQ(stateAt(t0, 2)[0].state, room::SeatState::Absent) << "another slot's session";
    // Copied from the login so that it names the same session; only the kind differs.
    room::SeatChange ended = login;
    ended.kind = room::SeatChange::Kind::Ended;
    live.Apply(ended, t0);
    EXPECT_EQ(stateAt(t0)[0].state, room::SeatState::Absent);
}

} // namespace

namespace {

room::Seat seatOf(const char* number, const char* computer, room::SeatState state)
{
    room::Seat s;
    s.number = QString::fromLatin1(number);
    s.computer = QString::fromLatin1(computer);
    s.state = state;
    return s;
}

// 异常优先: missing, not saving, a raised hand, flags, leaving, then the rest; by seat within.
TEST(RoomOrder, IncidentsComeFirstThenTheSeats)
{
    using room::SeatState;
    std::vector<room::RosterRow> roster;
    room::Sessions sessions;
    struct Row {
        const char* number;
        const char* computer;
        const char* state;
        bool online;
        int savedAgo;
        bool hand;
        int left;
        bool storedFlags;
        bool paused;
        // Defaults to true, so the rows that leave it out count as having unsaved text, and the
        // age of their last save matters.
        bool behind = true; // the page holds batches the server has not
    };
    const Row rows[] = {
        {"1001", "PC-09", "考试中", true, 2, false, 0, false, false},  // fine
        {"1002", "PC-03", "考试中", true, 45, false, 0, false, false}, // not saving (red)
        {"1003", "PC-01", "考试中", false, 50, false, 0, false, false}, // missing
        {"1004", "PC-02", "考试中", true, 3, true, 0, false, false},  // a raised hand
        {"1005", "PC-05", "考试中", true, 1, false, 2, false, false}, // left the page
        {"1006", "PC-015", "已交卷", true, -1, false, 0, true, false}, // flagged (seated before the hand)
        {"1007", "PC-06", "考试中", true, 12, false, 0, false, false}, // late (amber)
        {"1008", "PC-07", "考试中", true, 60, false, 0, false, true},  // paused: nothing to save
        {"1009", "PC-08", "考试中", true, 90, false, 0, false, false, false}, // stopped typing: all saved
        {"1010", "", "", false, -1, false, 0, false, false, false},          // not here yet: no desk
    };
    int id = 1;
    for (const Row& r : rows) {
        // The id ties the two inputs together: it is the roster row's first field and the key of
        // the session in byRoster.
        room::RosterRow roster1{id, QString::fromLatin1(r.number), QStringLiteral("某"), QString::fromLatin1(r.computer), {}};
        roster1.storedFlags = r.storedFlags;
        roster.push_back(roster1);
        room::SessionView v;
        v.number = roster1.number;
        v.online = r.online;
        v.state = QString::fromUtf8(r.state);
        v.submitted = v.state == QStringLiteral("已交卷");
        v.computer = roster1.computer;
        v.savedAgo = r.savedAgo;
        v.handRaised = r.hand;
        v.leftWindow = r.left;
        v.paused = r.paused;
        v.behind = r.behind;
        // A row with an empty state gets a roster entry but no session, which makes 1010 absent.
        if (*r.state)
            sessions.byRoster[id] = v;
        ++id;
    }
    const room::Room byIncident = room::BuildRoom(roster, sessions, 1, room::Order::Incidents);
    QStringList order;
    for (const room::Seat& s : byIncident.seats)
        order << s.number;
    // 1003 is missing, 1002 and 1007 are not saving, 1004 and 1006 have a hand or a flag, 1005
    // left the page, and the others follow by seat. 1008 and 1009 have the oldest saves but rank
    // with the rest, as one is paused and the other has nothing unsaved.
    EXPECT_EQ(order.join(u' '), QStringLiteral("1003 1002 1007 1004 1006 1005 1008 1009 1001 1010"));
    const room::Room bySeat = room::BuildRoom(roster, sessions, 1, room::Order::ByComputer);
    EXPECT_EQ(bySeat.seats[1].number, QStringLiteral("1003"));
    // A filter keeps one state and the whole room's counts.
    const room::Room typing = room::BuildRoom(roster, sessions, 1, room::Order::ByNumber, SeatState::Typing);
    // The ten rows split into 7 typing, 1 missing, 1 submitted and 1 absent. The filter shortens
    // the list of seats but not the counts.
    EXPECT_EQ(typing.seats.size(), 7u);
    EXPECT_EQ(typing.counts.roster, 10);
    EXPECT_EQ(typing.counts.missing, 1);
    EXPECT_EQ(room::BuildRoom(roster, sessions, 1, room::Order::ByNumber, SeatState::Missing).seats.size(), 1u);
}

TEST(RoomTile, TheLiveLineSaysSpeedSaveAndMarks)
{
    using room::SeatState;
    struct Case {
        room::Seat seat;
        const char16_t* line;
        room::SaveAge age;
    };
    // Takes the seat by value, so each case changes its own copy and the shared typing seat keeps
    // its defaults.
    const auto with = [](room::Seat s, auto change) {
        change(s);
        return s;
    };
    const room::Seat typing = seatOf("1001", "PC-1", SeatState::Typing);
    // An old save is a warning only when the page is behind and not paused: 31 s is Stale with
    // unsaved text and Fresh without. In the unpaused cases that are behind, 11 s is Late and 31 s
    // is Stale. A submitted seat shows neither speed nor save age, only its flag.
    const Case cases[] = {
        {typing, u"", room::SaveAge::None},
        {with(typing, [](room::Seat& s) { s.netSpeed = 78; s.savedAgo = 3; }), u"78字/分 3秒前保存", room::SaveAge::Fresh},
        {with(typing, [](room::Seat& s) { s.netSpeed = 78; s.savedAgo = 11; s.handRaised = true; s.behind = true; }), u"⚠11秒未保存 ☝举手 78字/分",
         room::SaveAge::Late},
        {with(typing, [](room::Seat& s) { s.savedAgo = 31; s.behind = true; }), u"⚠31秒未保存", room::SaveAge::Stale},
        {with(typing, [](room::Seat& s) { s.savedAgo = 31; }), u"31秒前保存", room::SaveAge::Fresh}, // nothing new typed since
        {with(typing, [](room::Seat& s) { s.savedAgo = 40; s.paused = true; s.behind = true; }), u"‖已暂停 40秒前保存", room::SaveAge::Fresh},
        {with(typing, [](room::Seat& s) { s.handRaised = true; s.extraMinutes = 10; s.timeFactor = 1.25; }), u"☝举手 ×1.25 +10分", room::SaveAge::None},
        {with(seatOf("1002", "PC-2", SeatState::Submitted), [](room::Seat& s) { s.flagged = true; s.netSpeed = 50; s.savedAgo = 99; }), u"⚑标记",
         room::SaveAge::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(room::LiveLine(c.seat), QString::fromUtf16(c.line));
        EXPECT_EQ(room::SaveAgeOf(c.seat), c.age) << room::LiveLine(c.seat).toStdString();
    }
}

// The session list's invigilation fields and the told changes give the same seat.
TEST(LiveSessionsTest, TheListAndTheChangesCarryTheDesksState)
{
    const QByteArray list = R"({"liveSlot":1,"sessions":[{"mode":"exam","slotId":1,"rosterId":7,"examineeNumber":"1001","online":true,
        "state":"考试中","paused":true,"handRaised":true,"netSpeed":64,"lastSavedSecondsAgo":4,"journalBehind":true,"extraMinutes":10,"timeFactor":1.5}]})";
    const room::Sessions fromList = room::SessionsFromJson(list, 1);
    using Clock = room::LiveSessions::Clock;
    const Clock::time_point t0 = Clock::now();
    room::LiveSessions live;
    room::SeatChange c;
    c.exam = true;
    c.slotId = 1;
    c.rosterId = 7;
    c.number = QStringLiteral("1001");
    c.state = QStringLiteral("考试中");
    c.paused = c.handRaised = true;
    c.netSpeed = 64;
    c.behind = true;
    c.extraMinutes = 10;
    c.timeFactor = 1.5;
    c.saved = true;
    live.Apply(c, t0);
    c.saved = false; // a heartbeat after: the save stays where it was
    // Sent at 3 s without a save, it refreshes the session but not the save time. Read at 4 s, the
    // last save is therefore 4 s old, as in the list, and not 1 s.
    live.Apply(c, t0 + std::chrono::seconds(3));
    const room::Sessions fromChanges = live.At(1, t0 + std::chrono::seconds(4));
    const std::vector<room::RosterRow> roster{{7, QStringLiteral("1001"), QStringLiteral("甲"), {}, {}}};
    const room::Seat a = room::BuildRoom(roster, fromList, 1, room::Order::ByNumber).seats[0];
    const room::Seat b = room::BuildRoom(roster, fromChanges, 1, room::Order::ByNumber).seats[0];
    // Compares the whole seats, so a field that only one of the two paths fills makes this fail.
    EXPECT_EQ(a, b);
    EXPECT_EQ(room::LiveLine(a), QStringLiteral("☝举手 ‖已暂停 64字/分 4秒前保存 ×1.5 +10分"));
}

} // namespace
