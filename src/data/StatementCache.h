#pragma once
#include "data/Statement.h"

#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;

// Statements prepared once for a connection and used again, for code that runs the same few
// statements over and over (the exam server's writer: preparing a result's statements took half
// of its time per result). Not shared between threads.
class StatementCache {
public:
    // The statement for sql on db, reset with no values bound; prepared on first use. Another
    // connection than the last drops the statements of that one.
    Statement& get(sqlite3* db, const char* sql);
    // Every statement reset, as if each had been finalized where it was used: none is left
    // pending in a transaction that is then released or rolled back.
    // Clears the cache when db is not the connection it holds statements of; called before db's
    // lock is taken, so that finalising them never waits on the old connection's lock under it.
    void useFor(sqlite3* db);
    void resetAll();
    void clear();

private:
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> m_statements; // by SQL text
};
