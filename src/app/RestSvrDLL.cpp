/*
 * Binds the exam server component at run time: the shared library is opened, its exports are
 * looked up by name, and the virtual calls are passed on through the function pointers found.
 * Strings cross the border as UTF-16, and JSON is handed to the console as UTF-8. Changes travel
 * the other way, from the component's threads through onChange into one process-wide sink, which
 * calls the listener set last. A missing required export fails the load, while an absent optional
 * one makes its method answer with 0, false or an empty text.
 */
#include "app/RestSvrDLL.h"

#include "RestSvr.h"

#include <QFile>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>

namespace {

using CreateServerFn = int (*)(void*, int, const char16_t*, const char16_t*);
using VoidFn = void (*)();
using SetFdConnectionFn = void (*)(void*);
using OpenDatasetFn = int (*)(const char16_t*, char16_t*, int);
using GetTagFn = int (*)();
using SetTagFn = void (*)(int);
using SetTestSessionFn = void (*)(int);
using CountFn = int (*)();
using SessionsFn = int (*)(char16_t*, int);
using SetChangeListenerFn = void (*)(RavlinChangeListener, void*);
using DeskActionFn = int (*)(const char16_t*, char16_t*, int);

// Where the component's calls land: it lives as long as the process (a call in flight on a
// server thread may come after the console has let go), and the console's function is swapped
// under its lock.
struct ChangeSink {
    // Held during the listener's call as well, so replacing the listener waits until a running
    // call has returned; the listener itself must not replace it, or it would deadlock.
    std::mutex mutex;
    std::function<void(const room::SeatChange&)> target;
};

ChangeSink& changeSink()
{
    static ChangeSink* sink = new ChangeSink; // never destroyed: see above
    return *sink;
}

QString textOf(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
}

// Runs on the component's thread. The texts are copied into QStrings before the lock is taken, so
// the listener gets a change that does not depend on the component's memory.
void onChange(void* context, const RavlinChange* c)
{
    auto* sink = static_cast<ChangeSink*>(context);
    room::SeatChange change;
    // The cast is unchecked, so the component's kind numbers must equal the enum's values.
    change.kind = static_cast<room::SeatChange::Kind>(c->kind);
    change.exam = c->exam != 0;
    change.slotId = c->slotId;
    change.rosterId = c->rosterId;
    change.resultId = c->resultId;
    change.number = textOf(c->examineeNumber);
    change.state = textOf(c->state);
    change.computerName = textOf(c->computerName);
    change.submitted = c->submitted != 0;
    change.typedCount = c->typedCount;
    change.leftWindow = c->leftWindow;
    change.wrongPasswords = c->wrongPasswords;
    change.paused = c->paused != 0;
    change.handRaised = c->handRaised != 0;
    change.saved = c->saved != 0;
    change.netSpeed = c->netSpeed;
    change.extraMinutes = c->extraMinutes;
    change.timeFactor = c->timeFactor;
    change.behind = c->behind != 0;
    std::lock_guard lock(sink->mutex);
    // The target is empty once the listener has been withdrawn, when a late call may still arrive.
    if (sink->target)
        sink->target(change);
}

class LoadedRestSvr : public IRestSvr {
public:
    explicit LoadedRestSvr(const QString& path)
    {
        // RTLD_NOW makes an unresolved function fail here rather than at its first call, and
        // RTLD_LOCAL keeps the component's symbols from being used by libraries loaded later.
        m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            throw std::runtime_error(::dlerror());
        resolve(m_create, "CreateServer");
        resolve(m_free, "FreeServer");
        resolve(m_setConnection, "SetFdConnection");
        resolve(m_openDataset, "OpenDataset");
        resolve(m_getTag, "GetConectionTag");
        resolve(m_setTag, "SetConectionTag");
        resolve(m_setTestSession, "SetTestSession");
        resolve(m_onlineCount, "GetOnlineUserCount");
        resolve(m_updateOnline, "UpdateOnLineState");
        // From here on a failed lookup just leaves the pointer null, which the method using it
        // tests before calling.
        m_sessions = reinterpret_cast<SessionsFn>(::dlsym(m_handle, "GetSessions")); // optional
        m_port = reinterpret_cast<CountFn>(::dlsym(m_handle, "GetServerPort"));       // optional
        m_setChangeListener = reinterpret_cast<SetChangeListenerFn>(::dlsym(m_handle, "SetChangeListener")); // optional
        m_refused = reinterpret_cast<SessionsFn>(::dlsym(m_handle, "GetRefusedConnections"));             // optional
        m_deskAction = reinterpret_cast<DeskActionFn>(::dlsym(m_handle, "DeskAction"));                   // optional
    }

    int CreateServer(int port, const QString& user, const QString& credential) override
    {
        // utf16() gives null-terminated text owned by the QString, so the pointers hold for the
        // duration of this call.
        return m_create(nullptr, port, reinterpret_cast<const char16_t*>(user.utf16()),
                        reinterpret_cast<const char16_t*>(credential.utf16()));
    }
    void FreeServer() override { m_free(); }
    void SetFdConnection(void* connection) override { m_setConnection(connection); }
    void SetTestSession(int slotId) override { m_setTestSession(slotId); }
    int GetOnlineUserCount() override { return m_onlineCount(); }
    void UpdateOnLineState() override { m_updateOnline(); }
    int ServerPort() override { return m_port ? m_port() : 0; }
    QByteArray Sessions() override { return textFrom(m_sessions); }
    QByteArray RefusedConnections() override { return textFrom(m_refused); }
    QByteArray DeskAction(const QByteArray& requestJson) override
    {
        if (!m_deskAction)
            return {};
        // Called once (a second call would act twice), with room for an answer naming every desk.
        const QString request = QString::fromUtf8(requestJson);
        std::u16string buffer(1 << 21, u'\0');
        const int length = m_deskAction(reinterpret_cast<const char16_t*>(request.utf16()), buffer.data(), static_cast<int>(buffer.size()));
        // A length that reaches the 2,097,152 units of the buffer counts as cut off. The component
        // has already been called by then, so this error tells of the answer, not of the action.
        if (length >= static_cast<int>(buffer.size()))
            return R"({"error":"答复过长","status":500})";
        return QString::fromUtf16(buffer.data(), length).toUtf8();
    }
    bool SetChangeListener(std::function<void(const room::SeatChange&)> listener) override
    {
        if (!m_setChangeListener)
            return false;
        ChangeSink& sink = changeSink();
        {
            std::lock_guard lock(sink.mutex);
            sink.target = std::move(listener);
        }
        m_setChangeListener(sink.target ? &onChange : nullptr, &sink);
        return true;
    }

private:
    // Fetches a text of unknown length: fn returns the length it needs, and a text that does not
    // fit is asked for again. With 65,536 units at first, a needed length of 70,000 leads to a
    // second call with 71,024.
    static QByteArray textFrom(SessionsFn fn)
    {
        if (!fn)
            return {};
        std::u16string buffer(64 * 1024, u'\0');
        for (;;) { // the text may grow between the two calls
            const int needed = fn(buffer.data(), static_cast<int>(buffer.size()));
            if (needed < static_cast<int>(buffer.size()))
                return QString::fromUtf16(buffer.data(), needed).toUtf8();
            buffer.assign(static_cast<size_t>(needed) + 1024, u'\0');
        }
    }

    // Looks up a required export. dlerror is cleared first so that an error read afterwards
    // belongs to this lookup; a null symbol without an error also counts as missing, and the
    // exception then carries the export's name.
    template <typename Fn>
    void resolve(Fn& target, const char* name)
    {
        ::dlerror();
        void* symbol = ::dlsym(m_handle, name);
        if (const char* error = ::dlerror(); error || !symbol)
            throw std::runtime_error(error ? error : name);
        target = reinterpret_cast<Fn>(symbol);
    }

    void* m_handle = nullptr; // never closed: the component stays loaded
    CreateServerFn m_create = nullptr;
    VoidFn m_free = nullptr;
    SetFdConnectionFn m_setConnection = nullptr;
    OpenDatasetFn m_openDataset = nullptr;
    GetTagFn m_getTag = nullptr;
    SetTagFn m_setTag = nullptr;
    SetTestSessionFn m_setTestSession = nullptr;
    CountFn m_onlineCount = nullptr;
    CountFn m_port = nullptr;
    VoidFn m_updateOnline = nullptr;
    SessionsFn m_sessions = nullptr;
    SessionsFn m_refused = nullptr;
    SetChangeListenerFn m_setChangeListener = nullptr;
    DeskActionFn m_deskAction = nullptr;
};

} // namespace

// The folder may come with or without its trailing slash; the path then contains one, so dlopen
// does not search the library path.
std::unique_ptr<IRestSvr> LoadRestSvrDLL(const QString& programFolder)
{
    QString folder = programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return std::make_unique<LoadedRestSvr>(folder + QStringLiteral("RestSvr.so"));
}
