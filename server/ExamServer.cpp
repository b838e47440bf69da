#include "ExamServer.h"

#include "SharedConnection.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

namespace examserver {
namespace {

constexpr int kWorkerThreads = 32;

void reply(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

// Runs a handler and turns every refusal into its status and a message; nothing escapes.
template <typename Handler>
void guarded(httplib::Response& res, Handler&& handler)
{
    try {
        handler();
    } catch (const ApiError& e) {
        reply(res, e.status(), {{"error", e.what()}});
    } catch (const ConnectionBusy& e) {
        reply(res, 503, {{"error", e.what()}});
    } catch (const json::exception&) {
        reply(res, 400, {{"error", "请求不是有效的 JSON"}});
    } catch (const std::exception& e) {
        reply(res, 500, {{"error", std::string("服务器内部错误：") + e.what()}});
    }
}

json parseBody(const httplib::Request& req)
{
    json body = json::parse(req.body); // throws json::exception on malformed input
    if (!body.is_object())
        throw ApiError(400, "请求体必须是 JSON 对象");
    return body;
}

bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

bool BasicCredentialsMatch(const std::string& header, const std::string& user, const std::string& credential)
{
    // "Basic" in any letter case (RFC 7617), then base64 of "user:credential".
    const size_t space = header.find(' ');
    if (space == std::string::npos || QByteArray::fromStdString(header.substr(0, space)).toLower() != "basic")
        return false;
    const QByteArray given = QByteArray::fromBase64(QByteArray::fromStdString(header.substr(space + 1)).trimmed());
    return sameText(given.toStdString(), user + ":" + credential);
}

ExamServer::ExamServer(ExamService& service, QString adminUser, QString adminCredential)
    : m_service(service), m_user(std::move(adminUser)), m_credential(std::move(adminCredential))
{
}

ExamServer::~ExamServer()
{
    Stop();
}

void ExamServer::routes(httplib::Server& server)
{
    auto post = [&](const char* path, json (ExamService::*method)(const json&)) {
        server.Post(path, [this, method](const httplib::Request& req, httplib::Response& res) {
            guarded(res, [&] { reply(res, 200, (m_service.*method)(parseBody(req))); });
        });
    };
    server.Post("/api/login", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] { reply(res, 200, m_service.Login(parseBody(req), req.remote_addr)); });
    });
    post("/api/heartbeat", &ExamService::Heartbeat);
    post("/api/exam/result", &ExamService::SubmitExam);
    post("/api/practice/result", &ExamService::SubmitPractice);
    post("/api/logout", &ExamService::Logout);

    server.Get("/api/update/manifest", [this](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            const QByteArray bytes = m_service.Manifest();
            res.set_content(bytes.toStdString(), "text/plain; charset=gbk");
        });
    });
    server.Get("/api/update/file", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            if (!req.has_param("path"))
                throw ApiError(400, "缺少参数 path");
            const QByteArray bytes = m_service.UpdateFile(QString::fromStdString(req.get_param_value("path")));
            res.set_content(bytes.toStdString(), "application/octet-stream");
        });
    });
    server.Get("/api/admin/sessions", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            if (!BasicCredentialsMatch(req.get_header_value("Authorization"), m_user.toStdString(), m_credential.toStdString())) {
                res.set_header("WWW-Authenticate", "Basic realm=\"RestSvr\"");
                throw ApiError(401, "需要管理员身份");
            }
            reply(res, 200, m_service.Sessions());
        });
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            reply(res, res.status, {{"error", res.status == 413 ? "请求体过大" : res.status == 404 ? "没有这个接口" : "请求错误"}});
    });
}

bool ExamServer::Start(int port)
{
    Stop();
    auto server = std::make_unique<httplib::Server>();
    server->set_tcp_nodelay(true); // a kept-alive request would otherwise wait ~40 ms
    server->set_payload_max_length(kMaxBodyBytes);
    // One request per connection: a kept-alive connection holds a worker thread while the client
    // thinks (heartbeats come every 10 s), so a few hundred clients would starve the pool.
    server->set_keep_alive_max_count(1);
    server->set_keep_alive_timeout(1);
    server->set_read_timeout(5);
    server->set_write_timeout(5);
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // The library listens with a backlog of 5: hundreds of clients connecting at once would be
    // refused. The socket is kept to listen again with the system's full backlog.
    int listening = -1;
    server->set_socket_options([&listening](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    routes(*server);
    if (port < 1 || port > 65535 || !server->bind_to_port("0.0.0.0", port))
        return false;
    if (listening >= 0)
        ::listen(listening, SOMAXCONN);
    m_server = std::move(server);
    m_port = port;
    m_thread = std::thread([s = m_server.get()] { s->listen_after_bind(); });
    return true;
}

void ExamServer::Stop()
{
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset(); // joins the worker threads
    m_port = 0;
}

} // namespace examserver
