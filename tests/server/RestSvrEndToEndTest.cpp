/*
 * Loads the built RestSvr.so as a component, starts its HTTP server on the loopback address and
 * checks what real requests leave in the database. Most tests follow one order: create the server
 * on port 0, ask which port it got, hand over the fixture's database connection, choose the test
 * session, then send requests. The server and the test's own queries share that connection, so a
 * stored row can be read as soon as the reply is in. The remaining checks reach the library's
 * plain exports through dlsym and look at how loading fails.
 */
#include "ServerFixture.h"
#include "app/LiveRoom.h"
#include "app/RestSvrDLL.h"
#include "results/ResultQueries.h"
#include "simclient/SimClient.h"

#include <QFile>
#include <dlfcn.h>
#include <httplib.h>
#include <unistd.h>
#include <thread>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

using examserver::json;

namespace {

// RestSvr.so copied into the program folder and loaded the way the console loads it.
class RestSvrEndToEnd : public ServerFixture {
protected:
    // The base fixture goes first because the copy needs its folder, and the loader is given only
    // that folder's path. If the copy fails, the assertion leaves component null.
    void SetUp() override
    {
        ServerFixture::SetUp();
        ASSERT_TRUE(QFile::copy(QStringLiteral(RESTSVR_SO), folder.file(QStringLiteral("RestSvr.so"))));
        component = LoadRestSvrDLL(folder.path());
    }
    // The null check covers a SetUp that stopped before loading. The server is stopped here, while
    // the fixture's folder and database connection still exist.
    void TearDown() override
    {
        if (component)
            component->FreeServer();
    }
    std::unique_ptr<IRestSvr> component;
};

TEST_F(RestSvrEndToEnd, LiveSlotWithSimulatedClients)
{
    // Port 0 lets the system choose a free port, so the real number can be asked for only after
    // this call.
    ASSERT_EQ(component->CreateServer(0, QStringLiteral("AdminSa"), QStringLiteral("C7D20E83-5F1B-4A96-9E04-3B8C71F6A2D5")), 1);
    const int port = component->ServerPort();
    ASSERT_GT(port, 0);
    component->SetFdConnection(db.handle()); // the console's real encrypted connection
    component->SetTestSession(1);

    // Examinees 1001 to 1004 sit at PC-0 to PC-3. Each has its own seed, so their simulated typing
    // differs between them but not between runs.
    std::vector<simclient::ExamineeOptions> examinees;
    for (int i = 0; i < 4; ++i) {
        simclient::ExamineeOptions o;
        o.number = QString::number(1001 + i);
        o.password = QStringLiteral("123456");
        o.computer = QStringLiteral("PC-%1").arg(i);
        o.seed = static_cast<unsigned>(i + 1);
        o.typing.errorRate = 0.05;
        examinees.push_back(o);
    }
    examinees.back().exam = false; // one practises meanwhile
    simclient::LatencyLog log;
    const simclient::LoadReport report = simclient::RunLoad("127.0.0.1", port, examinees, &log);
    EXPECT_EQ(report.errors, 0) << (report.errorSamples.empty() ? "" : report.errorSamples[0].toStdString());
    EXPECT_EQ(report.stored, 4);

    // Of the four stored results, three are exam rows and one is the practice row of examinee 4,
    // the last in the list.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=1")).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习 where _ksid=4")).toInt(), 1);
    // Practice must not use up an attempt or mark the roster as handed in, so only three of the
    // four rows qualify.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 场次档案 where 考试次数=1 and 状态='已交卷' and 计算机名 like 'PC-%'")).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试 where 正确字数>0 and 所用时间>0 and 分数公式='标准公式1'")).toInt(), 3);

    // A client still connected is counted, and re-marked after the console clears the states.
    simclient::Client client("127.0.0.1", port);
    // This client stays in scope to the end of the test, so its session is still open when it is
    // counted. A count of 1 also shows that the sessions of the four simulated examinees are over.
    ASSERT_EQ(client.Login(QStringLiteral("1005"), QStringLiteral("123456"), QStringLiteral("PC-9"), true).status, 200);
    EXPECT_EQ(component->GetOnlineUserCount(), 1);
    // Blanks the state in every roster row, so the value read back below can only come from
    // UpdateOnLineState.
    db.exec(QStringLiteral("update 场次档案 set 状态= ''"));
    component->UpdateOnLineState();
    EXPECT_EQ(scalar(QStringLiteral("select 状态 from 场次档案 where _ksid=5")).toString(), QStringLiteral("已登录"));
}

// A host that registers a listener is told every change of a session, the stored result with
// its id (and the outbox row written beside it), and wrong passwords, in the order they came;
// one that lets go is told nothing more.
TEST_F(RestSvrEndToEnd, ARegisteredHostIsToldEachChange)
{
    // The listener may run on a server thread while the test reads the list, so both sides take
    // this lock.
    std::mutex mutex;
    std::vector<room::SeatChange> told;
    // The lambda holds references to locals of this test, which are gone before TearDown stops the
    // server. The listener therefore has to be let go before the test ends.
    ASSERT_TRUE(component->SetChangeListener([&](const room::SeatChange& c) {
        std::lock_guard lock(mutex);
        told.push_back(c);
    }));
    ASSERT_EQ(component->CreateServer(0, QStringLiteral("AdminSa"), QStringLiteral("c")), 1);
    const int port = component->ServerPort();
    component->SetFdConnection(db.handle());
    component->SetTestSession(1);
    // The wrong password comes from a client of its own, so the failed login cannot touch the
    // session followed below.
    simclient::Client guess("127.0.0.1", port), client("127.0.0.1", port);
    EXPECT_EQ(guess.Login(QStringLiteral("1002"), QStringLiteral("wrong"), QStringLiteral("PC-8"), true).status, 401);
    ASSERT_EQ(client.Login(QStringLiteral("1001"), QStringLiteral("123456"), QStringLiteral("PC-1"), true).status, 200);
    ASSERT_EQ(client.Heartbeat(true, 2).status, 200);
    ASSERT_EQ(client.SubmitExam(QStringLiteral("2026-01-01 09:00:00"), QStringLiteral("2026-01-01 09:01:00"), QStringLiteral("春眠")).status, 200);
    ASSERT_EQ(client.Logout().status, 200);
    // Copied under the lock so that the checks below can read it without holding the lock.
    std::vector<room::SeatChange> seen;
    {
        std::lock_guard lock(mutex);
        seen = told;
    }
    using Kind = room::SeatChange::Kind;
    // One change for each request: wrong password, login, heartbeat, result, logout. Handing in
    // gives a single Result change, with no separate Session change beside it.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].kind, Kind::WrongPassword);
    EXPECT_EQ(seen[0].number, QStringLiteral("1002"));
    EXPECT_EQ(seen[0].wrongPasswords, 1);
    EXPECT_EQ(seen[1].kind, Kind::Session);
    EXPECT_EQ(seen[1].state, QStringLiteral("已登录"));
    EXPECT_EQ(seen[1].computerName, QStringLiteral("PC-1"));
    EXPECT_TRUE(seen[1].exam);
    EXPECT_EQ(seen[1].slotId, 1);
    // The change carries the id of the roster row, which belongs to an examinee within a slot, so
    // it is looked up by both.
    const int rosterId = scalar(QStringLiteral("select _id from 场次档案 where _ccid=1 and 考生号='1001'")).toInt();
    EXPECT_EQ(seen[1].rosterId, rosterId);
    EXPECT_EQ(seen[2].kind, Kind::Session);
    EXPECT_EQ(seen[2].state, QStringLiteral("考试中"));
    EXPECT_EQ(seen[2].typedCount, 2);
    EXPECT_EQ(seen[3].kind, Kind::Result);
    EXPECT_TRUE(seen[3].submitted);
    const long long stored = scalar(QStringLiteral("select max(_id) from 联网考试")).toLongLong();
    EXPECT_EQ(seen[3].resultId, stored);
    // The newest outbox row must name the same result as the change did. For result 1 in slot 1
    // the joined text is 联网考试/1/1.
    EXPECT_EQ(scalar(QStringLiteral("select 种类 || '/' || _ccid || '/' || 结果_id from 变更记录 order by _id desc limit 1")).toString(),
              QStringLiteral("联网考试/1/%1").arg(stored));
    EXPECT_EQ(seen[4].kind, Kind::Ended);

    // Applied, the changes give the room the server's own list gives.
    room::LiveSessions live;
    // After these five changes 1001 has come and gone. The login of 1003 that follows gives both
    // lists a live session to compare.
    for (const room::SeatChange& c : seen)
        live.Apply(c, room::LiveSessions::Clock::now());
    ASSERT_EQ(client.Login(QStringLiteral("1003"), QStringLiteral("123456"), QStringLiteral("PC-3"), true).status, 200);
    {
        std::lock_guard lock(mutex);
        // The last entry is the change for the login just answered. The lock is needed again
        // because the listener is still registered.
        live.Apply(told.back(), room::LiveSessions::Clock::now());
    }
    const auto roster = room::ReadRoster(db, 1);
    // Both rooms are built from the same roster, slot and order, so a difference in seats can only
    // come from the sessions.
    const room::Room pushed = room::BuildRoom(roster, live.At(1, room::LiveSessions::Clock::now()), 1, room::Order::ByNumber);
    const room::Room listed = room::BuildRoom(roster, component->Sessions(), 1, room::Order::ByNumber);
    EXPECT_EQ(pushed.seats, listed.seats);

    // Let go before the size is taken, so the heartbeat below is the one event that could still
    // make the list grow.
    component->SetChangeListener({});
    const size_t before = told.size();
    ASSERT_EQ(client.Heartbeat(true, 3).status, 200);
    EXPECT_EQ(told.size(), before) << "told after letting go";
}

TEST_F(RestSvrEndToEnd, SecondCreateServerMovesThePortAndKeepsSessions)
{
    ASSERT_EQ(component->CreateServer(0, QStringLiteral("AdminSa"), QStringLiteral("c")), 1);
    const int first = component->ServerPort();
    component->SetFdConnection(db.handle());
    component->SetTestSession(1);
    simclient::Client client("127.0.0.1", first);
    ASSERT_EQ(client.Login(QStringLiteral("1001"), QStringLiteral("123456"), QStringLiteral("PC"), true).status, 200);

    // Each pass starts the server again on a system-chosen port until the number differs. With the
    // same number, the check that the old port is closed would mean nothing.
    int second = first;
    while (second == first) { // the system may hand the freed port out again
        ASSERT_EQ(component->CreateServer(0, QStringLiteral("AdminSa"), QStringLiteral("c")), 1);
        second = component->ServerPort();
    }
    component->SetFdConnection(db.handle());
    // An httplib result is false when no response came at all, so this fails if anything still
    // answers on the old port.
    EXPECT_FALSE(httplib::Client("127.0.0.1", first).Get("/api/update/manifest"));
    simclient::Client moved("127.0.0.1", second);
    // The new client has not logged in. It sends the token issued on the old port, and that is
    // accepted only if the sessions outlived the restart.
    const simclient::Reply beat = moved.Post("heartbeat", "/api/heartbeat", {{"token", client.Token()}});
    EXPECT_EQ(beat.status, 200); // the session of the old port goes on
}

// The examinee's result is reset while the client, which never had the answer, still resends
// its attempt: it is stored afresh, within the slot's attempts, not answered 500.
// The cap per address is the folder's setting, read when the server starts; what it refuses is
// counted per address in the session list the room view reads.
TEST_F(RestSvrEndToEnd, TheCapPerAddressIsTheFoldersSettingAndItsRefusalsAreListed)
{
    folder.write(QStringLiteral("Config.ini"), "[配置]\r\n每地址连接数=8\r\n");
    ASSERT_EQ(component->CreateServer(0, QStringLiteral("AdminSa"), QStringLiteral("c")), 1);
    const int port = component->ServerPort();
    // The sockets are kept open because a closed one would give its place back, and the ninth
    // might then be let in.
    std::vector<int> held;
    for (int i = 0; i < 9; ++i) { // one over the cap of eight
        // Bare sockets that send no request: the cap counts connections, so this test needs
        // neither a login nor a database connection.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connecting succeeds for the ninth socket too, because the system completes the handshake
        // before the server accepts. The refusal shows only in the server's own count.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        held.push_back(fd);
    }
    json refused = json::object();
    // Waits up to about five seconds, 500 tries 10 ms apart. Both lookups have defaults, so a list
    // that does not mention the address yet reads as 0 instead of throwing.
    for (int tries = 0; tries < 500 && refused.value("127.0.0.1", 0) == 0; ++tries) { // counted when the acceptor reaches it
        refused = json::parse(component->Sessions().toStdString()).value("refusedConnections", json::object());
        if (refused.value("127.0.0.1", 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(refused.value("127.0.0.1", 0), 1) << refused.dump();
    for (int fd : held)
        ::close(fd);
}

// Takes one attempt id through three situations: a reset followed by a new login, an attempt row
// whose result is gone, and a reset followed by a resend on the old login. Each must end with
// exactly one stored result.
TEST_F(RestSvrEndToEnd, AnAttemptResentAfterAResetIsStoredAfresh)
{
    ASSERT_EQ(component->CreateServer(0, QStringLiteral("AdminSa"), QStringLiteral("c")), 1);
    component->SetFdConnection(db.handle());
    component->SetTestSession(1);
    simclient::Client client("127.0.0.1", component->ServerPort());
    std::string lastToken;
    // Sends the same text and times on every call, so only the attempt id and the token decide how
    // the server answers.
    const auto resend = [&](const char* attempt, const std::string& token) {
        const json result{{"token", token}, {"slotId", 1}, {"startTime", "2026-01-01 00:00:00"},
                          {"endTime", "2026-01-01 00:00:30"}, {"typedText", "春眠不觉晓"}, {"attemptId", attempt}};
        return client.Post("result", "/api/exam/result", result);
    };
    // Logs in afresh before sending, and keeps the token so that the last part can send again
    // without a new login.
    const auto submit = [&](const char* attempt) {
        const json login{{"examineeNumber", "1001"}, {"password", "123456"}, {"computerName", "PC"}, {"mode", "exam"}, {"attemptId", attempt}};
        const simclient::Reply in = client.Post("login", "/api/login", login);
        EXPECT_EQ(in.status, 200) << in.body.dump();
        lastToken = in.body.value("token", "");
        return resend(attempt, lastToken);
    };
    const auto examineeRows = [&](const char* table) {
        return scalar(QStringLiteral("select count(*) from %1 where _ccid=1 and _ksid=1").arg(QString::fromUtf8(table))).toInt();
    };
    ASSERT_EQ(submit("r-1").status, 200);
    ASSERT_EQ(examineeRows("联网考试尝试"), 1);

    // Opens the same folder through a data module of its own, so the reset reaches the database
    // from outside the running server.
    TDataModule1 console(folder.path());
    results::ResetExaminee(console, 1, 1);
    EXPECT_EQ(examineeRows("联网考试"), 0);
    EXPECT_EQ(examineeRows("联网考试尝试"), 0) << "the reset takes the attempts with the results";

    const simclient::Reply again = submit("r-1");
    ASSERT_EQ(again.status, 200) << again.body.dump();
    // The flag tells a stored result from a repeated answer. A reply without the field counts as
    // not repeated.
    EXPECT_FALSE(again.body.value("repeated", false));
    EXPECT_EQ(examineeRows("联网考试"), 1);
    // It is 1 and not 2 because the reset took back the first attempt.
    EXPECT_EQ(scalar(QStringLiteral("select 考试次数 from 场次档案 where _ccid=1 and _ksid=1")).toInt(), 1);

    // A folder reset by an earlier version kept the attempt row without its result.
    db.exec(QStringLiteral("delete from 联网考试 where _ccid=1 and _ksid=1"));
    db.exec(QStringLiteral("update 场次档案 set 考试次数=0 where _ccid=1 and _ksid=1"));
    const simclient::Reply stale = submit("r-1");
    ASSERT_EQ(stale.status, 200) << stale.body.dump();
    EXPECT_EQ(examineeRows("联网考试"), 1);
    // The join finds an attempt row only if its result exists. One match shows that the attempt
    // now points to the new result, not to the deleted one.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试尝试 a join 联网考试 r on r._id=a.联网考试_id")).toInt(), 1);

    // The same login sends its attempt again after a reset (its answer was lost): stored afresh
    // too, as it was typed; another attempt on that login is still refused.
    results::ResetExaminee(console, 1, 1);
    // No login comes between the reset and this call, so the token is the one whose result was
    // just removed.
    const simclient::Reply sameLogin = resend("r-1", lastToken);
    ASSERT_EQ(sameLogin.status, 200) << sameLogin.body.dump();
    EXPECT_FALSE(sameLogin.body.value("repeated", false));
    EXPECT_EQ(examineeRows("联网考试"), 1);
    // All five characters of 春眠不觉晓 count as correct, so the text was marked again and not stored
    // empty.
    EXPECT_EQ(scalar(QStringLiteral("select 正确字数 from 联网考试 where _ccid=1 and _ksid=1")).toInt(), 5);
    // The result exists again, so the same id is now answered as a repeat. A different id on this
    // login gets 409, since one login carries one attempt.
    EXPECT_EQ(resend("r-1", lastToken).body.value("repeated", false), true);
    EXPECT_EQ(resend("r-2", lastToken).status, 409);
}

TEST_F(RestSvrEndToEnd, OtherExportsHaveTheirDocumentedBehaviour)
{
    using OpenDatasetFn = int (*)(const char16_t*, char16_t*, int);
    using TagGet = int (*)();
    using TagSet = void (*)(int);
    // RTLD_NOLOAD returns a handle only if the library is already loaded. The functions found
    // through it therefore share their state with the component under test.
    void* handle = dlopen(QFile::encodeName(folder.file(QStringLiteral("RestSvr.so"))).constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto openDataset = reinterpret_cast<OpenDatasetFn>(dlsym(handle, "OpenDataset"));
    auto getTag = reinterpret_cast<TagGet>(dlsym(handle, "GetConectionTag"));
    auto setTag = reinterpret_cast<TagSet>(dlsym(handle, "SetConectionTag"));
    component->SetFdConnection(db.handle());

    const QString select = QStringLiteral("select 考生号, 姓名 from 考生档案 where _id=1");
    // With no buffer the call only returns the length needed, in UTF-16 units and without the
    // terminator. That is why the buffer gets one unit more, and why the second call must return
    // the same number.
    const int needed = openDataset(reinterpret_cast<const char16_t*>(select.utf16()), nullptr, 0);
    ASSERT_GT(needed, 0);
    std::u16string buffer(static_cast<size_t>(needed + 1), u'\0');
    EXPECT_EQ(openDataset(reinterpret_cast<const char16_t*>(select.utf16()), buffer.data(), needed + 1), needed);
    // The terminator is cut off first, since the JSON parser would reject a trailing null
    // character.
    const json rows = json::parse(QString::fromStdU16String(buffer.substr(0, static_cast<size_t>(needed))).toStdString());
    EXPECT_EQ(rows["fields"], json({"考生号", "姓名"}));
    EXPECT_EQ(rows["rows"][0][1], "张伟");

    // Nothing but one query: no write, no transaction left open, no new key.
    for (const char* refused : {"delete from 考生档案", "BEGIN", "SAVEPOINT x", "PRAGMA rekey='other'", "/* select */ BEGIN",
                                "select 1; delete from 考生档案", "-- select\nPRAGMA key='x'"}) {
        // Several of these texts contain the word select, in a comment or as a first statement, so
        // looking for that word is not enough to accept a query.
        const QString sql = QString::fromUtf8(refused);
        std::u16string out(256, u'\0');
        openDataset(reinterpret_cast<const char16_t*>(sql.utf16()), out.data(), 256);
        EXPECT_TRUE(QString::fromStdU16String(out).contains(QStringLiteral("\"error\""))) << refused;
        // The component works on this same connection, so a BEGIN or SAVEPOINT that got through
        // would show here as an open transaction.
        EXPECT_FALSE(db.inTransaction()) << refused;
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 5);
    Database again; // still opens with its key
    again.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
    EXPECT_EQ(again.scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 5);

    EXPECT_EQ(getTag(), 0);
    component->CreateServer(0, QStringLiteral("AdminSa"), QStringLiteral("c"));
    const int port = component->ServerPort();
    component->SetFdConnection(db.handle());
    component->SetTestSession(1);
    // Set while the server is running: the next login must be turned away with 503, and clearing
    // the tag must let the same client in without a restart.
    setTag(1); // maintenance: logins wait
    EXPECT_EQ(getTag(), 1);
    simclient::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Login(QStringLiteral("1001"), QStringLiteral("123456"), QStringLiteral("PC"), true).status, 503);
    setTag(0);
    EXPECT_EQ(client.Login(QStringLiteral("1001"), QStringLiteral("123456"), QStringLiteral("PC"), true).status, 200);
}

TEST(RestSvrLoading, MissingFileOrExportCarriesTheLoadersMessage)
{
    TestFolder empty;
    try {
        LoadRestSvrDLL(empty.path());
        // By default FAIL records the failure and returns from the test. It throws nothing, so the
        // catch below cannot swallow it.
        FAIL() << "a missing component must be reported";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("RestSvr.so"))) << e.what();
    }
    TestFolder wrong; // a shared library without the exports
    // A real library gets past the loading step, so the error has to come from looking up the
    // exports, and the message must name the missing one.
    ASSERT_TRUE(QFile::copy(QStringLiteral(LIBFREEXL_SO), wrong.file(QStringLiteral("RestSvr.so"))));
    try {
        LoadRestSvrDLL(wrong.path());
        FAIL() << "a component without the exports must be reported";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("CreateServer"))) << e.what();
    }
}

} // namespace
