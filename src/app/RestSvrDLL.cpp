/*
 * Loads the exam server as a shared library at run time and forwards the interface's calls to
 * functions looked up by name. The constructor resolves them all up front, so once an object
 * exists the required pointers can be called without a test, while the two optional ones are
 * tested where they are used. Text goes in as UTF-16, and the session list comes back in a buffer
 * supplied from this side.
 */
#include "app/RestSvrDLL.h"

#include <QFile>
#include <dlfcn.h>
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

class LoadedRestSvr : public IRestSvr {
public:
    explicit LoadedRestSvr(const QString& path)
    {
        // RTLD_NOW makes a library with unresolved functions fail here instead of at some later
        // call; RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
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
        // Looked up without resolve, which would throw: a missing export stays null, and Sessions
        // then returns an empty array, as ServerPort returns 0.
        m_sessions = reinterpret_cast<SessionsFn>(::dlsym(m_handle, "GetSessions")); // optional
        m_port = reinterpret_cast<CountFn>(::dlsym(m_handle, "GetServerPort"));       // optional
    }

    int CreateServer(int port, const QString& user, const QString& credential) override
    {
        // Both pointers lead into the QStrings' own null-terminated storage and hold only while
        // those strings live unchanged.
        return m_create(nullptr, port, reinterpret_cast<const char16_t*>(user.utf16()),
                        reinterpret_cast<const char16_t*>(credential.utf16()));
    }
    void FreeServer() override { m_free(); }
    void SetFdConnection(void* connection) override { m_setConnection(connection); }
    void SetTestSession(int slotId) override { m_setTestSession(slotId); }
    int GetOnlineUserCount() override { return m_onlineCount(); }
    void UpdateOnLineState() override { m_updateOnline(); }
    int ServerPort() override { return m_port ? m_port() : 0; }
    QByteArray Sessions() override
    {
        if (!m_sessions)
            return {};
        std::u16string buffer(64 * 1024, u'\0');
        for (;;) { // the list may grow between the two calls
            // Sizes count UTF-16 units, not bytes. A result equal to the buffer size is not
            // accepted either. With 70000 needed, the first pass fails against 65536, the buffer
            // grows to 71024, and the second pass succeeds unless the list has outgrown that too.
            const int needed = m_sessions(buffer.data(), static_cast<int>(buffer.size()));
            if (needed < static_cast<int>(buffer.size()))
                return QString::fromUtf16(buffer.data(), needed).toUtf8();
            buffer.assign(static_cast<size_t>(needed) + 1024, u'\0');
        }
    }

private:
    // Clears any older loader error first, or it would be taken for this lookup's. A null symbol
    // without an error is refused as well, with the export's name as the message. The cast takes
    // its type from the target and nothing checks it, so the aliases above must match the
    // library's signatures.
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
};

} // namespace

std::unique_ptr<IRestSvr> LoadRestSvrDLL(const QString& programFolder)
{
    QString folder = programFolder;
    // The slash also makes dlopen treat the name as a path instead of searching the library
    // directories.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return std::make_unique<LoadedRestSvr>(folder + QStringLiteral("RestSvr.so"));
}
