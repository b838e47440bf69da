/*
 * Gives the console a plain C surface over the exam server: arguments come in as UTF-16 or
 * numbers, and longer answers go out as JSON text copied into the caller's buffer. The exports
 * share one Component, whose service holds the exam's settings and sessions and whose server puts
 * that service on the network. The service is made on first need, the server only by CreateServer,
 * which reuses the service already there. Queries and the online-state update fetch their pointer
 * under the lock and do their database work after releasing it, so a slow database does not hold
 * up the other exports.
 */
#include "RestSvr.h"

#include "ExamServer.h"
#include "http/HttpServer.h"
#include "data/DataModule.h"
#include "ExamService.h"
#include "SharedConnection.h"
#include "util/IniFile.h"
#include "util/ServerSettings.h"

#include <QFileInfo>
#include <QString>
#include <dlfcn.h>
#include <mutex>
#include <sqlcipher/sqlite3.h>

// Default visibility keeps these names resolvable by dlsym even when the library is built with
// hidden symbols.
#define RESTSVR_EXPORT __attribute__((visibility("default")))

namespace {

// The component's state, one object: made when the console first calls in, its server and
// service made and dropped by CreateServer and FreeServer, destroyed when the library is
// unloaded (the console never unloads it).
struct Component {
    std::mutex lock; // every export takes it, briefly
    // Must stay declared before the server: members are destroyed in reverse order, and the server
    // is built on a reference to this service.
    std::unique_ptr<examserver::ExamService> service;
    std::unique_ptr<examserver::ExamServer> server;
    // Kept here and not only in the service, so that a service made after FreeServer gets the same
    // listener.
    RavlinChangeListener listener = nullptr;
    void* listenerContext = nullptr;
};

Component& component()
{
    // The language makes a local static once, even when two threads come here first together.
    static Component c;
    return c;
}

// The program folder: the component lies in it, beside the console.
QString componentFolder()
{
    Dl_info info{};
    // Asks the loader which file holds CreateServer. If that fails, info stays zeroed and the
    // result is an empty string.
    dladdr(reinterpret_cast<void*>(&CreateServer), &info);
    return info.dli_fname ? QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() : QString();
}

void tellHost(RavlinChangeListener listener, void* context, const examserver::SessionChange& c)
{
    // Filled by position, so the order must be that of RavlinChange, not of SessionChange: behind
    // comes last here but before netSpeed there. The text pointers borrow the strings of c, which
    // is why the listener may use them only during the call.
    const RavlinChange out{static_cast<int>(c.kind),
                           c.exam ? 1 : 0,
                           c.slotId,
                           c.examineeId,
                           c.rosterId,
                           c.resultId,
                           reinterpret_cast<const char16_t*>(c.number.utf16()),
                           reinterpret_cast<const char16_t*>(c.state.utf16()),
                           reinterpret_cast<const char16_t*>(c.computerName.utf16()),
                           c.submitted ? 1 : 0,
                           c.typedCount,
                           c.leftWindow,
                           c.wrongPasswords,
                           c.paused ? 1 : 0,
                           c.handRaised ? 1 : 0,
                           c.saved ? 1 : 0,
                           c.netSpeed,
                           c.extraMinutes,
                           c.timeFactor,
                           c.behind ? 1 : 0};
    listener(context, &out);
}

// Under the component's lock.
void applyListener(Component& c)
{
    // Nothing is lost here: service() calls this again once it has made one.
    if (!c.service)
        return;
    if (!c.listener) {
        c.service->SetChangeListener({});
        return;
    }
    // Both values are copied into the callback, so the server's threads never read the component's
    // fields and need not take its lock.
    c.service->SetChangeListener([listener = c.listener, context = c.listenerContext](const examserver::SessionChange& change) {
        tellHost(listener, context, change);
    });
}

// Under the component's lock.
examserver::ExamService& service()
{
    Component& c = component();
    // Made by whichever export needs it first, so the connection, tag or slot may be set before
    // CreateServer. After FreeServer a new object is made, and of the host's earlier settings only
    // the listener is handed on here.
    if (!c.service) {
        c.service = std::make_unique<examserver::ExamService>();
        // The update files lie beside the component, as beside the console.
        const QString folder = componentFolder();
        c.service->SetUpdateFolder(folder + QStringLiteral("/UpdateFile/UpdateClient"));
        c.service->SetWordLibrary(folder + QStringLiteral("/fontlib.db"), TDataModule1::WordLibraryKey(folder + u'/'));
        applyListener(c);
    }
    return *c.service;
}

// Writes UTF-8 text as UTF-16 with its terminator when it fits; returns its length either way.
int writeText(const std::string& utf8, char16_t* buffer, int bufferChars)
{
    const QString out = QString::fromStdString(utf8);
    const int length = static_cast<int>(out.size());
    // Strictly greater leaves room for the terminator: a text of 10 units needs a buffer of 11.
    // With 10 nothing is written and 10 is returned, from which the caller knows what to allocate.
    if (buffer && bufferChars > length) {
        std::copy(out.utf16(), out.utf16() + length, buffer);
        buffer[length] = 0;
    }
    return length;
}

QString text(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
}

// Only one query that reads: SELECT (or WITH … SELECT), which the engine also reports as read-only.
// BEGIN, SAVEPOINT and PRAGMA count as read-only to the engine, yet would leave the shared
// connection inside a transaction or change its key.
bool isQuery(const QString& sql)
{
    // For a line "-- x" followed by " SELECT 1", the first round stops at the line break, the
    // second skips it and the space, and the word found is SELECT.
    qsizetype i = 0;
    for (;;) { // spaces and comments before the first word
        while (i < sql.size() && sql[i].isSpace())
            ++i;
        if (sql.mid(i, 2) == QLatin1String("--")) {
            i = sql.indexOf(u'\n', i);
            if (i < 0)
                return false;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            i = sql.indexOf(QLatin1String("*/"), i + 2);
            if (i < 0)
                return false;
            i += 2;
        } else {
            break;
        }
    }
    qsizetype end = i;
    while (end < sql.size() && sql[end].isLetter())
        ++end;
    const QString head = sql.mid(i, end - i);
    // WITH can also introduce an INSERT, UPDATE or DELETE. That passes here and is refused by the
    // read-only check in runSelect.
    return head.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0 || head.compare(QLatin1String("with"), Qt::CaseInsensitive) == 0;
}

nlohmann::json runSelect(sqlite3* db, const QString& sql)
{
    if (!isQuery(sql))
        throw std::runtime_error("only one SELECT statement is allowed");
    // Held until the rows are read, so no other thread's statement comes between and the error
    // message read below belongs to this query. It throws when another transaction outlasts its
    // wait.
    examserver::ExclusiveConnection connection(db);
    sqlite3_stmt* raw = nullptr;
    const void* tail = nullptr;
    // The length is in bytes, two for each UTF-16 unit.
    if (sqlite3_prepare16_v2(db, sql.utf16(), static_cast<int>(sql.size() * 2), &raw, &tail) != SQLITE_OK || !raw)
        throw std::runtime_error(sqlite3_errmsg(db));
    // Declared after the connection, so the statement is finalized before the connection is
    // released, on a throw too.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, &sqlite3_finalize);
    // The tail points behind the first statement. "SELECT 1;" leaves nothing, while "SELECT 1;
    // DELETE FROM t" leaves the DELETE and is refused before any step runs.
    const qsizetype used = (static_cast<const char16_t*>(tail) - reinterpret_cast<const char16_t*>(sql.utf16()));
    const QString rest = sql.mid(used).trimmed();
    if (!sqlite3_stmt_readonly(raw) || !(rest.isEmpty() || rest == QLatin1String(";")))
        throw std::runtime_error("only one SELECT statement is allowed");
    nlohmann::json fields = nlohmann::json::array(), rows = nlohmann::json::array();
    const int columns = sqlite3_column_count(raw);
    for (int c = 0; c < columns; ++c)
        fields.push_back(sqlite3_column_name(raw, c));
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        // An array in column order, so two columns of the same name both keep their values.
        nlohmann::json row = nlohmann::json::array();
        for (int c = 0; c < columns; ++c) {
            // Asked for each value, since SQLite types the value and not the column.
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_INTEGER: row.push_back(sqlite3_column_int64(raw, c)); break;
            case SQLITE_FLOAT: row.push_back(sqlite3_column_double(raw, c)); break;
            case SQLITE_NULL: row.push_back(nullptr); break;
            default: row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, c))); break;
            }
        }
        rows.push_back(std::move(row));
    }
    // The loop also ends on an error; only SQLITE_DONE means that the rows are complete.
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    return {{"fields", fields}, {"rows", rows}};
}

} // namespace

extern "C" {

RESTSVR_EXPORT int CreateServer(void* /*appWindow: no window messages here*/, int port, const char16_t* user,
                                const char16_t* credential)
{
    std::lock_guard lock(component().lock);
    examserver::ExamService& s = service();
    auto& server = component().server;
    // The old server is stopped before the new one starts, so a restart can use the same port. The
    // service is left alone, and the sessions with it.
    if (server)
        server->Stop();
    server = std::make_unique<examserver::ExamServer>(s, text(user), text(credential));
    // Read afresh at each start: the options dialog restarts the server after a change.
    const IniFile config(componentFolder() + QStringLiteral("/Config.ini"));
    server->SetMaxConnectionsPerAddress(static_cast<size_t>(serversettings::ConnectionsPerAddress(config)));
    s.SetResumeCredit(std::chrono::minutes(serversettings::ResumeCreditMinutes(config)));
    // After a failed start the object stays in place until the next CreateServer or FreeServer.
    return server->Start(port) ? 1 : 0;
}

RESTSVR_EXPORT void FreeServer()
{
    std::lock_guard lock(component().lock);
    Component& c = component();
    // Stopping joins the server's threads while the component's lock is held. A listener that
    // called an export from one of them would wait for this lock and the join would never end.
    if (c.server)
        c.server->Stop();
    // The server goes first because it refers to the service.
    c.server.reset();
    c.service.reset();
}

RESTSVR_EXPORT void SetFdConnection(void* connection)
{
    std::lock_guard lock(component().lock);
    service().SetConnection(static_cast<sqlite3*>(connection));
}

RESTSVR_EXPORT int OpenDataset(const char16_t* sql, char16_t* buffer, int bufferChars)
{
    nlohmann::json result;
    try {
        sqlite3* db = nullptr;
        {
            std::lock_guard lock(component().lock);
            db = service().Connection();
        }
        if (!db)
            throw std::runtime_error("no connection");
        result = runSelect(db, text(sql));
    } catch (const std::exception& e) {
        // A busy connection ends up here too, so the caller must look for "error" in the text.
        // Each call runs the query anew: after a retry with a larger buffer the length must be
        // checked again.
        result = {{"error", e.what()}};
    }
    return writeText(result.dump(), buffer, bufferChars);
}

RESTSVR_EXPORT int GetConectionTag()
{
    std::lock_guard lock(component().lock);
    return service().Maintenance();
}

RESTSVR_EXPORT void SetConectionTag(int tag)
{
    std::lock_guard lock(component().lock);
    service().SetMaintenance(tag);
}

RESTSVR_EXPORT void SetTestSession(int slotId)
{
    std::lock_guard lock(component().lock);
    service().SetTestSession(slotId);
}

RESTSVR_EXPORT int GetSessions(char16_t* buffer, int bufferChars)
{
    std::string text;
    {
        std::lock_guard lock(component().lock);
        const Component& c = component();
        // The server's list is preferred, then the service's own. With neither, the fixed text
        // keeps the same shape, so the host parses one format.
        text = c.server    ? c.server->Sessions().dump()
               : c.service ? c.service->Sessions().dump()
                           : std::string("{\"sessions\":[],\"liveSlot\":-1}");
    }
    return writeText(text, buffer, bufferChars);
}

RESTSVR_EXPORT int DeskAction(const char16_t* request, char16_t* buffer, int bufferChars)
{
    using json = nlohmann::json;
    json answer;
    try {
        const json body = json::parse(QString::fromUtf16(request).toStdString());
        std::lock_guard lock(component().lock);
        // Looks at the pointer instead of calling service(), so an action without an exam is
        // refused and does not create a service.
        if (!component().service)
            throw examserver::ApiError(409, "当前没有正在进行的考试");
        answer = component().service->Act(body);
    } catch (const examserver::ApiError& e) {
        answer = {{"error", e.what()}, {"status", e.status()}};
    } catch (const json::exception&) {
        // Must come before std::exception, its base class. It also catches JSON errors thrown
        // inside Act, such as a field of the wrong type.
        answer = {{"error", "请求不是正确的 JSON"}, {"status", 400}};
    } catch (const std::exception& e) {
        // The details go to the error report; the host gets only the id to find them by.
        answer = {{"error", "服务器内部错误"}, {"status", 500}, {"requestId", http::ReportInternalError(e.what())}};
    }
    return writeText(answer.dump(), buffer, bufferChars);
}

RESTSVR_EXPORT int GetServerPort()
{
    std::lock_guard lock(component().lock);
    return component().server ? component().server->Port() : 0;
}

RESTSVR_EXPORT int GetOnlineUserCount()
{
    std::lock_guard lock(component().lock);
    return component().service ? component().service->OnlineCount() : 0;
}

RESTSVR_EXPORT void UpdateOnLineState()
{
    examserver::ExamService* s = nullptr;
    {
        std::lock_guard lock(component().lock);
        s = &service();
    }
    try {
        s->UpdateOnLineState();
    } catch (const std::exception&) {
        // The console treats this call as fire-and-forget; a busy database only delays the marks.
    }
}
RESTSVR_EXPORT void SetChangeListener(RavlinChangeListener listener, void* context)
{
    std::lock_guard lock(component().lock);
    // Stored even when there is no service yet; a running one is switched over at once.
    component().listener = listener;
    component().listenerContext = context;
    applyListener(component());
}

RESTSVR_EXPORT int GetRefusedConnections(char16_t* buffer, int bufferChars)
{
    // Starts as an object so that no refusals give {} and not null.
    nlohmann::json refused = nlohmann::json::object();
    {
        std::lock_guard lock(component().lock);
        if (component().server)
            for (const auto& [address, count] : component().server->RefusedConnections())
                refused[address] = count;
    }
    return writeText(refused.dump(), buffer, bufferChars);
}
}
