/*
 * Runs the exam server on a local port and talks to it over real HTTP, checking statuses, headers
 * and bodies together with what reached the database, the session list and the log. The fixture
 * starts the server, and its helpers log an examinee in and send requests; most tests pass the
 * token from a login on to a later request. Server, service and database share one process, so a
 * test can break or lock the database, swap a file or call the service directly between two
 * requests. The order matters: the server must be started before its port is known, and a login
 * must come before a request that needs a token.
 */
#include "ExamServer.h"
#include "WebAssets.h"
#include "ServerFixture.h"
#include "exam/SlotSettingTable.h"
#include "data/Database.h"
#include "support/DemoFolder.h"
#include "util/CodePage.h"
#include "util/Common.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <future>
#include <unistd.h>
#include <httplib.h>
#include <sqlcipher/sqlite3.h>

using examserver::json;

namespace {

// Puts a listening server on top of the service, database and folder that the base fixture
// provides. GoogleTest builds a new fixture for each test, so sessions and rows do not carry over
// from one to the next.
class HttpServerTest : public ServerFixture {
protected:
    void SetUp() override
    {
        // The base goes first because the steps below use the service it prepares.
        ServerFixture::SetUp();
        ASSERT_TRUE(server.Start(0));
        // Port 0 lets the system pick a free port, so the real number can only be read after a
        // successful start.
        port = server.Port();
        service.SetTestSession(1);
    }
    // Only a hang reaches the timeout: the practice lane runs at the lowest priority, so on a
    // loaded machine its answer can take long.
    static void patient(httplib::Client& client) { client.set_read_timeout(120, 0); }
    // Each call uses a client of its own, so no connection is shared between requests. When no
    // response arrives the result tests false, which is different from an HTTP error status such
    // as 404.
    httplib::Result post(const std::string& path, const std::string& body)
    {
        httplib::Client client("127.0.0.1", port);
        patient(client);
        return client.Post(path.c_str(), body, "application/json");
    }
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {})
    {
        httplib::Client client("127.0.0.1", port);
        patient(client);
        return client.Get(path.c_str(), headers);
    }
    // Performs a real exam login for examinee 1001 on each call, so it leaves a session behind as
    // well as returning a token. A refused login has no token to read, and the conversion to a
    // string then throws and fails the test.
    std::string token()
    {
        auto r = post("/api/login", R"({"examineeNumber":"1001","password":"123456","computerName":"PC","mode":"exam"})");
        return json::parse(r->body)["token"].get<std::string>();
    }

    // Built on the base fixture's service, and as a member of the derived class it is destroyed
    // before that service. The two strings are the name and password the administrator's list asks
    // for.
    examserver::ExamServer server{service, QStringLiteral("AdminSa"), QStringLiteral("C7D20E83-5F1B-4A96-9E04-3B8C71F6A2D5")};
    int port = 0;
};

// One refused request: where it goes, what it carries and the exact status expected. The name only
// labels failures.
struct BadRequest {
    const char* name;
    const char* path;
    // An owned string, because one case builds its body at run time and the test edits its copy to
    // insert a token.
    std::string body;
    int status;
};

class BadRequestTest : public HttpServerTest, public ::testing::WithParamInterface<BadRequest> {};

// Sends one bad request and then checks three things: the exact status, a JSON object with a
// non-empty error text, and result tables that are still empty.
TEST_P(BadRequestTest, GetsA4xxWithAMessageAndChangesNothing)
{
    std::string body = GetParam().body;
    // Logs in for every case, even those that send no token, so the empty tables below also show
    // that a login by itself stores no result.
    const std::string t = token();
    // The search is case sensitive, so in {"token":"TOKEN"} it passes over the key and finds the
    // value. Five characters, the length of the placeholder, give way to the real token.
    if (const auto at = body.find("TOKEN"); at != std::string::npos)
        body.replace(at, 5, t);
    auto r = post(GetParam().path, body);
    ASSERT_TRUE(r) << GetParam().name;
    EXPECT_EQ(r->status, GetParam().status) << GetParam().name << ": " << r->body;
    // With exceptions turned off, a reply that is not JSON becomes a discarded value, which is not
    // an object. The next assertion then fails and prints the body instead of the test ending in
    // an exception.
    const json reply = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << r->body;
    // A missing error key falls back to the empty string, so it fails just as an empty message
    // does.
    EXPECT_FALSE(reply.value("error", "").empty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网考试")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习")).toInt(), 0);
}

// The statuses separate kinds of refusal. A token nobody was given is 401, while a real token from
// the wrong mode is 403. The oversized body is 2 << 20 = 2097152 spaces, which is not valid JSON
// either, so 413 instead of 400 shows that size is judged before content. The negative time ends
// one hour before it starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRequestTest,
    ::testing::Values(BadRequest{"malformed json", "/api/login", "{\"examineeNumber\":", 400},
                      BadRequest{"not an object", "/api/login", "[1,2]", 400},
                      BadRequest{"missing fields", "/api/login", R"({"examineeNumber":"1001"})", 400},
                      BadRequest{"wrong type", "/api/login", R"({"examineeNumber":1001,"password":"1","computerName":"","mode":"exam"})", 400},
                      BadRequest{"bad mode", "/api/login", R"({"examineeNumber":"1001","password":"1","computerName":"","mode":"x"})", 400},
                      BadRequest{"oversized body", "/api/login", std::string(2 << 20, ' '), 413},
                      BadRequest{"unknown token", "/api/heartbeat", R"({"token":"ffffffffffffffffffffffffffffffff"})", 401},
                      BadRequest{"negative time", "/api/exam/result",
                                 R"({"token":"TOKEN","slotId":1,"startTime":"2030-01-01 10:00:00","endTime":"2030-01-01 09:00:00","typedText":"x"})", 400},
                      BadRequest{"practice result with an exam token", "/api/practice/result",
                                 R"({"token":"TOKEN","startTime":"2024-01-01 10:00:00","endTime":"2024-01-01 10:01:00","articleText":"春","typedText":"x"})", 403},
                      BadRequest{"unknown endpoint", "/api/nothing", "{}", 404}));

TEST_F(HttpServerTest, AdministratorListNeedsTheCredential)
{
    // Called for its side effect: the list checked below must hold exactly this one session.
    token();
    EXPECT_EQ(get("/api/admin/sessions")->status, 401);
    // The name is right and only the password is wrong, so the name alone must not be enough.
    const auto wrong = httplib::make_basic_authentication_header("AdminSa", "guess");
    EXPECT_EQ(get("/api/admin/sessions", {wrong})->status, 401);
    const auto right = httplib::make_basic_authentication_header("AdminSa", "C7D20E83-5F1B-4A96-9E04-3B8C71F6A2D5");
    auto r = get("/api/admin/sessions", {right});
    ASSERT_EQ(r->status, 200);
    const json list = json::parse(r->body);
    ASSERT_EQ(list["sessions"].size(), 1u);
    EXPECT_EQ(list["sessions"][0]["examineeNumber"], "1001");
    EXPECT_EQ(r->body.find("token"), std::string::npos); // tokens are never handed out here
}

TEST_F(HttpServerTest, UpdateDownloadServesListedFilesOnly)
{
    const QString update = folder.file(QStringLiteral("UpdateFile/UpdateClient"));
    QDir(update).mkpath(QStringLiteral("sub"));
    folder.write(QStringLiteral("UpdateFile/UpdateClient/sub/客户端.dll"), "binary\x01\x02");
    { // named in code page 936, as a Windows tool leaves it
        // The path is joined as bytes and opened with fopen, because Qt's file classes would
        // encode the name themselves and it would not end up on disk in code page 936.
        const QByteArray native = QFile::encodeName(update) + "/sub/" + cp936::fromUnicode(QStringLiteral("补丁.txt"));
        FILE* f = std::fopen(native.constData(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("gbk named", f);
        std::fclose(f);
    }
    // The manifest is made between the writes on purpose: the two files above are in it, while
    // unlisted.txt, written afterwards, exists on disk but is not listed.
    MakeUpdateFileMd5(update);
    folder.write(QStringLiteral("UpdateFile/UpdateClient/unlisted.txt"), "x");

    auto manifest = get("/api/update/manifest");
    ASSERT_EQ(manifest->status, 200);
    EXPECT_EQ(QByteArray::fromStdString(manifest->body), folder.read(QStringLiteral("UpdateFile/UpdateClient/UpdateFile.md5")));
    // Requests name files as the manifest does, with backslashes and from the update folder down.
    // Encoding is needed for the backslashes and the Chinese characters.
    auto file = get("/api/update/file?path=" + httplib::detail::encode_query_param("\\sub\\客户端.dll"));
    ASSERT_EQ(file->status, 200);
    EXPECT_EQ(file->body, std::string("binary\x01\x02"));
    // The request spells the name in UTF-8 although the disk holds it in code page 936, so the
    // server has to match the two spellings.
    auto gbkFile = get("/api/update/file?path=" + httplib::detail::encode_query_param("\\sub\\补丁.txt"));
    ASSERT_EQ(gbkFile->status, 200) << gbkFile->body;
    EXPECT_EQ(gbkFile->body, "gbk named");
    // Even a listed file is refused when asked for with forward slashes. The entry holding %2F is
    // encoded once more below, so after one decoding the server sees a literal %2F and not a
    // slash.
    for (const char* path : {"/sub/客户端.dll", "\\..\\data.db", "\\sub\\..\\..\\data.db", "..%2Fdata.db", "/../data.db",
                             "\\unlisted.txt", "/etc/passwd"}) {
        auto r = get(std::string("/api/update/file?path=") + httplib::detail::encode_query_param(path));
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->status == 403 || r->status == 404) << path << " " << r->status;
        EXPECT_EQ(r->body.find("SQLite"), std::string::npos);
    }
}

TEST_F(HttpServerTest, LinkInTheUpdateFolderToTheDatabaseIsRefused)
{
    const QString update = folder.file(QStringLiteral("UpdateFile/UpdateClient"));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("data.db")), update + QStringLiteral("/data.db")));
    MakeUpdateFileMd5(update);
    // Without this check a 403 could merely mean that the name was not in the manifest. Being
    // listed, the link has to be refused for where it leads.
    ASSERT_TRUE(folder.read(QStringLiteral("UpdateFile/UpdateClient/UpdateFile.md5")).contains("data.db|")); // listed
    auto r = get(std::string("/api/update/file?path=") + httplib::detail::encode_query_param("\\data.db"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
}

// The page's settings.js is the table's, made by the build and served with the page.
TEST_F(HttpServerTest, ThePageIsServedWithTheSettingsOfTheTable)
{
    const auto r = get("/settings.js");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // The expected text is generated from the table while the test runs, so a served copy that no
    // longer matches the table fails here.
    EXPECT_EQ(QString::fromStdString(r->body), exam::PageSettingsModule());
    const auto state = get("/state.js");
    ASSERT_TRUE(state);
    // The page's own script imports this relative name, so the settings must stay available at
    // exactly this path.
    EXPECT_NE(state->body.find("from './settings.js'"), std::string::npos);
}

// A failure inside the server (here the register's table is gone) answers 500 with a short
// request id and no SQL or exception text; the details go to standard error under that id.
TEST_F(HttpServerTest, AnInternalFailureTellsTheClientNoDetails)
{
    // With the table renamed, the login's query fails inside SQLite, while the connection and the
    // request itself are still good.
    db.exec(QStringLiteral("alter table 考生档案 rename to 考生档案_gone"));
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error so it can be put back. Redirecting the
    // descriptor, and not just a stream object, also catches what the server's threads write,
    // since they share the process.
    const int saved = ::dup(STDERR_FILENO);
    const QString log = folder.file(QStringLiteral("stderr.txt"));
    const int into = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(into, STDERR_FILENO);
    auto r = post("/api/login", R"({"examineeNumber":"1001","password":"123456","computerName":"PC","mode":"exam"})");
    // Standard error is restored before the first assertion: a failing ASSERT leaves the test at
    // once, and later output would otherwise still go into the file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(into);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    const json body = json::parse(r->body);
    EXPECT_EQ(body["error"], "服务器内部错误");
    const std::string id = body.value("requestId", "");
    EXPECT_EQ(id.size(), 8u);
    EXPECT_EQ(r->body.find("考生档案"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("no such table"), std::string::npos) << r->body;
    const QString details = QString::fromUtf8(folder.read(QStringLiteral("stderr.txt")));
    // The same id in the reply and in the log is what lets a maintainer find the details behind a
    // client's report.
    EXPECT_TRUE(details.contains(QString::fromStdString(id)) && details.contains(QStringLiteral("考生档案"))) << details.toStdString();
}

TEST_F(HttpServerTest, StopDoesNotWaitForAConnectedClient)
{
    httplib::Client keepAlive("127.0.0.1", port);
    keepAlive.set_keep_alive(true);
    // This request opens the connection that then stays idle, so Stop really has a connected
    // client to deal with.
    ASSERT_EQ(keepAlive.Post("/api/heartbeat", json{{"token", token()}}.dump(), "application/json")->status, 200);
    // A connection that is neither closed nor used while Stop runs: it returns all the same (the
    // bound only tells a hang from a stop, it measures nothing).
    auto stopped = std::async(std::launch::async, [&] { server.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // A new client is needed to show that the port no longer accepts connections; the result tests
    // false because there is no response at all.
    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/api/update/manifest"));
}

} // namespace

namespace {

TEST_F(HttpServerTest, ThePageIsServedWithItsHeadersAndNothingElseIs)
{
    auto page = get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<script type=\"module\" src=\"/app.js\">"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
    const std::string etag = page->get_header_value("ETag");
    EXPECT_EQ(etag.size(), 34u);
    // The no-cache header makes a browser ask again before each use, and sending the tag back
    // turns that question into a short 304 without the page's body.
    EXPECT_EQ(get("/", {{"If-None-Match", etag}})->status, 304);
    EXPECT_EQ(get("/?seat=PC-07")->status, 200);
    size_t total = 0;
    for (const char* path : {"/", "/app.js", "/state.js", "/marking.js", "/style.css"}) {
        auto r = get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        total += r->body.size();
    }
    EXPECT_LE(total, 100u * 1024); // the page and its files, uncompressed
    // Each file sent from where it is compiled in is those bytes exactly, whole, to every reader.
    httplib::Client c("127.0.0.1", port);
    for (const examserver::WebAsset& asset : examserver::WebAssets()) {
        // The index file is stored under its file name but served only as the root; asking for
        // /index.html is a 404, as checked further down.
        const std::string path = std::string(asset.path) == "/index.html" ? "/" : asset.path;
        for (int reader = 0; reader < 2; ++reader) {
            auto r = c.Get(path);
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->body, std::string(asset.data, asset.size)) << path;
        }
        // A HEAD answer must announce the length that GET would send and still carry no body.
        auto head = c.Head(path);
        ASSERT_TRUE(head) << path;
        EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(asset.size)) << path;
        EXPECT_TRUE(head->body.empty()) << path;
    }
    EXPECT_EQ(get("/app.js")->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // Every answer, refusals and the API's too, carries the page's policy.
    for (const char* path : {"/", "/nothing", "/index.html", "/app.js?x=1", "/?seat=1&next=/evil", "/api/update/manifest"}) {
        auto r = get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->get_header_value("Content-Security-Policy"),
                  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; object-src 'none'; frame-ancestors 'none'; "
                  "base-uri 'none'")
            << path;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << path;
        EXPECT_EQ(r->get_header_value("Cross-Origin-Opener-Policy"), "same-origin") << path;
    }
    // Query strings are matched strictly: a lone seat parameter was accepted above, but adding a
    // second one, or putting a query on a script, gives 404.
    for (const char* path : {"/nothing", "/index.html", "/app.js?x=1", "/?seat=1&next=/evil", "/../db.ini", "/web/app.js"})
        EXPECT_EQ(get(path)->status, 404) << path;
}

TEST_F(HttpServerTest, APracticeLoginGetsAnArticleFromTheWordLibraryAndAnExamLoginDoesNot)
{
    CopyDemoWordLibrary(folder);
    // The service has to be told the library's path and key before an article is asked for. The
    // key is derived from the folder the library was copied into.
    service.SetWordLibrary(folder.file(QStringLiteral("fontlib.db")), TDataModule1::WordLibraryKey(folder.path()));
    auto practice = post("/api/login", R"({"examineeNumber":"1001","password":"123456","computerName":"PC","mode":"practice"})");
    const std::string practiceToken = json::parse(practice->body)["token"].get<std::string>();
    auto article = post("/api/practice/article", json{{"token", practiceToken}}.dump());
    ASSERT_TRUE(article) << httplib::to_string(article.error());
    ASSERT_EQ(article->status, 200) << article->body;
    const QString text = QString::fromStdString(json::parse(article->body)["text"].get<std::string>());
    EXPECT_GE(text.size(), 300);
    EXPECT_LT(text.size(), 400);
    // The result is scored against the article handed out, whatever article the client sends.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    auto graded = post("/api/practice/result", json{{"token", practiceToken},
                                                    {"startTime", now.toStdString()},
                                                    {"endTime", now.toStdString()},
                                                    {"articleText", "自己出题"},
                                                    {"typedText", "自己出题"}}
                                                   .dump());
    ASSERT_EQ(graded->status, 200) << graded->body;
    // The typed text has four characters, so a total equal to the article's length can only come
    // from the text the server remembered for this token.
    EXPECT_EQ(json::parse(graded->body)["总字数"], text.size()) << "not the 4 characters the client sent";
    // The two refusals differ: an exam token is known but has no right to practice articles, while
    // the made-up one is not known at all.
    EXPECT_EQ(post("/api/practice/article", json{{"token", token()}}.dump())->status, 403);
    EXPECT_EQ(post("/api/practice/article", R"({"token":"ffffffffffffffffffffffffffffffff"})")->status, 401);
}

// The library is only read: nothing appears beside it. Copied over in place, it is read
// afresh; unreadable meanwhile, a practice article is refused 503 with a message.
TEST_F(HttpServerTest, TheWordLibraryIsReadAsItIsAndOpenedAgainOnceReplaced)
{
    CopyDemoWordLibrary(folder);
    const QString library = folder.file(QStringLiteral("fontlib.db"));
    service.SetWordLibrary(library, TDataModule1::WordLibraryKey(folder.path()));
    auto practice = post("/api/login", R"({"examineeNumber":"1001","password":"123456","computerName":"PC","mode":"practice"})");
    const std::string t = json::parse(practice->body)["token"].get<std::string>();
    const auto article = [&] { return post("/api/practice/article", json{{"token", t}}.dump()); };
    ASSERT_EQ(article()->status, 200);
    // These are the side files SQLite creates next to a database it writes to or opens in
    // write-ahead mode.
    for (const char* beside : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFile::exists(library + QLatin1String(beside))) << beside;
    QFile file(library);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    // Writes through one open handle, so the path keeps naming the same file and the change shows
    // only in the file itself. The flush pushes Qt's buffer out before the next request reads it.
    // A failed ASSERT in here leaves only the lambda, not the test.
    const auto overwrite = [&](const QByteArray& bytes) { // in place, as cp does
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
        ASSERT_TRUE(file.flush());
    };
    // The garbage is exactly as long as the library, so the file's size gives no hint of the
    // change.
    overwrite(QByteArray(whole.size(), 'x'));
    auto refused = article();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_FALSE(json::parse(refused->body).value("error", "").empty()) << refused->body;
    overwrite(whole);
    EXPECT_EQ(article()->status, 200);
    // Another library of the same key copied over it: its words, none of the first one's.
    const QString other = folder.file(QStringLiteral("other.db"));
    ASSERT_TRUE(QFile::copy(library, other));
    {
        // The inner scope closes this connection before the file is read back, so the copy holds
        // the finished edit.
        Database edit;
        edit.open(other, TDataModule1::WordLibraryKey(folder.path()));
        // Each word becomes as many 龘 as its length column says, so a two-character word turns
        // into 龘龘 and the lengths still agree. The source string covers words of up to four
        // characters.
        edit.exec(QStringLiteral("update 字词组库 set 字词=substr('龘龘龘龘', 1, 字数)"));
    }
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    overwrite(otherFile.readAll());
    // Overwriting in place does not shorten a file, so whatever the earlier content had beyond the
    // new end is cut off here.
    ASSERT_TRUE(file.resize(otherFile.size()));
    auto replaced = article();
    ASSERT_EQ(replaced->status, 200);
    const QString text = QString::fromStdString(json::parse(replaced->body)["text"].get<std::string>());
    EXPECT_FALSE(text.isEmpty());
    // 0x9F98 is 龘, so the count equals the length only if no other character is left. The check
    // for empty text comes first because zero would equal zero.
    EXPECT_EQ(text.count(QChar(0x9F98)), text.size()) << text.toStdString();
}

// Another process holding the file's write lock past the busy timeout (a large import): the
// client is told to come again, never 500.
TEST_F(HttpServerTest, ADatabaseHeldByAnotherProcessIsAnswered503WithRetryAfter)
{
    // A wait of 50 ms makes the refusal come quickly; the lock below is held until the test
    // releases it.
    sqlite3_busy_timeout(db.handle(), 50); // the console's connection waits this long here
    Database other;
    other.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
    // IMMEDIATE takes the write lock at once, without waiting for a first write, so the database
    // is already held when the login arrives.
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    const std::string login = R"({"examineeNumber":"1001","password":"123456","computerName":"PC","mode":"exam"})";
    auto refused = post("/api/login", login);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503) << refused->body;
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    EXPECT_FALSE(json::parse(refused->body).value("error", "").empty());
    other.exec(QStringLiteral("ROLLBACK"));
    // The very same login succeeds once the lock is gone, so the refusal left nothing behind that
    // blocks a retry.
    EXPECT_EQ(post("/api/login", login)->status, 200);
}

TEST_F(HttpServerTest, AHeartbeatsCountOfLeavingThePageReachesTheSessionList)
{
    const std::string t = token();
    EXPECT_EQ(post("/api/heartbeat", json{{"token", t}, {"leftWindow", 3}}.dump())->status, 200);
    // The refused values are a negative number, one that is too large, a number sent as text and a
    // fraction.
    for (const json& bad : {json(-1), json(100001), json("2"), json(1.5)})
        EXPECT_EQ(post("/api/heartbeat", json{{"token", t}, {"leftWindow", bad}}.dump())->status, 400) << bad.dump();
    const json sessions = service.Sessions()["sessions"];
    ASSERT_EQ(sessions.size(), 1u);
    // Still 3 after the four refused heartbeats, so a bad count does not replace the last good
    // one.
    EXPECT_EQ(sessions[0]["leftWindow"], 3);
}

} // namespace
