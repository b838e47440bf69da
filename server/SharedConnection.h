#pragma once
#include <chrono>
#include <stdexcept>

struct sqlite3;

namespace examserver {

// The console's transaction is in the way for longer than a request may wait.
class ConnectionBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs statements without values (transaction control); throws with the engine's message.
void ExecRaw(sqlite3* db, const char* sql);

// Holds the console's connection for one whole server operation: its mutex is taken, and only
// while the connection is in autocommit mode, so a server write never joins (or dies with) a
// transaction of the console. The operation itself runs in a transaction of its own. A wait for
// the console's transaction is woken by its commit or rollback.
class ExclusiveConnection {
public:
    ExclusiveConnection(sqlite3* db, std::chrono::milliseconds wait = std::chrono::seconds(20));
    ~ExclusiveConnection();
    ExclusiveConnection(const ExclusiveConnection&) = delete;
    ExclusiveConnection& operator=(const ExclusiveConnection&) = delete;

    void begin();
    void commit();
    // Waits made so far for a transaction of the console to end (tests count them).
    static unsigned long long Waits();
    static unsigned long long WokenByEnd(); // those of them the end of a transaction ended

private:
    sqlite3* m_db;
    bool m_inTransaction = false;
};

} // namespace examserver
