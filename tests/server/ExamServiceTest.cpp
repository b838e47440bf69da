#include "Scoring.h"
#include "ServerFixture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <atomic>
#include <future>
#include <random>
#include <set>
#include <thread>

using examserver::ApiError;
using examserver::json;

namespace {

// Builds a valid exam submission from a login reply, so token and slot belong together. It carries
// no attemptId: sending it twice on one login counts as a second result, and tests of repeated
// sending add the id themselves.
json result(const json& login, const QString& typed, int seconds = 60)
{
    return {{"token", login["token"]},
            {"slotId", login["slot"]["id"]},
            {"startTime", stamp(seconds).toStdString()},
            {"endTime", stamp(0).toStdString()},
            {"typedText", typed.toStdString()}};
}

// One login that must fail, together with the live slot it meets and the status expected.
struct RefusalCase {
    // Shown only in failure messages, to tell the parameter sets apart.
    const char* name;
    const char* number;
    const char* password;
    // Passed to SetTestSession before the login; -1 means that no slot is live.
    int liveSlot;
    int status;
};

// ServerFixture is already a gtest fixture, so only the parameter interface is added; deriving
// from TestWithParam as well would bring in a second Test base.
class LoginRefusalTest : public ServerFixture, public ::testing::WithParamInterface<RefusalCase> {};

// The same two rows are prepared for every case, though each case needs at most one of them, and
// the roster is checked afterwards for traces of the refused login.
TEST_P(LoginRefusalTest, RefusesWithAClearReason)
{
    // This examinee has an account and a correct password but gets no row in 场次档案, so the refusal
    // has to come from the roster and not from the password.
    db.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码) values (99,'2001','外人','pw')"));
    db.exec(QStringLiteral("update 场次档案 set 考试次数=3 where _ksid=5"));
    service.SetTestSession(GetParam().liveSlot);
    try {
        login(GetParam().number, "exam", GetParam().password);
        // FAIL returns from the test body, so the roster check at the end runs only after a
        // refusal.
        FAIL() << GetParam().name << " was not refused";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), GetParam().status) << GetParam().name;
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    // A login that succeeds writes 已登录 here. Rows whose state is null are not counted either,
    // because a comparison with null is not true in SQL.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 场次档案 where 状态<>''")).toInt(), 0); // nothing written
}

// An unknown number and a wrong password give the same 401. In the last three cases number and
// password are right, and 403 says that this examinee may not enter now.
INSTANTIATE_TEST_SUITE_P(Cases, LoginRefusalTest,
                         ::testing::Values(RefusalCase{"wrong password", "1001", "654321", 1, 401},
                                           RefusalCase{"unknown number", "9999", "123456", 1, 401},
                                           RefusalCase{"no live slot", "1001", "123456", -1, 403},
                                           RefusalCase{"not on the roster", "2001", "pw", 1, 403},
                                           RefusalCase{"attempts used up", "1005", "123456", 1, 403}));

TEST_F(ServerFixture, ExamLoginMarksTheRosterAndReturnsTheSlot)
{
    service.SetTestSession(1);
    const json reply = login();
    EXPECT_TRUE(QString::fromStdString(reply["token"].get<std::string>()).contains(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))));
    const json again = login();
    EXPECT_NE(again["token"], reply["token"]);
    EXPECT_EQ(reply["slot"]["id"], 1);
    EXPECT_EQ(reply["settings"].size(), 13u);
    EXPECT_EQ(reply["settings"]["最少字数"], 100);
    EXPECT_EQ(reply["settings"]["考试时界面锁定"], true);
    // 度量单位 1: the article comes full width.
    EXPECT_FALSE(QString::fromStdString(reply["article"]["text"].get<std::string>()).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=1")).toString(), QStringLiteral("已登录"));
    EXPECT_EQ(scalar(QStringLiteral("select 计算机名 from 场次档案 where _ksid=1")).toString(), QStringLiteral("PC-01"));
    EXPECT_EQ(scalar(QStringLiteral("select length(登陆时间) from 场次档案 where _ksid=1")).toInt(), 19);
    EXPECT_EQ(service.OnlineCount(), 1) << "the second login replaced the first";
}

// Dictation: the login hands out the article's length, never its text.
TEST_F(ServerFixture, ADictationLoginCarriesTheLengthNotTheText)
{
    db.exec(QStringLiteral("update 考试文章 set 考试文章=? where _ccid=1"), {QStringLiteral("春眠不觉晓\r\n处处闻啼鸟")});
    db.exec(QStringLiteral("update 系统设置 set Value='True' where _ccid=1 and Name='不显示文本'"));
    service.SetTestSession(1);
    const json reply = login();
    EXPECT_FALSE(reply["article"].contains("text")) << reply["article"].dump();
    EXPECT_EQ(reply["article"]["length"], 10);
    EXPECT_EQ(reply.dump().find("春眠"), std::string::npos);
}

// Follows one submission from the reply to the stored row, the attempt counter and the roster
// state. The settings are changed before the login because the fixture's own would spoil the
// numbers expected here.
TEST_F(ServerFixture, ResultIsScoredStoredAndCounted)
{
    db.exec(QStringLiteral("update 考试文章 set 考试文章='abcdefghij' where _ccid=1"));
    // With unit 3 the half-width letters are compared as they stand. Under the slot's unit 1 the
    // article would become full width and none of the typed letters would match.
    db.exec(QStringLiteral("update 系统设置 set Value='3' where _ccid=1 and Name='度量单位'"));
    // The slot's minimum is 100, and 5 correct characters would then score 0 instead of 50.
    db.exec(QStringLiteral("update 系统设置 set Value='2' where _ccid=1 and Name='最少字数'"));
    db.exec(QStringLiteral("update 系统设置 set Value='True' where _ccid=1 and Name='上传考生测试文本'"));
    service.SetTestSession(1);
    const json session = login();
    const json reply = service.SubmitExam(result(session, QStringLiteral("abXdef"), 60));
    EXPECT_EQ(reply["正确字数"], 5);
    EXPECT_EQ(reply["错误字数"], 1);
    EXPECT_EQ(reply["未完成字数"], 4);
    Statement row(db.handle(), QStringLiteral("select _ccid,_ksid,总字数,所用时间,未完成字数,正确字数,错误字数,正确率,正确速度,分数,"
                                              "分数公式,多打数,少打数,输入文本 from 联网考试"));
    ASSERT_TRUE(row.step());
    // Worked from "abXdef" against ten letters in 60 s: 5 correct, 1 wrong, 4 untyped; accuracy 5
    // of 6 is 83.33, speed 5 per minute, score 5 of 10 is 50.
    const QVariantList expected{1, 1, 10, 60, 4, 5, 1, 83.33, 5.0, 50.0, QStringLiteral("标准公式1"), 0, 0, QStringLiteral("abXdef")};
    // Values are compared as text, so 5.0 and a stored 5 both read "5" and the column's numeric
    // type does not matter.
    for (int c = 0; c < expected.size(); ++c)
        EXPECT_EQ(row.column(c).toString(), expected[c].toString()) << "column " << c;
    // No second row: the submission was stored exactly once.
    EXPECT_FALSE(row.step());
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 from 场次档案 where _ksid=1")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=1")).toString(), QStringLiteral("已交卷"));
    // The token is still known after the submission, so the refusal is 409 and not 401.
    EXPECT_EQ(statusOf([&] { service.SubmitExam(result(session, QStringLiteral("abc"))); }), 409); // once per login
}

// The upload setting is left as the fixture has it, and the column must then be null, not an empty
// text, even though the client sent its text.
TEST_F(ServerFixture, TypedTextIsKeptOnlyWhenTheSlotAsksForIt)
{
    service.SetTestSession(1);
    service.SubmitExam(result(login(), QStringLiteral("春眠")));
    EXPECT_TRUE(scalar(QStringLiteral("select 输入文本 from 联网考试")).isNull());
}

// The slot is taken from the session made at login, not from the one live at submission, so a
// client that finishes just after the console ends the exam does not lose its result.
TEST_F(ServerFixture, ResultAfterTheExamEndedIsStillAccepted)
{
    service.SetTestSession(1);
    const json session = login();
    service.SetTestSession(-1);
    EXPECT_EQ(statusOf([&] { service.SubmitExam(result(session, QStringLiteral("春眠不觉晓"))); }), 200);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1")).toInt(), 1);
}

// Reading the rows by _id must give the order of submission. Examinee 1001 logs in twice because
// one login takes only one result.
TEST_F(ServerFixture, NewResultsGetIncreasingIds)
{
    service.SetTestSession(1);
    service.SubmitExam(result(login("1001"), QStringLiteral("春")));
    service.SubmitExam(result(login("1002"), QStringLiteral("春")));
    service.SubmitExam(result(login("1001"), QStringLiteral("春眠")));
    Statement ids(db.handle(), QStringLiteral("select _ksid from 联网考试 order by _id"));
    QList<int> order;
    while (ids.step())
        order << ids.column(0).toInt();
    EXPECT_EQ(order, (QList<int>{1, 2, 1}));
}

// One way to damage a valid submission, and the status it must lead to.
struct BadResultCase {
    const char* name;
    // Changes the body in place. It starts from a body that would be accepted, so the one change
    // is what causes the refusal.
    std::function<void(json&)> spoil;
    int status;
};

class BadResultTest : public ServerFixture, public ::testing::WithParamInterface<BadResultCase> {};

// A refusal must leave no result row and must not use up an attempt; the counters are summed over
// the whole roster, so an increment on another examinee's row would show too.
TEST_P(BadResultTest, IsRefusedAndChangesNothing)
{
    service.SetTestSession(1);
    json body = result(login(), QStringLiteral("春眠"));
    GetParam().spoil(body);
    EXPECT_EQ(statusOf([&] { service.SubmitExam(body); }), GetParam().status) << GetParam().name;
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select sum(考试次数) from 场次档案")).toInt(), 0);
}

// A missing or malformed field gives 400, also for the token; 401 is kept for a well-formed token
// that the service does not know, and 409 for a slot other than the one logged in to. Swapping the
// times makes the start 60 s later than the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadResultTest,
    ::testing::Values(BadResultCase{"unknown token", [](json& b) { b["token"] = "00000000000000000000000000000000"; }, 401},
                      BadResultCase{"token of another slot", [](json& b) { b["slotId"] = 2; }, 409},
                      BadResultCase{"end before start", [](json& b) { std::swap(b["startTime"], b["endTime"]); }, 400},
                      BadResultCase{"bad time text", [](json& b) { b["startTime"] = "2024-13-01 00:00:00"; }, 400},
                      BadResultCase{"missing text", [](json& b) { b.erase("typedText"); }, 400},
                      BadResultCase{"text of wrong type", [](json& b) { b["typedText"] = 5; }, 400},
                      BadResultCase{"slot of wrong type", [](json& b) { b["slotId"] = "1"; }, 400},
                      BadResultCase{"token missing", [](json& b) { b.erase("token"); }, 400}));

// Practice needs no live slot, and the client sends the article it typed from, so that text is
// what the typing is scored against: 4 of 5 characters correct, 1 unfinished.
TEST_F(ServerFixture, PracticeResultGoesIntoPracticeRecords)
{
    const json session = login("1002", "practice");
    json body{{"token", session["token"]},
              {"startTime", stamp(30).toStdString()},
              {"endTime", stamp(0).toStdString()},
              {"articleText", "春眠不觉晓"},
              {"typedText", "春眠不觉"}};
    const json reply = service.SubmitPractice(body);
    EXPECT_EQ(reply["正确字数"], 4);
    EXPECT_EQ(scalar(QStringLiteral("select _ksid from 联网练习")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select 所用时间 from 联网练习")).toInt(), 30);
    EXPECT_EQ(scalar(QStringLiteral("select 未完成字数 from 联网练习")).toInt(), 1);
    // With a slot id added, the refusal is due to the kind of login and not to a missing field.
    body["slotId"] = 1;
    EXPECT_EQ(statusOf([&] { service.SubmitExam(body); }), 403); // a practice login submits no exam result
}

// Walks two sessions through silence, heartbeats, logout and expiry on a hand-driven clock.
TEST_F(ServerFixture, HeartbeatsKeepASessionOnlineUntilTheyStop)
{
    examserver::Clock::time_point t = examserver::Clock::now();
    // The lambda captures t by reference, so each later change of t is the service's new time,
    // with no sleeping.
    examserver::ExamService timed([&] { return t; });
    timed.SetConnection(db.handle());
    timed.SetTestSession(1);
    const json a = timed.Login({{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "A"}, {"mode", "exam"}});
    timed.Login({{"examineeNumber", "1002"}, {"password", "123456"}, {"computerName", "B"}, {"mode", "exam"}});
    EXPECT_EQ(timed.OnlineCount(), 2);
    t += std::chrono::seconds(20);
    // Besides renewing the session, a beat that says typing moves the roster state from 已登录 to
    // 考试中.
    timed.Heartbeat({{"token", a["token"]}, {"typing", true}});
    t += std::chrono::seconds(15); // b silent for 35 s, a for 15 s
    EXPECT_EQ(timed.OnlineCount(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=1")).toString(), QStringLiteral("考试中"));

    // The console empties every state at exam start; the server marks the connected ones again.
    db.exec(QStringLiteral("update 场次档案 set 状态=''"));
    // Only the session still online gets its state back; the second examinee, silent for 35 s,
    // stays empty as the next checks show.
    timed.UpdateOnLineState();
    EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=1")).toString(), QStringLiteral("考试中"));
    EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=2")).toString(), QString());

    timed.Logout({{"token", a["token"]}});
    EXPECT_EQ(timed.OnlineCount(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=1")).toString(), QStringLiteral("已退出"));
    // Logout ends the token itself, so a late heartbeat cannot bring the session back.
    EXPECT_EQ(statusOf([&] { timed.Heartbeat({{"token", a["token"]}}); }), 401);
    t += std::chrono::hours(13); // an unused token expires
    // The second examinee never logged out; that session is gone from the list purely through its
    // age.
    EXPECT_EQ(timed.Sessions()["sessions"].size(), 0u);
}

TEST_F(ServerFixture, ConsoleTransactionIsNeverJoinedNorLost)
{
    service.SetTestSession(1);
    const json a = login("1001"), b = login("1002");
    // Whether the console's transaction had ended when the server committed: it waits for it.
    std::atomic<bool> consoleEnded{false};
    std::atomic<int> committedBeforeTheConsole{0};
    service.SetAfterCommit([&] { committedBeforeTheConsole += consoleEnded ? 0 : 1; });
    // The console holds a transaction open while two clients submit.
    db.startTransaction();
    db.exec(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (50,'console',0,0)"));
    auto first = std::async(std::launch::async, [&] { return service.SubmitExam(result(a, QStringLiteral("春眠"))); });
    consoleEnded = true;
    db.rollback(); // the console gives up its own work
    EXPECT_EQ(first.get()["正确字数"], 2);
    consoleEnded = false;
    db.startTransaction();
    db.exec(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (51,'console',0,0)"));
    auto second = std::async(std::launch::async, [&] { return service.SubmitExam(result(b, QStringLiteral("春"))); });
    consoleEnded = true;
    db.commit();
    second.get();
    EXPECT_EQ(committedBeforeTheConsole, 0) << "a server write waited for the console's transaction";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(_id) from 考试场次 where 场次名称='console'")).toString(), QStringLiteral("51"));
}

TEST_F(ServerFixture, TwoSimultaneousResultsOfOneLoginStoreOne)
{
    service.SetTestSession(1);
    const json session = login();
    db.startTransaction(); // holds the write back: the other request comes while it waits
    auto first = std::async(std::launch::async, [&] { return statusOf([&] { service.SubmitExam(result(session, QStringLiteral("春眠"))); }); });
    auto second = std::async(std::launch::async, [&] { return statusOf([&] { service.SubmitExam(result(session, QStringLiteral("春"))); }); });
    // One of them is refused while the other waits for the console: then the console lets go.
    const auto ready = [](std::future<int>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    for (int i = 0; i < 60000 && !ready(first) && !ready(second); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // only a hang reaches the bound
    EXPECT_NE(ready(first), ready(second)) << "exactly one answered while the console held its transaction";
    db.rollback();
    const std::multiset<int> statuses{first.get(), second.get()};
    EXPECT_EQ(statuses, (std::multiset<int>{200, 409}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 from 场次档案 where _ksid=1")).toInt(), 1);
}

// The length is checked before scoring, and the limit grows with the article: the slot's own
// article for an exam, the text sent by the client for practice.
TEST_F(ServerFixture, TypedTextFarLongerThanTheArticleIsRefusedUnscored)
{
    service.SetTestSession(1);
    const int article = scalar(QStringLiteral("select length(考试文章) from 考试文章 where _ccid=1")).toInt();
    // For the five-character practice article below, the same formula gives 2 * 5 + 201 = 211
    // characters.
    const QString tooLong(2 * article + 201, QChar(u'字'));
    EXPECT_EQ(statusOf([&] { service.SubmitExam(result(login(), tooLong)); }), 413);
    const json practice = login("1002", "practice");
    json body{{"token", practice["token"]}, {"startTime", stamp(30).toStdString()}, {"endTime", stamp(0).toStdString()},
              {"articleText", "春眠不觉晓"}, {"typedText", QString(2 * 5 + 201, QChar(u'字')).toStdString()}};
    EXPECT_EQ(statusOf([&] { service.SubmitPractice(body); }), 413);
    EXPECT_EQ(scalar(QStringLiteral("select (select count(*) from 联网考试)+(select count(*) from 联网练习)")).toInt(), 0);
}

// Scoring gives up with an empty optional when its deadline has passed, and never with a partial
// score. A short text with time to spare must still be scored.
TEST(Scoring, StopsAtItsDeadlineWhateverTheTexts)
{
    std::mt19937 rng(5);
    // 3000 different characters, each a single QChar; two random ones match about once in 3000, so
    // the long texts have almost nothing in common. The fixed seed makes each run use the same
    // texts.
    std::uniform_int_distribution<int> han(0x4E00, 0x4E00 + 2999);
    QString a, b;
    for (int i = 0; i < 50000; ++i) {
        a += QChar(han(rng));
        b += QChar(han(rng));
    }
    // The deadline is the present moment, so it has already passed when the work on 50000
    // characters begins.
    EXPECT_FALSE(examserver::ScoreAttempt(a, b, 60, 0, 0, examserver::Clock::now()).has_value());
    EXPECT_TRUE(examserver::ScoreAttempt(a.left(200), b.left(200), 60, 0, 0, examserver::Clock::now() + std::chrono::seconds(30)).has_value());
}

TEST_F(ServerFixture, AttemptLimitHoldsWhenLoginsComeBeforeTheResults)
{
    db.exec(QStringLiteral("update 系统设置 set Value='3' where _ccid=1 and Name='考试次数'"));
    service.SetTestSession(1);
    // Each next login comes while the results of the ones before are still on their way (a
    // login replaces the one before it, whose result is then refused 409 "replaced" unless it
    // was taken in first): never more than the slot's attempts are stored.
    std::vector<std::future<int>> submits;
    for (int i = 0; i < 8; ++i) { // within the rate of logins
        json s;
        if (statusOf([&] { s = login(); }) != 200)
            continue;
        submits.push_back(std::async(std::launch::async, [&, s] { return statusOf([&] { service.SubmitExam(result(s, QStringLiteral("春眠"))); }); }));
    }
    int stored = 0;
    for (auto& f : submits) {
        const int status = f.get();
        EXPECT_TRUE(status == 200 || status == 409 || status == 403) << status;
        stored += status == 200 ? 1 : 0;
    }
    EXPECT_LE(stored, 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), stored);
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 from 场次档案 where _ksid=1")).toInt(), stored);
    if (stored == 3) {
        EXPECT_EQ(statusOf([&] { login(); }), 403);
    }
}

// One live session per examinee and mode: a new login replaces the one before, so a known
// password cannot pile sessions up; and correct logins of one examinee are held to a rate.
TEST_F(ServerFixture, AnExamineeHasOneSessionPerModeAndLogsInAtABoundedRate)
{
    examserver::Clock::time_point t = examserver::Clock::now();
    examserver::ExamService timed([&] { return t; });
    timed.SetConnection(db.handle());
    timed.SetTestSession(1);
    const auto in = [&](const char* number, const char* mode) {
        return timed.Login({{"examineeNumber", number}, {"password", "123456"}, {"computerName", "A"}, {"mode", mode}});
    };
    const json firstExam = in("1001", "exam");
    const json practice = in("1001", "practice");
    const json secondExam = in("1001", "exam");
    in("1002", "exam");
    EXPECT_EQ(statusOf([&] { timed.Heartbeat({{"token", firstExam["token"]}}); }), 409) << "replaced: told so, not to log in again";
    try {
        timed.Heartbeat({{"token", firstExam["token"]}});
    } catch (const examserver::ApiError& e) {
        EXPECT_EQ(e.code(), "replaced");
    }
    EXPECT_EQ(statusOf([&] { timed.Heartbeat({{"token", "never-given"}}); }), 401) << "an unknown token (a restart) logs in again";
    EXPECT_EQ(statusOf([&] { timed.Heartbeat({{"token", secondExam["token"]}}); }), 200);
    EXPECT_EQ(statusOf([&] { timed.Heartbeat({{"token", practice["token"]}}); }), 200) << "the other mode's session stays";
    EXPECT_EQ(timed.Sessions()["sessions"].size(), 3u);
    // The replaced login's result is refused, its page told it gave way (its text kept there).
    EXPECT_EQ(statusOf([&] { timed.SubmitExam(result(firstExam, QStringLiteral("春眠"))); }), 409);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 0);

    // Three used so far by 1001; the burst allows the rest, then one per refill.
    for (int i = 3; i < examserver::LoginRate::kBurst; ++i)
        EXPECT_EQ(statusOf([&] { in("1001", "practice"); }), 200) << i;
    EXPECT_EQ(statusOf([&] { in("1001", "practice"); }), 429);
    EXPECT_EQ(statusOf([&] { in("1001", "exam"); }), 429);
    EXPECT_EQ(statusOf([&] { in("1003", "practice"); }), 200) << "others are not held";
    t += examserver::LoginRate::kRefill;
    EXPECT_EQ(statusOf([&] { in("1001", "practice"); }), 200);
    EXPECT_EQ(statusOf([&] { in("1001", "practice"); }), 429);
    EXPECT_EQ(timed.Sessions()["sessions"].size(), 4u);
}

// The attemptId makes sending safe to repeat: the second call returns the stored result, marked as
// repeated, and adds no row.
TEST_F(ServerFixture, AnAttemptSentAgainOnTheSameLoginIsAnsweredWithItsStoredResult)
{
    service.SetTestSession(1);
    const json session = login();
    json body = result(session, QStringLiteral("春眠不觉晓"));
    body["attemptId"] = "same-login-attempt";
    const json first = service.SubmitExam(body);
    const json again = service.SubmitExam(body); // the first answer was lost on the way
    EXPECT_EQ(again["resultId"], first["resultId"]);
    EXPECT_EQ(again["repeated"], true);
    body.erase("attemptId");
    EXPECT_EQ(statusOf([&] { service.SubmitExam(body); }), 409); // without the attempt: a second result
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 1);
}

// Plays a restart with two service objects on one database. Sessions end with the first object, so
// the second can recognise the attempt only by what was stored.
TEST_F(ServerFixture, ResubmittedAttemptAfterARestartIsAnsweredWithTheStoredResult)
{
    // With a single attempt allowed, the first submission uses up the limit, and only the known
    // attemptId can open the door again.
    db.exec(QStringLiteral("update 系统设置 set Value='1' where _ccid=1 and Name='考试次数'"));
    json body;
    json first;
    {
        // Its scope ends before the retry, which takes its sessions and the token in body with it.
        examserver::ExamService before; // the console that stops after its commit
        before.SetConnection(db.handle());
        before.SetTestSession(1);
        const json session = before.Login({{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "A"}, {"mode", "exam"}});
        body = result(session, QStringLiteral("春眠不觉晓"));
        body["attemptId"] = "0f8e2c1a-attempt-1";
        first = before.SubmitExam(body);
    }
    service.SetTestSession(1);
    // Attempts are used up, but the client may come back for its stored result.
    EXPECT_EQ(statusOf([&] { login(); }), 403);
    const json again =
        service.Login({{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "A"}, {"mode", "exam"}, {"attemptId", "0f8e2c1a-attempt-1"}});
    // Only the token is replaced; times, text and attemptId stay as first sent, just as a client
    // repeating its request would do.
    body["token"] = again["token"];
    const json answer = service.SubmitExam(body);
    EXPECT_EQ(answer["resultId"], first["resultId"]);
    EXPECT_EQ(answer["正确字数"], first["正确字数"]);
    EXPECT_EQ(answer["repeated"], true);
    service.Logout({{"token", again["token"]}}); // the result is there: not "已退出"
    EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=1")).toString(), QStringLiteral("已交卷"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 from 场次档案 where _ksid=1")).toInt(), 1);
    // Another examinee cannot read it with the same id.
    body["token"] = login("1002")["token"];
    // A plain 200 and a second row show that the stored attempt is looked up per examinee: for
    // 1002 the same id is a new attempt.
    EXPECT_EQ(statusOf([&] { service.SubmitExam(body); }), 200);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 2);
}

// Two examinees stop one character apart at the article's first "。". Matching that typed character
// with the one at the very end would turn everything between into left-out text; it has to be
// matched where typing stopped.
TEST_F(ServerFixture, StoppingBeforeTheArticlesLastCharacterCountsTheRestAsUntyped)
{
    service.SetTestSession(1);
    db.exec(QStringLiteral("update 系统设置 set Value='3' where _ccid=1 and Name='度量单位'"));
    db.exec(QStringLiteral("update 系统设置 set Value='0' where _ccid=1 and Name='最少字数'"));
    // Line breaks are removed because the counts in the reply do not include them; otherwise the
    // unfinished count expected below would be too high.
    const QString article = scalar(QStringLiteral("select 考试文章 from 考试文章 where _ccid=1")).toString().remove(QStringLiteral("\r\n"));
    ASSERT_TRUE(article.endsWith(u'。'));
    const qsizetype stop = article.indexOf(u'。');
    ASSERT_GT(stop, 0);
    const json before = service.SubmitExam(result(login("1001"), article.left(stop)));
    const json after = service.SubmitExam(result(login("1002"), article.left(stop + 1))); // its "。" is also the article's last
    EXPECT_EQ(after["正确字数"], before["正确字数"].get<int>() + 1);
    EXPECT_EQ(after["少打数"], 0);
    // With an article of 100 characters and stop at 9, ten are typed and 100 - 9 - 1 = 90 remain.
    EXPECT_EQ(after["未完成字数"], article.size() - stop - 1);
}

// Checks a rule on random texts in place of fixed results: typing the next right character must
// not lower the correct count or raise the left-out count. The seed is fixed, so a failure can be
// repeated.
TEST(Scoring, AppendingTheNextCorrectCharacterNeverLowersTheResult)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> letter(0, 5); // a small alphabet: many repeats, many ways to align
    for (int round = 0; round < 300; ++round) {
        QString article;
        // Lengths run from 20 to 319, and the stopping point below from 0 to n - 1, so at least
        // one character is always untyped.
        const int n = 20 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i)
            article += QChar(u'a' + letter(rng));
        // Typed: the article up to a stopping point, with a few slips on the way; then the
        // character after where the scoring says typing stopped.
        const int stop = static_cast<int>(rng() % static_cast<unsigned>(n));
        QString typed;
        for (int i = 0; i < stop; ++i) {
            // Values 0, 1 and 2 of 40 are slips, about one character in thirteen. The "z" lies
            // outside the article's letters a to f and can never match.
            const unsigned slip = rng() % 40;
            if (slip == 0)
                continue;                      // left out
            typed += slip == 1 ? QChar(u'z') : article[i]; // typed in place of another
            if (slip == 2)
                typed += QChar(u'z');          // one too many
        }
        for (int formula = 0; formula < examserver::kFormulaCount; ++formula) {
            const auto s = examserver::ScoreAttempt(article, typed, 60, formula, 0).value();
            // This is also the index of the next article character: with 100 in total and 40
            // unfinished it is 60, and article[60] is the one appended below. When it equals n, no
            // character is left to append.
            const int reached = s.total - s.unfinished; // where the scoring says typing stopped
            if (reached >= n)
                continue;
            // Seconds, formula and minimum stay the same as in the first scoring, so a difference
            // comes only from the added character.
            const auto t = examserver::ScoreAttempt(article, typed + article[reached], 60, formula, 0).value();
            ASSERT_GE(t.correct, s.correct) << article.toStdString() << " / " << typed.toStdString();
            ASSERT_LE(t.missing, s.missing) << article.toStdString() << " / " << typed.toStdString();
            if (formula != 1) { // the accuracy of what was typed may rise or stay; the others must not fall
                ASSERT_GE(t.score, s.score) << "formula " << formula << ": " << article.toStdString() << " / " << typed.toStdString();
            }
            // Each article character falls into exactly one of these four groups. Extra typed
            // characters have no counterpart in the article and stay out of the sum.
            ASSERT_EQ(s.correct + s.wrong + s.missing + s.unfinished, n);
        }
    }
    // Short texts over two letters typed at random: the alignment often ends by leaving out
    // article characters after the last typed one inside the reached part (untyped, never
    // 少打 as well), which the typing above rarely does. Every article character is counted once.
    std::uniform_int_distribution<int> two(0, 1);
    for (int round = 0; round < 3000; ++round) {
        QString article, typed;
        // Articles have 2 to 8 letters and typed texts 1 to n + 3, so typing longer than the
        // article is covered too. This loop has no early continue and thus also checks the cases
        // where the whole article is reached.
        const int n = 2 + static_cast<int>(rng() % 7);
        for (int i = 0; i < n; ++i)
            article += QChar(u'a' + two(rng));
        const int m = 1 + static_cast<int>(rng() % static_cast<unsigned>(n + 3));
        for (int i = 0; i < m; ++i)
            typed += QChar(u'a' + two(rng));
        const auto s = examserver::ScoreAttempt(article, typed, 60, 0, 0).value();
        ASSERT_EQ(s.correct + s.wrong + s.missing + s.unfinished, n) << article.toStdString() << " / " << typed.toStdString();
        ASSERT_GE(s.missing, 0) << article.toStdString() << " / " << typed.toStdString();
    }
}

// Client times are taken only as far as the server's own clock allows; impossible ones are cut
// down and the result is still accepted.
TEST_F(ServerFixture, TimesAreBoundedByTheServersClock)
{
    service.SetTestSession(1);
    // Limit 5 minutes (the demo slot). A start in the future and an end 20 hours later:
    json body = result(login("1001"), QStringLiteral("春眠"));
    body["startTime"] = QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    body["endTime"] = QDateTime::currentDateTime().addSecs(72000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    // The client claims 72000 - 3600 = 68400 s, but nearly no time has passed since the login. The
    // margin of 5 s is for a slow test run.
    EXPECT_LE(service.SubmitExam(body)["所用时间"].get<int>(), 5);
    // A start long before the login: at most the slot's limit is counted.
    body = result(login("1002"), QStringLiteral("春眠"));
    body["startTime"] = "2000-01-01 00:00:00";
    // The upper bound is the slot's 5 minutes, 300 s.
    EXPECT_LE(service.SubmitExam(body)["所用时间"].get<int>(), 5 * 60);
    // Within the tolerance the client's times stand.
    EXPECT_EQ(service.SubmitExam(result(login("1003"), QStringLiteral("春眠"), 60))["所用时间"], 60);
    // The third result is 60 s, so a maximum of 60 also shows that the start in the year 2000 was
    // stored as no more than that.
    EXPECT_EQ(scalar(QStringLiteral("select max(所用时间) from 联网考试")).toInt(), 60);
}

// The duration is measured on the server's clock, from the first heartbeat that says typing (or
// the login when none came) to the receipt: a client claiming less is stored with the longer
// one, so its speed is honest; a client's longer claim within the tolerance stands.
TEST_F(ServerFixture, TheDurationIsTheServersToMeasure)
{
    examserver::Clock::time_point t = examserver::Clock::now();
    // The stamps made by result() follow the real clock and know nothing of t, so the long
    // durations below can come only from the service's own measurement.
    examserver::ExamService timed([&] { return t; });
    timed.SetConnection(db.handle());
    timed.SetTestSession(1);
    const auto enter = [&](const char* number) {
        return timed.Login({{"examineeNumber", number}, {"password", "123456"}, {"computerName", "PC"}, {"mode", "exam"}});
    };
    const json a = enter("1001"), b = enter("1002");
    t += std::chrono::seconds(30); // reading the article first
    timed.Heartbeat({{"token", a["token"]}, {"typing", true}});
    t += std::chrono::seconds(5);
    timed.Heartbeat({{"token", a["token"]}, {"typing", true}}); // later beats do not move the start
    // 30 + 5 + 385 is 420 s since both logins and 390 s since a's first typing beat; counting from
    // the second beat would give 385.
    t += std::chrono::seconds(385);
    // Typed for 420 s but says 60: stored 390 s (from the first typing beat); the speed follows it.
    const json first = timed.SubmitExam(result(a, QStringLiteral("春眠不觉晓"), 60));
    EXPECT_EQ(first["所用时间"], 390);
    // 5 correct in 390 s is 0.769 per minute, rounded to 0.77; the claimed 60 s would have given
    // 5.
    EXPECT_DOUBLE_EQ(first["正确速度"].get<double>(), std::round(5 * 60.0 / 390 * 100) / 100);
    // No typing beat: from the login, 420 s; not cut to the slot's 5 minutes either.
    EXPECT_EQ(timed.SubmitExam(result(b, QStringLiteral("春眠"), 60))["所用时间"], 420);
    EXPECT_EQ(scalar(QStringLiteral("select max(所用时间) from 联网考试")).toInt(), 420);
    // A client's own longer duration, within the tolerance of the server's clock, stands.
    const json d = enter("1004");
    // The server sees 10 s since this login while the client claims 100 s, and the longer duration
    // is kept.
    t += std::chrono::seconds(10);
    EXPECT_EQ(timed.SubmitExam(result(d, QStringLiteral("春"), 100))["所用时间"], 100);
}

// Wrong passwords are counted for a number at one address and, separately, for an address over all
// numbers. Once a count is used up, logins there get 429 until a wait has passed.
TEST_F(ServerFixture, WrongPasswordsAreThrottledPerNumberAndPerAddress)
{
    examserver::Clock::time_point t = examserver::Clock::now();
    examserver::ExamService timed([&] { return t; });
    timed.SetConnection(db.handle());
    // Practice mode keeps slots, roster and attempt limits out of the picture, so the status
    // depends only on password and throttle.
    auto attempt = [&](const char* number, const char* password, const char* address) {
        return statusOf([&] { timed.Login({{"examineeNumber", number}, {"password", password}, {"computerName", "A"}, {"mode", "practice"}}, address); });
    };
    // The free failures are answered with a plain 401; the delay starts with the next try.
    for (int i = 0; i < examserver::LoginThrottle::kFreeFailures; ++i)
        EXPECT_EQ(attempt("1001", "000000", "10.0.0.9"), 401);
    EXPECT_EQ(attempt("1001", "123456", "10.0.0.9"), 429); // from the guessing desk even the right one waits
    EXPECT_EQ(attempt("1001", "000000", "10.0.0.9"), 429);
    EXPECT_EQ(attempt("1002", "123456", "10.0.0.7"), 200); // others are not slowed
    EXPECT_EQ(attempt("1001", "123456", "10.0.0.8"), 200) << "the real examinee at another desk is never delayed";
    EXPECT_EQ(attempt("1001", "000000", "10.0.0.8"), 401) << "nor is a mistake of theirs";
    t += std::chrono::seconds(2);
    // Two seconds are enough even though two more tries were refused during the wait.
    EXPECT_EQ(attempt("1001", "123456", "10.0.0.9"), 200); // the wait is over; success clears the count
    // 401 and not 429: after the success this is a first failure again.
    EXPECT_EQ(attempt("1001", "000000", "10.0.0.9"), 401);

    // Many numbers from one address.
    for (int i = 0; i < examserver::LoginThrottle::kFreeAddressFailures; ++i)
        attempt(std::to_string(5000 + i).c_str(), "x", "10.0.0.66");
    // The numbers above differ and fail once each, so no single number reaches its limit. It is
    // the address's count that stops 1003, which has not failed before and gives the right
    // password.
    EXPECT_EQ(attempt("1003", "123456", "10.0.0.66"), 429);
    EXPECT_EQ(attempt("1003", "123456", "10.0.0.67"), 200);
}

TEST_F(ServerFixture, SmallRefusalsChangeNothing)
{
    examserver::Clock::time_point t = examserver::Clock::now();
    examserver::ExamService timed([&] { return t; });
    timed.SetConnection(db.handle());
    timed.SetTestSession(1);
    const json older = timed.Login({{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "A"}, {"mode", "exam"}});
    t += std::chrono::seconds(25);
    // A "typing" value that is not a boolean refuses the whole beat, which must not renew the
    // session. If it did, the last beat would be only 10 s old at the check below and the session
    // would still be online.
    EXPECT_EQ(statusOf([&] { timed.Heartbeat({{"token", older["token"]}, {"typing", "yes"}}); }), 400);
    t += std::chrono::seconds(10); // 35 s since the last beat that counted
    EXPECT_EQ(timed.OnlineCount(), 0);

    // Two sessions of one examinee: the newer one's state is written.
    t += std::chrono::seconds(1);
    // The session went offline but its token still works, and this beat brings it back, so two
    // sessions of one examinee are online below with different states.
    timed.Heartbeat({{"token", older["token"]}, {"typing", true}}); // the older one types
    t += std::chrono::seconds(1);
    timed.Login({{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "B"}, {"mode", "exam"}});
    for (int i = 0; i < 4; ++i) {
        // Emptied on each pass so that the state read back was written by UpdateOnLineState and is
        // not left over from the login.
        db.exec(QStringLiteral("update 场次档案 set 状态=''"));
        timed.UpdateOnLineState();
        EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=1")).toString(), QStringLiteral("已登录"));
    }
}

// Input and expected values of one scoring, in the order in which the cases below list them.
struct ScoreCase {
    // Given as stored in the database; the test converts it for the unit before scoring.
    const char16_t* article;
    const char16_t* typed;
    // minimum is the number of correct characters needed for a score: with 5 correct, a minimum of
    // 5 still scores and 6 gives 0.
    int seconds, formula, unit, minimum;
    int correct, wrong, extra, missing, unfinished;
    double accuracy, speed, score;
};

class ScoringTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoringTest, HandCheckedTexts)
{
    const ScoreCase& c = GetParam();
    const examserver::Score s = examserver::ScoreAttempt(exam::ArticleForUnit(QString::fromUtf16(c.article), c.unit),
                                                         QString::fromUtf16(c.typed), c.seconds, c.formula, c.minimum)
                                    .value();
    EXPECT_EQ(s.correct, c.correct);
    EXPECT_EQ(s.wrong, c.wrong);
    EXPECT_EQ(s.extra, c.extra);
    EXPECT_EQ(s.missing, c.missing);
    EXPECT_EQ(s.unfinished, c.unfinished);
    EXPECT_DOUBLE_EQ(s.accuracy, c.accuracy);
    EXPECT_DOUBLE_EQ(s.speed, c.speed);
    EXPECT_DOUBLE_EQ(s.score, c.score);
}

// Article of 10, typed "abXdef" (one wrong, four untyped) in 60 s: 5 correct of 6 typed.
INSTANTIATE_TEST_SUITE_P(
    Formulas, ScoringTest,
    ::testing::Values(ScoreCase{u"abcdefghij", u"abXdef", 60, 0, 3, 0, 5, 1, 0, 0, 4, 83.33, 5, 50},
                      ScoreCase{u"abcdefghij", u"abXdef", 60, 1, 3, 0, 5, 1, 0, 0, 4, 83.33, 5, 83.33},
                      ScoreCase{u"abcdefghij", u"abXdef", 60, 2, 3, 0, 5, 1, 0, 0, 4, 83.33, 5, 97},
                      ScoreCase{u"abcdefghij", u"abXdef", 60, 3, 3, 0, 5, 1, 0, 0, 4, 83.33, 5, 41.67},
                      ScoreCase{u"abcdefghij", u"abXdef", 60, 4, 3, 0, 5, 1, 0, 0, 4, 83.33, 5, 5},
                      // below the minimum correct count the score is 0
                      ScoreCase{u"abcdefghij", u"abXdef", 60, 1, 3, 6, 5, 1, 0, 0, 4, 83.33, 5, 0},
                      // exactly the minimum scores
                      ScoreCase{u"abcdefghij", u"abXdef", 60, 1, 3, 5, 5, 1, 0, 0, 4, 83.33, 5, 83.33},
                      // an extra and a left-out character inside the typed range
                      ScoreCase{u"春眠不觉晓处处", u"春眠眠不晓处处", 30, 1, 3, 0, 6, 0, 1, 1, 0, 85.71, 12, 85.71},
                      // unit 1: the article is compared full width, so half-width typing is all wrong
                      ScoreCase{u"ab c", u"ab c", 60, 1, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0},
                      // the whole article reached, its last "a" left out after the last typed character: that is
                      // untyped, not 少打 (a, b, b, b match; the typed a, a and b are extra)
                      ScoreCase{u"abbba", u"aababbb", 60, 1, 3, 0, 4, 0, 3, 0, 1, 57.14, 4, 57.14},
                      // unit 2: a full-width article is compared half width
                      ScoreCase{u"ａｂ", u"ab", 60, 1, 2, 0, 2, 0, 0, 0, 0, 100, 2, 100}));

} // namespace
