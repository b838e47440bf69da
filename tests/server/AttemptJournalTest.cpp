// The attempt journal: its append rules, its replay, and the flag a result keeps.
#include "AttemptJournal.h"
#include "ServerFixture.h"
#include "results/ResultQueries.h"

#include <QDateTime>

using examserver::ApiError;
using examserver::json;

namespace {

// The outcome of a service call, a successful one too: then status is 200, code is empty and
// answer is the reply. After a refusal answer holds the error's details.
struct Refusal {
    int status = 200;
    std::string code;
    json answer;
};

// Turns an ApiError into a value, so that a table of cases can compare it. Other exceptions pass
// through and fail the test.
Refusal call(const std::function<json()>& f)
{
    try {
        return {200, {}, f()};
    } catch (const ApiError& e) {
        json body = e.details();
        return {e.status(), e.code(), body};
    }
}

// An event that changes the text: at position p, d characters go and s comes in. change(1, 1, "")
// deletes the second character, change(1, 0, "眠") inserts before it. t is the time in milliseconds
// since the attempt began.
json change(int at, int removed, const char* inserted, int t = 0)
{
    return {{"t", t}, {"e", "c"}, {"p", at}, {"d", removed}, {"s", inserted}, {"v", "k"}, {"u", 1}};
}

class JournalTest : public ServerFixture {
protected:
    // The base fixture goes first, since the service is needed for what follows. The session is
    // kept for batch() and handIn().
    void SetUp() override
    {
        ServerFixture::SetUp();
        service.SetTestSession(1);
        session = login();
    }
    // Without who the batch goes out under the member session, read at each call: after session =
    // login() the new token is used. Another examinee's login must be passed in.
    json batch(int seq, json events, const char* attempt = "att-1", const json& who = {})
    {
        return {{"token", (who.is_null() ? session : who)["token"]}, {"attemptId", attempt}, {"seq", seq}, {"events", std::move(events)}};
    }
    // Counts stored batches, not events, over all attempts and examinees.
    int rows() { return scalar(QStringLiteral("select count(*) from 答题日志")).toInt(); }
    // Sent under the member session. Start and end are the same moment, so any longer time in the
    // result must come from the journal. journalSeq is the last batch number the page claims to
    // have sent.
    json handIn(const char* typed, int journalSeq, const char* attempt = "att-1")
    {
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        return service.SubmitExam({{"token", session["token"]}, {"slotId", 1}, {"startTime", now.toStdString()}, {"endTime", now.toStdString()},
                                   {"typedText", typed}, {"attemptId", attempt}, {"journalSeq", journalSeq}});
    }
    json session;
};

TEST_F(JournalTest, BatchesAreAppendedOnceInOrder)
{
    struct Step {
        const char* what;
        int seq;
        json events;
        const char* attempt;
        int status;
        std::string code;
        int stored; // the answer's highest batch held, or the expected one for a gap
        int rows;
    };
    const json a = json::array({change(0, 0, "春")}), b = json::array({change(1, 0, "眠")});
    // The steps share one journal and build on each other, so their order matters. With batch 1
    // held, number 3 is a gap: the answer names 2 as expected and nothing is stored. Batch 1 sent
    // again after batch 2 is answered with 2, the highest held. Number 2 with other events is a
    // conflict, not a repeat.
    const Step steps[] = {
        {"the first", 1, a, "att-1", 200, "", 1, 1},
        {"sent twice (its answer lost)", 1, a, "att-1", 200, "", 1, 1},
        {"a gap", 3, b, "att-1", 409, "gap", 2, 1},
        {"the next", 2, b, "att-1", 200, "", 2, 2},
        {"an earlier one again", 1, a, "att-1", 200, "", 2, 2},
        {"the same number, other events", 2, a, "att-1", 409, "conflict", 0, 2},
        {"another attempt on this login", 1, a, "att-2", 409, "otherAttempt", 0, 2},
        {"number 0", 0, a, "att-1", 400, "", 0, 2},
    };
    for (const Step& s : steps) {
        const Refusal r = call([&] { return service.AppendJournal(batch(s.seq, s.events, s.attempt)); });
        EXPECT_EQ(r.status, s.status) << s.what;
        EXPECT_EQ(r.code, s.code) << s.what;
        if (s.status == 200) {
            EXPECT_EQ(r.answer["stored"], s.stored) << s.what;
        }
        // For a gap the table's stored column holds the number the server should ask for.
        if (s.code == "gap") {
            EXPECT_EQ(r.answer["expected"], s.stored) << s.what;
        }
        EXPECT_EQ(rows(), s.rows) << s.what;
    }
}

TEST_F(JournalTest, OversizeBatchesAndOtherLoginsAreRefused)
{
    json many = json::array();
    // One event above the limit, so the count alone is the reason for refusing.
    for (int i = 0; i < examserver::journal::kMaxBatchEvents + 1; ++i)
        many.push_back(change(i, 0, "a"));
    EXPECT_EQ(call([&] { return service.AppendJournal(batch(1, many)); }).status, 413);
    // The text by itself is as long as the limit, and the JSON around it takes the batch over. It
    // is a single event, so the count is not the reason.
    const std::string big(examserver::journal::kMaxBatchBytes, 'x');
    EXPECT_EQ(call([&] { return service.AppendJournal(batch(1, json::array({change(0, 0, big.c_str())}))); }).status, 413);
    EXPECT_EQ(call([&] { return service.AppendJournal({{"token", "0123"}, {"attemptId", "att-1"}, {"seq", 1}, {"events", json::array()}}); }).status, 401);
    // Another examinee writes into attempts of their own only: the same attempt id is theirs.
    const json other = login("1002");
    EXPECT_EQ(call([&] { return service.AppendJournal(batch(1, json::array({change(0, 0, "x")}), "att-1", other)); }).status, 200);
    // The three refused batches left nothing behind, and the row is examinee 2's although the
    // attempt id is the one examinee 1 uses.
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(_ksid) from 答题日志")).toString(), QStringLiteral("2"));
    EXPECT_EQ(rows(), 1);
}

TEST_F(JournalTest, AfterTheHandInNothingIsAppended)
{
    service.AppendJournal(batch(1, json::array({change(0, 0, "春眠")})));
    handIn("春眠", 1);
    // Number 2 is the one due next, so the refusal comes from the hand-in and not from a gap.
    const Refusal late = call([&] { return service.AppendJournal(batch(2, json::array({change(2, 0, "不")}))); });
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.code, "handedIn");
    // Also from a new login of the examinee with the attempt's id.
    session = login();
    EXPECT_EQ(call([&] { return service.AppendJournal(batch(2, json::array({change(2, 0, "不")}))); }).code, "handedIn");
    EXPECT_EQ(rows(), 1);
}

TEST_F(JournalTest, TheResultKeepsWhetherItsTextIsTheJournals)
{
    struct Case {
        const char* what;
        // An array of batches, sent with the numbers 1, 2 and so on.
        json batches; // each an array of events
        int journalSeq;
        const char* typed;
        const char* verdict;
    };
    // In the first case 春x loses its x at position 1 and gets 眠 there, which gives the 春眠 handed
    // in. With batch 2 claimed but only batch 1 held, the verdict is 不全 even though the text would
    // match. A change at position 5 of an empty text can't be applied and gives 不一致.
    const Case cases[] = {
        {"typed, a slip mended", json::array({json::array({change(0, 0, "春x")}), json::array({change(1, 1, ""), change(1, 0, "眠")})}), 2, "春眠", "一致"},
        {"a line break: the area's LF, sent as CR LF", json::array({json::array({change(0, 0, "春\n眠")})}), 1, "春\r\n眠", "一致"},
        {"text the journal never saw", json::array({json::array({change(0, 0, "春")})}), 1, "春眠不觉晓", "不一致"},
        {"a batch the server lacks", json::array({json::array({change(0, 0, "春")})}), 2, "春", "不全"},
        {"a change past the text", json::array({json::array({change(5, 1, "x")})}), 1, "x", "不一致"},
        // A forged field of the wrong type is a journal that does not replay, never a refused hand-in.
        {"a count that is text", json::array({json::array({json{{"t", "0"}, {"e", "c"}, {"p", 0}, {"d", "0"}, {"s", "x"}, {"u", "1"}}})}), 1, "x", "不一致"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The sixth case comes round to 1001 again, so the used attempts are set back to 0. Each
        // case has an attempt id of its own, so no journal runs into another.
        db.exec(QStringLiteral("update 场次档案 set 考试次数=0")); // the five examinees take turns
        session = login(std::to_string(1001 + n % 5).c_str());
        const std::string attempt = "case-" + std::to_string(n++);
        int seq = 0;
        for (const json& events : c.batches)
            service.AppendJournal(batch(++seq, events, attempt.c_str()));
        handIn(c.typed, c.journalSeq, attempt.c_str());
        // The highest _id is the result just handed in; those of the earlier cases are still in
        // the table.
        EXPECT_EQ(scalar(QStringLiteral("select 日志核对 from 联网考试 where _id=(select max(_id) from 联网考试)")).toString(),
                  QString::fromUtf8(c.verdict))
            << c.what;
    }
    // A page without a journal sends no journalSeq: nothing is said.
    db.exec(QStringLiteral("update 场次档案 set 考试次数=0"));
    session = login("1001");
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    service.SubmitExam({{"token", session["token"]}, {"slotId", 1}, {"startTime", now.toStdString()}, {"endTime", now.toStdString()}, {"typedText", "春"}});
    // Null is kept apart from the three verdicts: no journal was claimed, so none was judged.
    EXPECT_TRUE(scalar(QStringLiteral("select 日志核对 from 联网考试 where _id=(select max(_id) from 联网考试)")).isNull());
}

TEST_F(JournalTest, AResetTakesTheJournalWithTheResult)
{
    service.AppendJournal(batch(1, json::array({change(0, 0, "春")})));
    handIn("春", 1);
    // The same examinee also has a practice journal, which the reset of the exam must leave alone.
    const json practice = login("1001", "practice");
    service.AppendJournal(batch(1, json::array({change(0, 0, "练")}), "practice-1", practice));
    ASSERT_EQ(rows(), 2);
    // A data module of its own on the same folder, so the reset comes in over a second connection
    // and not through the service.
    TDataModule1 console(folder.path());
    results::ResetExaminee(console, 1, 1);
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(模式) from 答题日志")).toString(), QStringLiteral("practice"));
}

TEST_F(JournalTest, AnotherDeskGoesOnWithTheJournalledAttempt)
{
    // The last event is at 9000 ms; that is where the attempt's clock stood when the desk went
    // silent.
    service.AppendJournal(batch(1, json::array({change(0, 0, "春眠", 4000)})));
    service.AppendJournal(batch(2, json::array({change(2, 0, "不觉", 9000)})));
    // The desk died ten minutes ago: five of them (the bound) are not charged.
    db.exec(QStringLiteral("update 答题日志 set 收到时间=?"),
            {QDateTime::currentDateTime().addSecs(-600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    session = login();
    // Asserted before the lookup: reading a missing key of a const json object is undefined.
    ASSERT_TRUE(session.contains("resume")) << session.dump();
    const json& resume = session["resume"];
    EXPECT_EQ(resume["attemptId"], "att-1");
    EXPECT_EQ(resume["text"], "春眠不觉");
    EXPECT_EQ(resume["seq"], 2);
    EXPECT_EQ(resume["creditMs"], 300000);
    // Of the 600 seconds of silence 300 are credited and 300 count: 9000 + 300000 = 309000. The 3
    // seconds of slack cover the test's own run time and receipt times kept in whole seconds.
    EXPECT_NEAR(resume["elapsedMs"].get<double>(), 9000 + 300000, 3000);
    // Going on from batch 3; the result counts the time of both desks.
    service.AppendJournal(batch(3, json::array({json{{"t", 310000}, {"e", "resume"}}, change(4, 0, "晓", 311000)})));
    handIn("春眠不觉晓", 3);
    EXPECT_EQ(scalar(QStringLiteral("select 日志核对 from 联网考试")).toString(), QStringLiteral("一致"));
    EXPECT_TRUE(scalar(QStringLiteral("select 标记 from 联网考试")).toString().startsWith(QStringLiteral("换机：换机 1 次")))
        << "the result keeps the journal's hints";
    // At least 309 seconds although the hand-in gives equal start and end times, so the duration
    // was taken from the journal.
    EXPECT_GE(scalar(QStringLiteral("select 所用时间 from 联网考试")).toInt(), 309);
    // Handed in: nothing is left to resume.
    EXPECT_FALSE(login().contains("resume"));
}

TEST_F(JournalTest, TheUnchargedWaitIsTheConsolesSetting)
{
    service.AppendJournal(batch(1, json::array({change(0, 0, "春", 1000)})));
    db.exec(QStringLiteral("update 答题日志 set 收到时间=?"),
            {QDateTime::currentDateTime().addSecs(-600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    // The credit is the smaller of the setting and the wait, which is 600 seconds here. One minute
    // gives 60000, zero gives nothing, and twenty minutes are cut to the whole wait. Just that
    // last value is measured on the clock, hence its tolerance. Each round logs in again, so
    // offering a resume does not use up the journal.
    for (const auto& [minutes, credit] : {std::pair{1, 60000}, {0, 0}, {20, 600000}}) {
        service.SetResumeCredit(std::chrono::minutes(minutes));
        const json resume = login()["resume"];
        EXPECT_NEAR(resume["creditMs"].get<double>(), credit, credit == 600000 ? 3000 : 0) << minutes << " minutes";
        EXPECT_NEAR(resume["elapsedMs"].get<double>(), 1000 + 600000 - resume["creditMs"].get<double>(), 3000) << minutes << " minutes";
    }
}

TEST_F(JournalTest, AJournalThatDoesNotReplayIsNotResumed)
{
    // Position 3 lies beyond the empty text. The batch is accepted all the same; the fault comes
    // out only when the journal is replayed.
    service.AppendJournal(batch(1, json::array({change(3, 1, "x")})));
    EXPECT_FALSE(login().contains("resume"));
    session = login("1002");
    service.AppendJournal(batch(1, json::array({change(0, 0, "a")}), "att-9"));
    EXPECT_EQ(login("1002")["resume"]["attemptId"], "att-9") << "each examinee's own";
}

TEST(JournalReplay, ChangesApplyInOrderAndABrokenOneIsNoText)
{
    // Replay takes each batch as JSON text, the oldest first, and gives an optional: no value when
    // an event can't be applied.
    const auto replay = [](std::vector<json> batches) {
        std::vector<std::string> dumped;
        for (const json& b : batches)
            dumped.push_back(b.dump());
        return examserver::journal::Replay(dumped);
    };
    // The inserted character lies outside the basic plane and takes two UTF-16 units; it must come
    // through whole.
    EXPECT_EQ(replay({json::array({change(0, 0, "ab"), change(1, 1, "𠀀")})}), QStringLiteral("a𠀀"));
    // The event "cs" changes no text and is passed over. Deleting all three characters leaves an
    // empty text, which is still a value and not a failed replay.
    EXPECT_EQ(replay({json::array({change(0, 0, "abc")}), json::array({json::object({{"e", "cs"}}), change(0, 3, "")})}), QString());
    EXPECT_FALSE(replay({json::array({change(1, 0, "a")})}).has_value());
    // A position sent as the text "0" is not read as a number; the whole journal then has no text.
    EXPECT_FALSE(replay({json::array({json::object({{"e", "c"}, {"p", "0"}, {"d", 0}, {"s", "a"}})})}).has_value());
}

} // namespace
