/*
 * Puts the exam service on HTTP: each registered path leads to a handler that parses the request,
 * calls the service and turns the result, or the exception thrown, into a response. Start builds a
 * server with its lanes and limits, registers the routes and keeps the server only once the port
 * is bound; Stop takes it down again. JSON handlers run inside guarded, so the service can refuse
 * by throwing an ApiError. Page files are served from memory, update files from an open
 * descriptor. The limits set on the object are read only in Start, so a later change waits for the
 * next one.
 */
#include "ExamServer.h"

#include "RequestFields.h"
#include "SharedConnection.h"
#include "WebAssets.h"
#include "data/Database.h"
#include "http/HttpServer.h"

#include <QByteArray>
#include <algorithm>
#include <QCryptographicHash>
#include <QFile>
#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace examserver {
namespace {

const std::string kJson = "application/json; charset=utf-8";

http::Response reply(int status, const json& body)
{
    return http::Response{status, kJson, body.dump(), {}, nullptr};
}

// The one form of a 500 (PROTOCOL.md): the details are on the console's standard error under the id.
std::string internalErrorBody(const std::string& requestId)
{
    return json{{"error", "服务器内部错误"}, {"requestId", requestId}}.dump();
}

// Only the id returned by ReportInternalError goes into the body; the text itself, which may be a
// database message, is not sent to the client.
http::Response internalError(const std::string& what)
{
    return http::Response{500, kJson, internalErrorBody(http::ReportInternalError(what)), {}, nullptr};
}

// The database is held by someone else for longer than a request waits: come again shortly.
http::Response busy(const std::string& message)
{
    return http::Response{503, kJson, json{{"error", message}}.dump(), {{"Retry-After", "1"}}, nullptr};
}

// Runs a handler and turns every refusal into its status and a message; nothing escapes.
template <typename Handler>
http::Response guarded(Handler&& handler)
{
    // json::exception derives from std::exception, so its clause has to stand above the last one:
    // below it, malformed JSON would be answered 500 instead of 400.
    try {
        return handler();
    } catch (const ApiError& e) {
        json body = {{"error", e.what()}};
        if (!e.code().empty())
            body["code"] = e.code();
        // Merged last, so a detail named "error" or "code" would replace the value set above.
        body.update(e.details());
        return reply(e.status(), body);
    } catch (const ConnectionBusy& e) {
        return busy(e.what());
    } catch (const DbError& e) {
        // SQLite keeps the primary code in the low byte of an extended one: SQLITE_BUSY_SNAPSHOT
        // is 517, and 517 & 0xFF is 5, SQLITE_BUSY. Without the mask such a code would become a
        // 500 instead of a 503 to be retried.
        if ((e.code() & 0xFF) == SQLITE_BUSY || (e.code() & 0xFF) == SQLITE_LOCKED)
            return busy("数据库忙，请稍后重试");
        return internalError(e.what());
    } catch (const json::exception&) {
        return reply(400, {{"error", "请求不是有效的 JSON"}});
    } catch (const std::exception& e) {
        return internalError(e.what());
    }
}

json parseBody(const http::Request& req)
{
    json body = json::parse(req.body); // throws json::exception on malformed input
    // Text such as [1] or "x" is valid JSON and parses, but the service looks its fields up by
    // name.
    if (!body.is_object())
        throw ApiError(400, "请求体必须是 JSON 对象");
    return body;
}

} // namespace

bool BasicCredentialsMatch(const std::string& header, const std::string& user, const std::string& credential)
{
    // "Basic" in any letter case (RFC 7617), then base64 of "user:credential".
    const size_t space = header.find(' ');
    // The scheme ends at the first space; "BASIC dTpw" passes here, and dTpw decodes to "u:p".
    if (space == std::string::npos || QByteArray::fromStdString(header.substr(0, space)).toLower() != "basic")
        return false;
    const QByteArray given = QByteArray::fromBase64(QByteArray::fromStdString(header.substr(space + 1)).trimmed());
    // The decoded pair is compared whole rather than split at the colon, so a credential that
    // itself contains a colon still matches.
    return fields::SameSecret(given, QByteArray::fromStdString(user + ":" + credential));
}

ExamServer::ExamServer(ExamService& service, QString adminUser, QString adminCredential)
    : m_service(service), m_user(std::move(adminUser)), m_credential(std::move(adminCredential))
{
}

ExamServer::~ExamServer()
{
    // The handlers hold this object's address, so the server's threads must be joined before the
    // members are destroyed.
    Stop();
}

void ExamServer::routes(http::Server& server)
{
    auto post = [&](const char* path, const char* lane, json (ExamService::*method)(const json&)) {
        // The handler outlives this function, so it captures this and method by value; the request
        // is used by reference only while the call lasts.
        server.Route("POST", path, lane, [this, method](const http::Request& req) {
            return guarded([&] { return reply(200, (m_service.*method)(parseBody(req))); });
        });
    };
    // Registered apart from the post helper because Login also needs the peer address, by which
    // wrong passwords are throttled.
    server.Route("POST", "/api/login", "fast", [this](const http::Request& req) {
        return guarded([&] { return reply(200, m_service.Login(parseBody(req), req.peer)); });
    });
    post("/api/heartbeat", "fast", &ExamService::Heartbeat);
    post("/api/logout", "fast", &ExamService::Logout);
    post("/api/exam/result", "exam", &ExamService::SubmitExam);
    post("/api/practice/result", "practice", &ExamService::SubmitPractice);
    post("/api/practice/article", "practice", &ExamService::PracticeArticle);
    post("/api/journal", "journal", &ExamService::AppendJournal);
    staticRoutes(server);

    server.Route("GET", "/api/update/manifest", "fast", [this](const http::Request&) {
        return guarded([&] { return http::Response{200, "text/plain; charset=gbk", m_service.Manifest().toStdString(), {}, nullptr}; });
    });
    server.Route("GET", "/api/update/file", "fast", [this](const http::Request& req) {
        return guarded([&] {
            const auto path = req.query.find("path");
            if (path == req.query.end())
                throw ApiError(400, "缺少参数 path");
            // Sent from the descriptor: a file of tens of megabytes is never read into memory.
            const QByteArray file = m_service.UpdateFilePath(QString::fromStdString(path->second));
            // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is set, and that
            // would hold a thread of the fast lane. O_CLOEXEC keeps the descriptor out of programs
            // started by this process.
            const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            struct stat info {};
            // The check is made on the open descriptor, not on the path, so the file examined is
            // the one that is sent even if the path is replaced meanwhile.
            if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) { // never a FIFO or a device
                if (fd >= 0)
                    ::close(fd);
                throw ApiError(404, "文件不存在");
            }
            http::Response r{200, "application/octet-stream", {}, {}, nullptr};
            // On this path the descriptor is not closed here: it is handed to the FileBody, with
            // the size fstat gave at opening.
            r.file = std::make_shared<http::FileBody>(fd, static_cast<uint64_t>(info.st_size));
            return r;
        });
    });
    // Returns nothing when the request may go on, otherwise the 401 to send. The handlers ask it
    // before they parse a body or call the service. The WWW-Authenticate header is what makes a
    // browser prompt for the credentials.
    const auto administrator = [this](const http::Request& req) -> std::optional<http::Response> {
        if (BasicCredentialsMatch(req.header("authorization"), m_user.toStdString(), m_credential.toStdString()))
            return std::nullopt;
        http::Response r = reply(401, {{"error", "需要管理员身份"}});
        r.headers["WWW-Authenticate"] = "Basic realm=\"RestSvr\"";
        return r;
    };
    server.Route("GET", "/api/admin/sessions", "fast", [this, administrator](const http::Request& req) {
        if (auto refused = administrator(req))
            return *refused;
        return guarded([&] { return reply(200, Sessions()); });
    });
    // In the exam lane: it writes 操作记录 through the group commit, as a result does.
    server.Route("POST", "/api/admin/action", "exam", [this, administrator](const http::Request& req) {
        if (auto refused = administrator(req))
            return *refused;
        return guarded([&] { return reply(200, m_service.Act(parseBody(req))); });
    });
    server.SetRefusalBody([](int, const std::string& message) { return json{{"error", message}}.dump(); });
    server.SetInternalErrorBody(internalErrorBody);
    server.SetCommonHeaders(SecurityHeaders());
}

std::map<std::string, std::string> SecurityHeaders()
{
    // The page runs only its own files, in no frame, and tells nobody where it came from.
    return {{"Content-Security-Policy", "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; object-src 'none'; "
                                        "frame-ancestors 'none'; base-uri 'none'"},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            // Isolated from every other origin's windows and resources (and so given the fine
            // timer the page's keystroke measure needs).
            {"Cross-Origin-Opener-Policy", "same-origin"},
            {"Cross-Origin-Embedder-Policy", "require-corp"}};
}

// Registers GET and HEAD for each compiled-in asset. Type and tag are worked out once here, not on
// each request.
void ExamServer::staticRoutes(http::Server& server)
{
    for (const WebAsset& asset : WebAssets()) {
        // The index page is reachable at "/" alone; its own file name gets no route.
        const std::string path = std::string(asset.path) == "/index.html" ? "/" : asset.path;
        const std::string_view body(asset.data, asset.size); // compiled in: lasts as long as the component
        // The tag is the first 32 hex digits (128 bits) of the content's SHA-256, inside the
        // quotes HTTP requires, so it changes exactly when the content does.
        const std::string etag =
            '"' + QCryptographicHash::hash(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())), QCryptographicHash::Sha256).toHex().left(32).toStdString() + '"';
        const std::string type = asset.contentType;
        const auto serve = [body, etag, type](const http::Request& req) {
            // The page takes its desk's name and nothing else from the address.
            for (const auto& [name, value] : req.query)
                if (name != "seat")
                    return http::Response{404, kJson, json{{"error", "没有这个接口"}}.dump(), {}, nullptr};
            // no-cache lets the browser keep its copy but makes it ask each time; with the ETag,
            // an unchanged file then costs a 304 without a body.
            http::Response r{200, type, {}, {{"ETag", etag}, {"Cache-Control", "no-cache"}}, nullptr};
            if (req.header("if-none-match") == etag)
                r.status = 304;
            else
                r.lasting = body;
            return r;
        };
        server.Route("GET", path, "fast", serve);
        server.Route("HEAD", path, "fast", serve); // the library sends the head only
    }
}

bool ExamServer::Start(int port)
{
    // The old server goes first, so the same port can be bound again. If the new one fails to
    // listen, the object is left stopped, with Port() at 0.
    Stop();
    http::Server::Limits limits;
    limits.maxBodyBytes = kMaxBodyBytes;
    // Zero means no deadline was set, and the server's own default stays.
    if (m_answerDeadline.count() > 0)
        limits.answerDeadline = m_answerDeadline;
    limits.maxConnectionsPerAddress = m_perAddress;
    auto server = std::make_unique<http::Server>(
        std::vector<http::Server::Lane>{{"fast", kFastThreads, 4096}, {"exam", kExamThreads, 4096}, {"journal", kJournalThreads, 4096}, {"practice", kPracticeThreads, kPracticeQueue, true}},
        limits);
    // Registered before Listen, so the first connection already finds its route.
    routes(*server);
    if (!server->Listen(port))
        return false;
    // Asked of the server, since for port 0 the system has chosen the number.
    m_port = server->Port();
    m_server = std::move(server);
    return true;
}

std::map<std::string, unsigned long long> ExamServer::RefusedConnections() const
{
    return m_server ? m_server->RefusedConnections() : std::map<std::string, unsigned long long>{};
}

json ExamServer::Sessions() const
{
    json list = m_service.Sessions();
    // Starts as an object so that no refusals give {} and not null.
    json refused = json::object();
    for (const auto& [address, count] : RefusedConnections())
        refused[address] = count;
    list["refusedConnections"] = std::move(refused);
    return list;
}

void ExamServer::Stop()
{
    // Makes a second Stop harmless; Start and the destructor call it without asking whether a
    // server runs.
    if (!m_server)
        return;
    m_server->Stop();
    m_server.reset();
    m_port = 0;
}

} // namespace examserver
