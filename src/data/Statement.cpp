/*
 * Wraps one prepared SQLite statement: it is compiled on construction, bound, stepped row by row
 * and finalized with the object. Values cross as QVariant, with integers read back as 64-bit, text
 * as QString and NULL as an invalid variant. SQLite failures become DbError exceptions. To run a
 * statement again, call reset() before binding new values. Steps and compilation hold the
 * connection's mutex, because the error text and change count are kept per connection, not per
 * statement.
 */
#include "data/Statement.h"

#include "data/Database.h"

#include <sqlcipher/sqlite3.h>

namespace {

// Holds the connection mutex so the message belongs to this call, not to another thread's.
class ConnectionLock {
public:
    // SQLite's connection mutex is recursive, so the calls made under this lock can enter it
    // again. Without a mutex the handle is null, and entering or leaving that does nothing.
    explicit ConnectionLock(sqlite3* db) : m_mutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(m_mutex); }
    ~ConnectionLock() { sqlite3_mutex_leave(m_mutex); }

private:
    sqlite3_mutex* m_mutex;
};

} // namespace

void Statement::Finalizer::operator()(sqlite3_stmt* st) const
{
    sqlite3_finalize(st);
}

Statement::Statement(sqlite3* db, const QString& sql) : m_db(db)
{
    ConnectionLock lock(db);
    sqlite3_stmt* st = nullptr;
    // The length is in bytes, two per UTF-16 unit. Only the first statement of the text is
    // compiled.
    const int rc = sqlite3_prepare16_v2(db, sql.utf16(), static_cast<int>(sql.size() * 2), &st, nullptr);
    if (rc != SQLITE_OK)
        throw DbError::OnFile(QString::fromUtf8(sqlite3_db_filename(db, "main")), rc, QString::fromUtf8(sqlite3_errmsg(db)));
    // Blank or comment-only SQL compiles without an error but yields no statement.
    if (!st)
        throw DbError(QStringLiteral("Empty statement"), SQLITE_MISUSE);
    m_stmt.reset(st);
}

void Statement::bind(int index, const QVariant& value)
{
    sqlite3_stmt* st = m_stmt.get();
    int rc = SQLITE_OK;
    // Tested before the type, so a null that carries a type, such as a null QString, is bound as
    // NULL and not as empty text.
    if (value.isNull()) {
        rc = sqlite3_bind_null(st, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            rc = sqlite3_bind_int64(st, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the data, since the local buffer is gone before
            // the statement is stepped.
            rc = sqlite3_bind_blob(st, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        // Types not listed above, dates among them, are stored in their QVariant text form.
        default: {
            const QString text = value.toString();
            rc = sqlite3_bind_text16(st, index, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
}

void Statement::bindAll(const QVariantList& values)
{
    // SQLite numbers its parameters from 1, so values[0] goes to the first question mark.
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

bool Statement::step()
{
    ConnectionLock lock(m_db);
    const int rc = sqlite3_step(m_stmt.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        // Meaningful after INSERT, UPDATE or DELETE only; after a SELECT it is still the count of
        // an earlier statement on the connection.
        m_changes = sqlite3_changes(m_db);
        return false;
    }
    // Copied before the reset, because later calls on the connection may replace the message.
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_reset(m_stmt.get());
    throw DbError::OnFile(QString::fromUtf8(sqlite3_db_filename(m_db, "main")), rc, message);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt.get());
    // sqlite3_reset alone keeps the old bindings, so a parameter not bound again would silently
    // reuse its last value.
    sqlite3_clear_bindings(m_stmt.get());
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt.get());
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt.get(), column));
}

QVariant Statement::column(int column) const
{
    sqlite3_stmt* st = m_stmt.get();
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, column));
    case SQLITE_TEXT: {
        // The text is fetched before its length, because this call may convert the value to UTF-16
        // and the byte count must describe the converted form.
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(st, column));
        return QVariant(QString::fromUtf16(text, sqlite3_column_bytes16(st, column) / 2));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(st, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(st, column)));
    }
    default:
        return QVariant();
    }
}

// Compares the current row's cell with a value that column() gave earlier, without building a
// QVariant. The types must match too: a stored integer 1 does not equal a double 1.0.
bool Statement::columnEquals(int column, const QVariant& v) const
{
    sqlite3_stmt* st = m_stmt.get();
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_NULL:
        return v.isNull();
    case SQLITE_INTEGER:
        return v.typeId() == QMetaType::LongLong && v.toLongLong() == sqlite3_column_int64(st, column);
    case SQLITE_FLOAT:
        return v.typeId() == QMetaType::Double && v.toDouble() == sqlite3_column_double(st, column);
    case SQLITE_TEXT: {
        if (v.typeId() != QMetaType::QString)
            return false;
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(st, column));
        const int units = sqlite3_column_bytes16(st, column) / 2;
        // Reads the string inside the variant in place; the type check above makes the cast valid.
        const QString& old = *static_cast<const QString*>(v.constData());
        return old.size() == units && std::equal(text, text + units, reinterpret_cast<const char16_t*>(old.utf16()));
    }
    // Blobs are never compared and come out as different, even when their bytes agree.
    default:
        return false;
    }
}
