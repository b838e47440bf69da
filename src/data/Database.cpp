/*
 * Opens one SQLCipher connection and runs SQL on it, turning engine failures into DbError. Both
 * ways of opening meet in openWith, which stores the handle after the file was opened, keyed and
 * read, so a handle that is set belongs to a file whose schema could be read. Statements go
 * through prepare, which refuses a closed connection. Transactions are plain statements sent by
 * exec, and their state is asked of the engine, not kept here.
 */
#include "data/Database.h"

#include "data/Statement.h"

#include <QUrl>
#include <sqlcipher/sqlite3.h>

DbError DbError::OnFile(const QString& fileName, int code, const QString& engineMessage)
{
    QString problem;
    // The low byte of an extended code is its primary code: 266 (a failed read) gives 10,
    // SQLITE_IOERR.
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        problem = QStringLiteral("无法读取数据库文件“%1”：密码不对（请核对 db.ini 中的密码），或文件已损坏。");
        break;
    case SQLITE_CORRUPT:
        problem = QStringLiteral("数据库文件“%1”已损坏，请用备份替换它。");
        break;
    case SQLITE_CANTOPEN:
        problem = QStringLiteral("无法打开数据库文件“%1”：文件不存在，或没有读写它的权限（请核对 db.ini 中的文件名）。");
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        problem = QStringLiteral("无法写入数据库文件“%1”：没有写入它的权限。");
        break;
    case SQLITE_FULL:
        problem = QStringLiteral("无法写入数据库文件“%1”：磁盘已满。");
        break;
    case SQLITE_IOERR:
        problem = QStringLiteral("读写数据库文件“%1”时出错：请检查磁盘。");
        break;
    default:
        return DbError(engineMessage, code);
    }
    // The engine's message fills a string of its own, so a "%1" inside the file name is not taken
    // for its place.
    return DbError(problem.arg(fileName) + QStringLiteral("（%1）").arg(engineMessage), code);
}

Database::Database() = default;

Database::~Database()
{
    close();
}

void Database::open(const QString& fileName, const QString& key, bool create)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    openWith(fileName, fileName.toUtf8(), flags, key,
             "SELECT count(*) FROM sqlite_master;"
             "PRAGMA journal_mode=WAL;"
             "PRAGMA synchronous=FULL;"
             // Decrypting a page costs more than reading it: keep up to 64 MiB of them.
             "PRAGMA cache_size=-65536;");
}

void Database::openImmutable(const QString& fileName, const QString& key)
{
    // A URI, so that the file is taken as it is: a read-only WAL file would else need its -shm.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(fileName, "/") + "?immutable=1";
    // Without SQLITE_OPEN_URI the name would be taken literally, "?immutable=1" included. No
    // journal_mode here: setting it could write to the file.
    openWith(fileName, uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, key,
             "SELECT count(*) FROM sqlite_master;"
             "PRAGMA cache_size=-65536;");
}

void Database::openWith(const QString& fileName, const QByteArray& name, int flags, const QString& key, const char* firstStatements)
{
    // A failed open therefore leaves the connection closed, not on the previous file.
    close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    // The engine can return a handle even when opening failed, so it is closed here too; the
    // message belongs to the handle and is copied first.
    auto fail = [&](int code) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close_v2(db);
        throw DbError::OnFile(fileName, code, message);
    };
    if (rc != SQLITE_OK)
        fail(rc);
    const QByteArray keyBytes = key.toUtf8();
    if (!keyBytes.isEmpty() && (rc = sqlite3_key(db, keyBytes.constData(), static_cast<int>(keyBytes.size()))) != SQLITE_OK)
        fail(rc);
    // Before the first statement: another process opening or writing the file at this moment
    // is waited for, not taken for a failure to open ("database is locked").
    sqlite3_busy_timeout(db, 5000);
    // sqlite3_key does not test the key. Counting sqlite_master is the first read of a page, so a
    // wrong key shows up here.
    rc = sqlite3_exec(db, firstStatements, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    m_db = db;
    m_fileName = fileName;
}

void Database::close()
{
    if (m_db) {
        // With statements still unfinalized, close_v2 defers freeing the connection until the last
        // of them is finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Database::requireOpen() const
{
    if (!m_db)
        throw DbError(QStringLiteral("Database is not connected"), SQLITE_MISUSE);
}

Statement Database::prepare(const QString& sql) const
{
    requireOpen();
    return Statement(m_db, sql);
}

int Database::exec(const QString& sql, const QVariantList& params) const
{
    Statement st = prepare(sql);
    st.bindAll(params);
    while (st.step()) {
    }
    return st.changes();
}

void Database::execScript(const QString& sql) const
{
    requireOpen();
    char* error = nullptr;
    const QByteArray text = sql.toUtf8();
    // Execution stops at the first failing statement; those before it stay in effect unless the
    // script opened a transaction.
    if (sqlite3_exec(m_db, text.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "SQL error");
        sqlite3_free(error);
        throw DbError(message);
    }
}

QVariant Database::scalar(const QString& sql, const QVariantList& params) const
{
    Statement st = prepare(sql);
    st.bindAll(params);
    return st.step() ? st.column(0) : QVariant();
}

bool Database::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

void Database::startTransaction() const
{
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // halfway through the changes.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void Database::commit() const
{
    exec(QStringLiteral("COMMIT"));
}

void Database::rollback() const
{
    // Some errors make the engine roll back by itself, and a second ROLLBACK would then fail; the
    // check lets error handlers call this regardless.
    if (inTransaction())
        exec(QStringLiteral("ROLLBACK"));
}

Database::Hold::Hold(const Database& db) : m_db(db.handle())
{
    // The mutex is recursive: the holding thread can go on calling the engine while other threads
    // on this handle wait. The connection must stay open until the Hold is gone.
    if (m_db)
        sqlite3_mutex_enter(sqlite3_db_mutex(m_db));
}

Database::Hold::~Hold()
{
    if (m_db)
        sqlite3_mutex_leave(sqlite3_db_mutex(m_db));
}
