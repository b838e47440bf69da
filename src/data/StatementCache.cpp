/*
 * Keeps one prepared statement per SQL text for a single connection; asking with another
 * connection empties the cache first.
 */
#include "data/StatementCache.h"

Statement& StatementCache::get(sqlite3* db, const char* sql)
{
    if (db != m_db) {
        clear();
        m_db = db;
    }
    auto [it, added] = m_statements.try_emplace(sql);
    if (added) {
        try {
            it->second = std::make_unique<Statement>(db, QString::fromUtf8(sql));
        } catch (...) {
            // A null entry left behind would be dereferenced by the next get of the same sql.
            m_statements.erase(it);
            throw;
        }
    } else {
        it->second->reset();
    }
    return *it->second;
}

void StatementCache::useFor(sqlite3* db)
{
    // After this clear, m_db stays null until get adopts db.
    if (db != m_db)
        clear();
}

void StatementCache::resetAll()
{
    for (auto& [sql, statement] : m_statements)
        statement->reset();
}

void StatementCache::clear()
{
    m_statements.clear();
    m_db = nullptr;
}
