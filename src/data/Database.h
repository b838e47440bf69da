#pragma once
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>

struct sqlite3;
class Statement;

// An error reported by the database engine; the text is the engine's own message, or for a
// file that cannot be opened or read, a sentence naming the file and what to check followed by
// the engine's message.
class DbError : public std::runtime_error {
public:
    DbError(const QString& message, int code = 0)
        : std::runtime_error(message.toStdString()), m_code(code) {}
    int code() const { return m_code; }

    // The error of the engine's code and message on the database file fileName: problems of the
    // file itself (wrong key, damage, missing, no access, disk full) are told in words that
    // name it; others keep the engine's message.
    static DbError OnFile(const QString& fileName, int code, const QString& engineMessage);

private:
    int m_code;
};

// One SQLCipher connection. Opened serialized (the exam server component shares the raw
// handle from its own threads), in WAL mode with synchronous FULL.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The key is checked at once by reading the schema: a wrong key fails here, not later.
    void open(const QString& fileName, const QString& key, bool create = false);
    // For a file this process only reads and nobody writes while it is open (the word
    // library): nothing is written beside it (no -wal, -shm or journal), no lock is taken.
    void openImmutable(const QString& fileName, const QString& key);
    void close();
    bool connected() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    const QString& fileName() const { return m_fileName; }

    Statement prepare(const QString& sql) const;
    // Runs one statement that returns no rows; returns the number of rows it changed.
    int exec(const QString& sql, const QVariantList& params = {}) const;
    // Several statements without values (schema scripts).
    void execScript(const QString& sql) const;
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const;

    bool inTransaction() const;
    void startTransaction() const;
    void commit() const;
    void rollback() const;

    // Holds the connection's mutex for a stretch of calls (a whole fetch): each call inside
    // then finds it already held, which costs next to nothing.
    class Hold {
    public:
        explicit Hold(const Database& db);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sqlite3* m_db;
    };

    // The connection's tag word; the data module uses it as its busy flag.
    int Tag = 0;

private:
    void requireOpen() const;
    void openWith(const QString& fileName, const QByteArray& name, int flags, const QString& key, const char* firstStatements);
    sqlite3* m_db = nullptr;
    QString m_fileName;
};
