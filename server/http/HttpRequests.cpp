// Reading a request as the library hands it over, checking it against the limits, and
// answering it: at once when refused, else from its lane.
#include "ServerImpl.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>

namespace http {

void Server::Impl::setRefusal(Exchange& x, int status, const char* message)
{
    if (x.refusal == 0) {
        x.refusal = status;
        x.refusalMessage = message;
    }
}

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

// The head's header lines as the library read them, and what the map of names would hide:
// a name given twice with different values.
struct HeadReading {
    Request* request;
    bool lengthsDisagree = false;
};

} // namespace

void Server::Impl::readHead(Exchange& x, const char* url, const char* method, const char* version)
{
    Request& req = x.request;
    req.method = method;
    req.path = url;
    HeadReading reading{&req};
    MHD_get_connection_values(
        x.connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            auto& r = *static_cast<HeadReading*>(cls);
            const std::string name = lowerCase(key);
            std::string text(value ? value : "");
            text.erase(text.find_last_not_of(" \t") + 1); // the whitespace around a value is not part of it
            const auto [at, added] = r.request->headers.try_emplace(name, text);
            if (!added && name == "content-length" && at->second != text)
                r.lengthsDisagree = true; // the shape of request smuggling: which one frames the body?
            at->second = text;
            return MHD_YES;
        },
        &reading);
    MHD_get_connection_values(
        x.connection, MHD_GET_ARGUMENT_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            static_cast<Request*>(cls)->query[key] = value ? value : "";
            return MHD_YES;
        },
        &req);
    if (const auto* info = MHD_get_connection_info(x.connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        info && info->client_addr && info->client_addr->sa_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
        req.peer = text;
    }
    const auto* size = MHD_get_connection_info(x.connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    const size_t lines = static_cast<size_t>(std::max(0, MHD_get_connection_values(x.connection, MHD_HEADER_KIND, nullptr, nullptr)));
    if ((size && size->header_size > limits.maxHeaderBytes) || lines > limits.maxHeaderLines)
        setRefusal(x, 431, "请求头过大");
    if (reading.lengthsDisagree)
        setRefusal(x, 400, "请求有两个不同的 Content-Length");
    if (version && std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0 && !req.headers.contains("host"))
        setRefusal(x, 400, "HTTP/1.1 请求缺少 Host");
    const std::string coding = lowerCase(req.header("transfer-encoding")); // coding names are not case-sensitive
    if (!coding.empty() && coding != "chunked")
        setRefusal(x, 501, "不支持的传输编码");
    const unsigned long long length = std::strtoull(req.header("content-length").c_str(), nullptr, 10);
    if (length > limits.maxBodyBytes)
        setRefusal(x, 413, "请求体过大");
    x.bodyFollows = coding == "chunked" || length > 0;
    if (x.watch && now() >= x.watch->deadline.load())
        setRefusal(x, 408, "请求超时");
    const auto route = routes.find({req.method, req.path});
    if (route == routes.end())
        setRefusal(x, 404, "没有这个接口");
    else
        x.route = &route->second;
}

MHD_Result Server::Impl::send(Exchange& x, Response& r)
{
    const auto addHeaders = [&](MHD_Response* m) {
        MHD_add_response_header(m, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
        for (const auto& [name, value] : commonHeaders)
            MHD_add_response_header(m, name.c_str(), value.c_str());
        for (const auto& [name, value] : r.headers)
            MHD_add_response_header(m, name.c_str(), value.c_str());
        if (x.closeAfter)
            MHD_add_response_header(m, MHD_HTTP_HEADER_CONNECTION, "close");
    };
    setDeadline(x.watch, now() + limits.answerDeadline);
    const auto status = static_cast<unsigned>(r.status);
    if (r.file) {
        // What tells one answer of the file from another: its headers (common ones never change).
        std::string headers = std::to_string(status) + '\n' + r.contentType + (x.closeAfter ? "\nclose" : "");
        for (const auto& [name, value] : r.headers)
            headers += '\n' + name + ": " + value;
        const MHD_Result queued = files.queue(x.connection, status, *r.file, headers, addHeaders);
        r.file.reset(); // its descriptor, when a kept answer sends the file, is not held for the download
        return queued;
    }
    MHD_Response* m = r.lasting.empty()
                          ? MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY)
                          : MHD_create_response_from_buffer(r.lasting.size(), const_cast<char*>(r.lasting.data()), MHD_RESPMEM_PERSISTENT);
    if (!m)
        return MHD_NO;
    addHeaders(m);
    const MHD_Result queued = MHD_queue_response(x.connection, status, m);
    MHD_destroy_response(m);
    return queued;
}

MHD_Result Server::Impl::refuse(Exchange& x)
{
    Response r{x.refusal, "application/json; charset=utf-8", refusalBody(x.refusal, x.refusalMessage), {}, nullptr};
    return send(x, r);
}

MHD_Result Server::Impl::dispatch(Exchange& x)
{
    LaneState& lane = *lanes[x.route->lane];
    {
        std::lock_guard lock(lane.mutex);
        if (lane.stopping)
            return MHD_NO;
        if (lane.queue.size() < lane.config.maxQueued) {
            x.dispatched = true;
            setDeadline(x.watch, Clock::time_point::max()); // the lane's time is ours, not the client's
            MHD_suspend_connection(x.connection);
            lane.queue.push_back(&x);
            lane.wake.notify_one();
            return MHD_YES;
        }
    }
    setRefusal(x, 503, "服务器繁忙，请稍后重试");
    return refuse(x);
}

MHD_Result Server::Impl::onRequest(MHD_Connection* c, const char* url, const char* method, const char* version, const char* data,
                                   size_t* size, void** context)
{
    auto* x = static_cast<Exchange*>(*context);
    if (!x) {
        x = new Exchange;
        *context = x;
        x->connection = c;
        if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
            x->watch = static_cast<Watch*>(info->socket_context);
        readHead(*x, url, method, version);
        // Refused on its head: answered at once when no body follows, or when the client waits
        // to be invited to send it (the library would invite it, and read it for nothing);
        // else once the body (read and dropped) has come, for a client still sending would
        // miss the answer.
        const bool waitsForInvitation = lowerCase(x->request.header("expect")) == "100-continue";
        // A head whose body cannot be told from the next request leaves nothing to go on with.
        x->closeAfter = x->refusal == 400 || (x->refusal && x->bodyFollows && waitsForInvitation);
        return x->refusal && (!x->bodyFollows || waitsForInvitation) ? refuse(*x) : MHD_YES;
    }
    if (*size > 0) {
        if (x->request.body.size() + *size > limits.maxBodyBytes)
            setRefusal(*x, 413, "请求体过大");
        // Past the limit the rest is read and dropped, to be refused once it ends: the library
        // takes an answer only then (a body that never ends is cut at the deadline).
        if (x->refusal == 0)
            x->request.body.append(data, *size);
        else
            x->request.body.clear();
        *size = 0;
        return MHD_YES;
    }
    if (x->dropped)
        return MHD_NO;
    if (x->answered)
        return send(*x, x->response);
    if (x->dispatched) // woken before its answer: wait on
        return MHD_YES;
    if (x->refusal == 0 && x->watch && now() >= x->watch->deadline.load())
        setRefusal(*x, 408, "请求超时");
    return x->refusal ? refuse(*x) : dispatch(*x);
}

} // namespace http
