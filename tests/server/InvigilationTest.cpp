// An invigilator's actions on the desks of the live exam: when each is taken or refused, what
// the page is told until it confirms, the time an attempt is given, and the audit rows.
#include "AttemptTimes.h"
#include "DeskControl.h"
#include "ServerFixture.h"

#include <QDateTime>
#include <mutex>

using examserver::ApiError;
using examserver::json;

namespace {

class InvigilationTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        restart();
    }
    void restart() // the console started again: nothing of the desks is left but what is stored
    {
        timed = std::make_unique<examserver::ExamService>([this] { return t; });
        timed->SetConnection(db.handle());
        timed->SetTestSession(1);
    }
    json enter(const char* number = "1001")
    {
        return timed->Login({{"examineeNumber", number}, {"password", "123456"}, {"computerName", "PC"}, {"mode", "exam"}});
    }
    json act(const char* action, const char* number = "1001", json more = json::object())
    {
        json body{{"action", action}, {"examineeNumber", number}, {"operator", "admin"}};
        body.update(more);
        return timed->Act(body);
    }
    json beat(const json& login, json more = json::object())
    {
        json body{{"token", login["token"]}};
        body.update(more);
        return timed->Heartbeat(body);
    }
    json handIn(const json& login, const char* typed, int seconds = 60)
    {
        return timed->SubmitExam({{"token", login["token"]}, {"slotId", 1}, {"startTime", stamp(seconds).toStdString()},
                                 {"endTime", stamp(0).toStdString()}, {"typedText", typed}});
    }
    int audits() { return scalar(QStringLiteral("select count(*) from 操作记录")).toInt(); }

    examserver::Clock::time_point t = examserver::Clock::now();
    std::unique_ptr<examserver::ExamService> timed;
};

std::vector<std::string> kinds(const json& answer)
{
    std::vector<std::string> out;
    for (const json& c : answer["commands"])
        out.push_back(c["kind"].get<std::string>());
    return out;
}

} // namespace

// Each action in the situations that decide it: taken (200, one audit row) or refused, and a
// refusal writes nothing.
TEST_F(InvigilationTest, EachActionIsTakenOrRefusedByTheDesksState)
{
    enum Situation { NotOnRoster, NotLoggedIn, Typing, Paused, HandedIn, HandRaised };
    struct Case {
        const char* action;
        Situation situation;
        int status;
    };
    const Case cases[] = {
        {"message", NotOnRoster, 404}, {"message", NotLoggedIn, 409}, {"message", Typing, 200},   {"message", Paused, 200},
        {"message", HandedIn, 409},    {"pause", NotLoggedIn, 409},   {"pause", Typing, 200},     {"pause", Paused, 409},
        {"pause", HandedIn, 409},      {"resume", Typing, 409},       {"resume", Paused, 200},    {"extend", NotLoggedIn, 200},
        {"extend", Typing, 200},       {"extend", Paused, 200},       {"extend", HandedIn, 409},  {"collect", NotLoggedIn, 409},
        {"collect", Typing, 200},      {"collect", Paused, 200},      {"collect", HandedIn, 409}, {"allowMove", NotLoggedIn, 200},
        {"allowMove", HandedIn, 409},  {"unlock", NotLoggedIn, 200},  {"unlock", HandedIn, 200},  {"handled", Typing, 409},
        {"handled", HandRaised, 200},  {"unlock", NotOnRoster, 404},
    };
    const char* numbers[] = {"1001", "1002", "1003", "1004", "1005"};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " in situation " + std::to_string(c.situation));
        db.exec(QStringLiteral("update 场次档案 set 考试次数=0"));
        db.exec(QStringLiteral("delete from 操作记录")); // each case an exam of its own: nothing to restore
        restart();
        const char* number = numbers[round++ % 5];
        json login;
        if (c.situation != NotLoggedIn && c.situation != NotOnRoster)
            login = enter(number);
        if (c.situation == Paused)
            act("pause", number);
        if (c.situation == HandRaised)
            beat(login, {{"hand", true}});
        if (c.situation == HandedIn)
            handIn(login, "春眠");
        const int before = audits();
        const json more = std::string(c.action) == "message" ? json{{"text", "请安静"}} : std::string(c.action) == "extend" ? json{{"minutes", 5}} : json::object();
        EXPECT_EQ(statusOf([&] { act(c.action, c.situation == NotOnRoster ? "9999" : number, more); }), c.status);
        EXPECT_EQ(audits() - before, c.status == 200 ? 1 : 0);
        t += std::chrono::minutes(1); // each login within the login rate
    }
}

TEST_F(InvigilationTest, NothingIsDoneWithoutALiveExamOrWithABadValue)
{
    enter();
    EXPECT_EQ(statusOf([&] { act("extend", "1001", {{"minutes", 0}}); }), 400);
    EXPECT_EQ(statusOf([&] { act("extend", "1001", {{"minutes", 121}}); }), 400);
    EXPECT_EQ(statusOf([&] { act("message", "1001", {{"text", ""}}); }), 400);
    EXPECT_EQ(statusOf([&] { act("message", "1001", {{"text", std::string(501, 'x')}}); }), 400);
    EXPECT_EQ(statusOf([&] { act("lock"); }), 400);
    EXPECT_EQ(statusOf([&] { timed->Act({{"action", "pause"}, {"all", true}, {"operator", "admin"}}); }), 400);
    timed->SetTestSession(-1);
    EXPECT_EQ(statusOf([&] { act("pause"); }), 409);
    EXPECT_EQ(audits(), 0);
}

// A command stays in every answer until the page confirms it; the confirmation is kept on its
// audit row. A desk change takes what is unconfirmed, and the pause, to the new desk.
TEST_F(InvigilationTest, CommandsReachThePageUntilConfirmedAlsoAfterADeskChange)
{
    const json first = enter();
    const json sent = act("message", "1001", {{"text", "还有五分钟"}});
    const long long audit = sent["actions"][0]["auditId"].get<long long>();
    json answer = beat(first);
    ASSERT_EQ(answer["commands"].size(), 1u);
    EXPECT_EQ(answer["commands"][0]["kind"], "message");
    EXPECT_EQ(answer["commands"][0]["text"], "还有五分钟");
    EXPECT_EQ(kinds(beat(first)), std::vector<std::string>{"message"}) << "not confirmed yet: sent again";
    EXPECT_TRUE(scalar(QStringLiteral("select 确认时间 from 操作记录 where _id=?"), {audit}).isNull());
    act("pause");
    const long long messageId = answer["commands"][0]["id"].get<long long>();
    answer = beat(first, {{"acks", {messageId}}});
    EXPECT_EQ(kinds(answer), std::vector<std::string>{"pause"});
    EXPECT_FALSE(scalar(QStringLiteral("select 确认时间 from 操作记录 where _id=?"), {audit}).isNull());

    t += std::chrono::minutes(1);
    const json second = enter(); // the desk died: the examinee goes on at another
    EXPECT_EQ(kinds(second), std::vector<std::string>{"pause"});
    EXPECT_TRUE(second["timing"]["paused"].get<bool>());
    const long long pauseId = second["commands"][0]["id"].get<long long>();
    EXPECT_TRUE(beat(second, {{"acks", {pauseId}}})["commands"].empty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作记录 where 确认时间 is not null")).toInt(), 2);
    EXPECT_EQ(statusOf([&] { beat(second, {{"acks", "1"}}); }), 400);
}

TEST_F(InvigilationTest, AMessageToAllReachesEveryDeskStillTyping)
{
    const json a = enter("1001"), b = enter("1002"), c = enter("1003");
    handIn(c, "春");
    const json sent = timed->Act({{"action", "message"}, {"all", true}, {"operator", "admin"}, {"text", "考试结束前十分钟"}});
    EXPECT_EQ(sent["actions"].size(), 2u);
    EXPECT_EQ(kinds(beat(a)), std::vector<std::string>{"message"});
    EXPECT_EQ(kinds(beat(b)), std::vector<std::string>{"message"});
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(考生号) from (select 考生号 from 操作记录 order by 考生号)")).toString(),
              QStringLiteral("1001,1002"));
}

// The time an attempt is given and the time it is charged, on the server's clock.
TEST_F(InvigilationTest, PausesExtraTimeAndFactorsMakeTheAttemptsTime)
{
    struct Case {
        const char* what;
        int extraMinutes;
        double factor;
        int addedMinutes;
        int pausedSeconds;
        long long limitMs;
        const char* adjustments;
    };
    // Slot 1 gives 5 minutes.
    const Case cases[] = {
        {"as the slot says", 0, 1.0, 0, 0, 300000, ""},
        {"extra minutes", 10, 1.0, 0, 0, 900000, "加时 10 分钟"},
        {"a factor", 0, 1.25, 0, 0, 375000, "时间×1.25"},
        {"both and more added", 2, 1.5, 3, 0, 750000, "时间×1.5；加时 2 分钟；延时 3 分钟"},
        {"paused", 0, 1.0, 0, 90, 300000, "暂停 90 秒"},
    };
    const char* numbers[] = {"1001", "1002", "1003", "1004", "1005"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        db.exec(QStringLiteral("update 场次档案 set 加时分钟=%1, 时间倍数=%2 where _ccid=1 and 考生号='%3'")
                    .arg(c.extraMinutes).arg(c.factor).arg(QString::fromLatin1(numbers[i])));
        const json login = enter(numbers[i]);
        EXPECT_EQ(login["timing"]["limitMs"], c.extraMinutes || c.factor != 1.0 ? c.limitMs - c.addedMinutes * 60000LL : 300000);
        beat(login, {{"typing", true}});
        if (c.addedMinutes)
            act("extend", numbers[i], {{"minutes", c.addedMinutes}});
        t += std::chrono::seconds(60);
        if (c.pausedSeconds) {
            act("pause", numbers[i]);
            t += std::chrono::seconds(c.pausedSeconds);
            EXPECT_EQ(beat(login)["timing"]["pausedMs"], c.pausedSeconds * 1000);
            act("resume", numbers[i]);
        }
        t += std::chrono::seconds(60);
        const json answer = beat(login);
        EXPECT_EQ(answer["timing"]["limitMs"], c.limitMs);
        EXPECT_EQ(answer["timing"]["pausedMs"], c.pausedSeconds * 1000);
        // The page's clock ran 120 s of typing (plus the pause): 所用时间 is the typing only.
        const json stored = handIn(login, "春眠", 120 + c.pausedSeconds);
        EXPECT_EQ(stored["所用时间"], 120);
        EXPECT_EQ(scalar(QStringLiteral("select ifnull(时间调整,'') from 联网考试 where _id=?"), {stored["resultId"].get<long long>()}).toString(),
                  QString::fromUtf8(c.adjustments));
    }
}

TEST(DeskControlTest, PausesAddUpAndLimitsFollowTheFactor)
{
    using namespace std::chrono_literals;
    examserver::DeskControl desk;
    const auto t0 = examserver::DeskControl::Clock::time_point{} + 1h;
    desk.Pause(t0);
    desk.Pause(t0 + 5s); // a second pause while paused changes nothing
    EXPECT_EQ(desk.PausedMs(t0 + 10s), 10000);
    desk.Resume(t0 + 20s);
    desk.Resume(t0 + 30s);
    EXPECT_EQ(desk.PausedMs(t0 + 100s), 20000);
    desk.Pause(t0 + 200s);
    EXPECT_EQ(desk.PausedMs(t0 + 201s), 21000);
    EXPECT_EQ(examserver::AttemptLimitMs(10, 1.25, 5, 60000), 750000 + 300000 + 60000);
    EXPECT_EQ(examserver::AttemptLimitMs(10, 0, 0, 0), 600000) << "no factor is a factor of one";
    const long long a = desk.Queue("pause", nullptr, 7).id, b = desk.Queue("message", "x", 8).id;
    EXPECT_EQ(desk.Confirm({b, 999}), std::vector<long long>{8});
    ASSERT_EQ(desk.pending.size(), 1u);
    EXPECT_EQ(desk.pending[0].id, a);
}

TEST_F(InvigilationTest, ARaisedHandIsShownUntilAnswered)
{
    const json login = enter();
    const auto raised = [&] {
        const json list = timed->Sessions();
        for (const json& s : list["sessions"])
            if (s["examineeNumber"] == "1001")
                return s["handRaised"].get<bool>();
        return false;
    };
    beat(login, {{"hand", true}});
    EXPECT_TRUE(raised());
    beat(login, {{"hand", false}});
    EXPECT_TRUE(raised()) << "the page cannot take it back: the invigilator answers it";
    act("handled");
    EXPECT_FALSE(raised());
    beat(login, {{"hand", true}});
    act("message", "1001", {{"text", "马上过来"}});
    EXPECT_FALSE(raised()) << "a message answers it too";
    EXPECT_EQ(statusOf([&] { beat(login, {{"hand", 1}}); }), 400);
}

TEST_F(InvigilationTest, UnlockClearsTheWrongPasswordsOfTheNumber)
{
    const auto tryLogin = [&](const char* password) {
        return statusOf([&] {
            timed->Login({{"examineeNumber", "1001"}, {"password", password}, {"computerName", "PC"}, {"mode", "exam"}}, "10.0.0.5");
        });
    };
    for (int i = 0; i < examserver::LoginThrottle::kFreeFailures; ++i)
        EXPECT_EQ(tryLogin("000000"), 401);
    EXPECT_EQ(tryLogin("123456"), 429);
    act("unlock");
    EXPECT_EQ(tryLogin("123456"), 200);
    EXPECT_EQ(timed->Sessions()["wrongPasswords"].count("1001"), 0u);
}

// 允许换机: the next desk change is not charged its wait, however long, where the bound of
// 换机不计时 would charge what passes it.
TEST_F(InvigilationTest, AllowingADeskChangeCreditsTheWholeWait)
{
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        const char* number = allowed ? "1002" : "1001";
        const json login = enter(number);
        timed->AppendJournal({{"token", login["token"]}, {"attemptId", std::string("a-") + number}, {"seq", 1},
                             {"events", {{{"t", 0}, {"e", "c"}, {"p", 0}, {"d", 0}, {"s", "春眠"}, {"v", "k"}, {"u", 1}}}}});
        db.exec(QStringLiteral("update 答题日志 set 收到时间=? where 尝试号=?"),
                {stamp(600), QStringLiteral("a-%1").arg(QString::fromLatin1(number))});
        if (allowed)
            act("allowMove", number);
        t += std::chrono::minutes(1);
        const json resumed = enter(number);
        const long long credit = resumed["resume"]["creditMs"].get<long long>();
        if (allowed)
            EXPECT_GE(credit, 600000);
        else
            EXPECT_EQ(credit, 300000);
    }
}

TEST(AttemptTimesTest, PausedTimeIsTakenFromBothClocks)
{
    const QDateTime login = QDateTime::currentDateTime().addSecs(-600), receipt = QDateTime::currentDateTime();
    // The client says 300 s, the server saw 320 s, 100 s of it paused.
    const examserver::AttemptTimes a = examserver::BoundedTimes(receipt.addSecs(-300), receipt, login, receipt, 320, 100);
    EXPECT_EQ(a.seconds, 220);
    EXPECT_EQ(examserver::BoundedTimes(receipt.addSecs(-30), receipt, login, receipt, 30, 100).seconds, 0);
}

// Each journal batch stored is told to the host, so the room knows when each desk last saved.
TEST_F(InvigilationTest, AStoredBatchIsToldAsASave)
{
    std::vector<examserver::SessionChange> told;
    std::mutex m;
    timed->SetChangeListener([&](const examserver::SessionChange& c) {
        std::lock_guard lock(m);
        told.push_back(c);
    });
    const json login = enter();
    act("pause");
    told.clear();
    timed->AppendJournal({{"token", login["token"]}, {"attemptId", "a-1"}, {"seq", 1},
                          {"events", {{{"t", 0}, {"e", "c"}, {"p", 0}, {"d", 0}, {"s", "春"}, {"v", "k"}, {"u", 1}}}}});
    timed->AppendJournal({{"token", login["token"]}, {"attemptId", "a-1"}, {"seq", 1},
                          {"events", {{{"t", 0}, {"e", "c"}, {"p", 0}, {"d", 0}, {"s", "春"}, {"v", "k"}, {"u", 1}}}}}); // sent again
    ASSERT_EQ(told.size(), 1u) << "a batch sent again is no new save";
    EXPECT_TRUE(told[0].saved);
    EXPECT_TRUE(told[0].paused);
    EXPECT_EQ(told[0].number, QStringLiteral("1001"));
    beat(login);
    EXPECT_FALSE(told.back().saved) << "a heartbeat is no save";
}

// The page says how many batches it numbered; the desk is behind while the server holds fewer
// (a desk that stopped typing has nothing to save and is not).
TEST_F(InvigilationTest, ADeskIsBehindOnlyWhileThePageHoldsBatchesTheServerHasNot)
{
    const json login = timed->Login({{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "PC"}, {"mode", "exam"}, {"attemptId", "a-1"}});
    const auto behind = [&] {
        const json list = timed->Sessions();
        return list["sessions"][0]["journalBehind"].get<bool>();
    };
    const auto batch = [&](int seq) {
        timed->AppendJournal({{"token", login["token"]}, {"attemptId", "a-1"}, {"seq", seq},
                              {"events", {{{"t", seq}, {"e", "c"}, {"p", seq - 1}, {"d", 0}, {"s", "春"}, {"v", "k"}, {"u", 1}}}}});
    };
    beat(login, {{"journalSeq", 0}});
    EXPECT_FALSE(behind());
    batch(1);
    beat(login, {{"journalSeq", 3}});
    EXPECT_TRUE(behind()) << "batches 2 and 3 are still at the desk";
    batch(2);
    batch(3);
    EXPECT_FALSE(behind());
    EXPECT_EQ(statusOf([&] { beat(login, {{"journalSeq", -1}}); }), 400);
    // The console restarted: the page comes back with its attempt, the server still holds 3.
    restart();
    const json again = timed->Login({{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "PC"}, {"mode", "exam"}, {"attemptId", "a-1"}});
    timed->Heartbeat({{"token", again["token"]}, {"journalSeq", 3}});
    const json list = timed->Sessions();
    EXPECT_FALSE(list["sessions"][0]["journalBehind"].get<bool>());
}

// The console restarted mid-exam: the time added, the pauses (and the one going on) and the
// messages not yet read come back from 操作记录, so nothing the invigilator gave is lost.
TEST_F(InvigilationTest, AConsoleRestartKeepsWhatTheInvigilatorDid)
{
    const json login = enter();
    act("extend", "1001", {{"minutes", 5}});
    act("pause");
    act("resume");
    act("pause");
    act("message", "1001", {{"text", "别着急"}});
    const json read = act("message", "1001", {{"text", "已读的消息"}});
    beat(login, {{"acks", {beat(login)["commands"].back()["id"]}}}); // the second one read
    act("extend", "1002", {{"minutes", 9}}); // another examinee's
    const QString wall = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const auto ago = [&](int seconds) { return QDateTime::currentDateTime().addSecs(-seconds).toString(wall); };
    const QVariantList times{ago(120), ago(60), ago(30)};
    int i = 0;
    for (const char* action : {"暂停", "继续"})
        db.exec(QStringLiteral("update 操作记录 set 时间=? where _id=(select min(_id) from 操作记录 where 操作=?)"), {times[i++], QString::fromUtf8(action)});
    db.exec(QStringLiteral("update 操作记录 set 时间=? where _id=(select max(_id) from 操作记录 where 操作='暂停')"), {times[2]});
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from 操作记录 where 确认时间 is not null")).toInt(), 1);

    restart();
    const json again = enter();
    EXPECT_EQ(again["timing"]["limitMs"], 300000 + 5 * 60000);
    EXPECT_TRUE(again["timing"]["paused"].get<bool>());
    const long long paused = again["timing"]["pausedMs"].get<long long>();
    EXPECT_GE(paused, 89000); // 60 s paused before, 30 s of the pause going on
    EXPECT_LE(paused, 93000);
    ASSERT_EQ(again["commands"].size(), 1u) << again["commands"].dump();
    EXPECT_EQ(again["commands"][0]["text"], "别着急");
    // Confirmed now, it is confirmed on its row.
    beat(again, {{"acks", {again["commands"][0]["id"]}}});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作记录 where 确认时间 is not null")).toInt(), 2);
    act("resume"); // the restored pause is a pause like any other
    // Restored once: the exam started again in the same process adds nothing twice.
    timed->SetTestSession(-1);
    timed->SetTestSession(1);
    EXPECT_EQ(beat(again)["timing"]["limitMs"], 300000 + 5 * 60000);
    (void)read;
}

// What was done before a reset of the examinee's results belongs to the attempts it took away.
TEST_F(InvigilationTest, NothingFromBeforeAResetComesBackAfterARestart)
{
    enter();
    act("extend", "1001", {{"minutes", 5}});
    act("message", "1001", {{"text", "旧的消息"}});
    db.exec(QStringLiteral("insert into 操作记录 (时间,操作员,_ccid,_ksid,考生号,尝试号,操作,值) values (?,'管理员',1,1,'1001','','重置','删除成绩 1 条')"),
            {stamp(0)});
    act("extend", "1001", {{"minutes", 2}});
    restart();
    const json again = enter();
    EXPECT_EQ(again["timing"]["limitMs"], 300000 + 2 * 60000);
    EXPECT_TRUE(again["commands"].empty()) << again["commands"].dump();
}

// The live speed of an attempt gone on with at another desk counts from the journal's text:
// the new desk's first change lands after what the old one typed.
TEST_F(InvigilationTest, AnAttemptGoneOnWithAtAnotherDeskKeepsItsLiveSpeed)
{
    const auto event = [](int at, const char* text) {
        return json{{"t", at * 100}, {"e", "c"}, {"p", at}, {"d", 0}, {"s", text}, {"v", "k"}, {"u", 1}};
    };
    const json first = enter();
    beat(first, {{"typing", true}});
    timed->AppendJournal({{"token", first["token"]}, {"attemptId", "a-1"}, {"seq", 1}, {"events", {event(0, "春眠不觉晓")}}});
    t += std::chrono::seconds(30);
    const json second = enter(); // the desk died
    ASSERT_TRUE(second.contains("resume"));
    beat(second, {{"typing", true}});
    t += std::chrono::seconds(30);
    timed->AppendJournal({{"token", second["token"]}, {"attemptId", "a-1"}, {"seq", 2}, {"events", {event(5, "，处处")}}});
    const json list = timed->Sessions();
    EXPECT_GT(list["sessions"][0]["netSpeed"].get<int>(), 0) << list.dump();
}
