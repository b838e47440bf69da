#include "SharedConnection.h"

#include <sqlcipher/sqlite3.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace examserver {

namespace {

// Ends of transactions on one connection, counted by its commit and rollback hooks: a server
// operation waiting for the console's transaction wakes when it ends, not on a timer.
struct TransactionEnds {
    std::mutex mutex;
    std::condition_variable ended;
    unsigned long long count = 0;
};

TransactionEnds& endsOf(sqlite3* db)
{
    // One per handle for the process's life: a handle closed and another opened at its address
    // finds the same counter, and the hooks are set again before every wait.
    static std::mutex mutex;
    static std::unordered_map<sqlite3*, std::unique_ptr<TransactionEnds>> all;
    std::lock_guard lock(mutex);
    std::unique_ptr<TransactionEnds>& ends = all[db];
    if (!ends)
        ends = std::make_unique<TransactionEnds>();
    return *ends;
}

void noteEnd(void* p)
{
    auto* ends = static_cast<TransactionEnds*>(p);
    {
        std::lock_guard lock(ends->mutex);
        ++ends->count;
    }
    ends->ended.notify_all();
}

int onCommit(void* p)
{
    noteEnd(p);
    return 0; // the commit goes on
}

std::atomic<unsigned long long> g_waits{0}, g_wokenByEnd{0};

} // namespace

unsigned long long ExclusiveConnection::Waits()
{
    return g_waits.load();
}

unsigned long long ExclusiveConnection::WokenByEnd()
{
    return g_wokenByEnd.load();
}

ExclusiveConnection::ExclusiveConnection(sqlite3* db, std::chrono::milliseconds wait) : m_db(db)
{
    if (!db)
        throw ConnectionBusy("数据库未连接");
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        sqlite3_mutex_enter(sqlite3_db_mutex(db));
        if (sqlite3_get_autocommit(db))
            return;
        TransactionEnds& ends = endsOf(db);
        sqlite3_commit_hook(db, onCommit, &ends);
        sqlite3_rollback_hook(db, noteEnd, &ends);
        unsigned long long seen;
        {
            // Read while the connection is held: its transaction cannot end before this.
            std::lock_guard lock(ends.mutex);
            seen = ends.count;
        }
        sqlite3_mutex_leave(sqlite3_db_mutex(db));
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            throw ConnectionBusy("数据库忙，请稍后重试");
        ++g_waits;
        // A transaction can also end where no hook sees it (the connection closed): looked at
        // again every 100 ms as well.
        std::unique_lock lock(ends.mutex);
        if (ends.ended.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)), [&] { return ends.count != seen; }))
            ++g_wokenByEnd;
    }
}

ExclusiveConnection::~ExclusiveConnection()
{
    if (m_inTransaction)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_mutex_leave(sqlite3_db_mutex(m_db));
}

void ExecRaw(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error); rc != SQLITE_OK) {
        const std::string message = error ? error : sql;
        sqlite3_free(error);
        // Another process (a large import, a restore's check) holds the file's write lock past
        // the busy timeout: the client is told to come again, as for the console's transaction.
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
            throw ConnectionBusy("数据库忙，请稍后重试");
        throw std::runtime_error(message);
    }
}

void ExclusiveConnection::begin()
{
    ExecRaw(m_db, "BEGIN IMMEDIATE");
    m_inTransaction = true;
}

void ExclusiveConnection::commit()
{
    ExecRaw(m_db, "COMMIT");
    // Reached only if COMMIT succeeded; after a failure the flag stays set and the destructor
    // rolls back.
    m_inTransaction = false;
}

} // namespace examserver
