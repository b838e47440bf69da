#include "SharedConnection.h"

#include <sqlcipher/sqlite3.h>
#include <string>
#include <thread>

namespace examserver {

ExclusiveConnection::ExclusiveConnection(sqlite3* db, std::chrono::milliseconds wait) : m_db(db)
{
    if (!db)
        throw ConnectionBusy("数据库未连接");
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        sqlite3_mutex_enter(sqlite3_db_mutex(db));
        if (sqlite3_get_autocommit(db))
            return;
        sqlite3_mutex_leave(sqlite3_db_mutex(db));
        if (std::chrono::steady_clock::now() >= deadline)
            throw ConnectionBusy("数据库忙，请稍后重试");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    m_inTransaction = false;
}

} // namespace examserver
