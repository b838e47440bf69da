#pragma once
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement; values are always bound, never pasted into the text.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);

    void bind(int index, const QVariant& value); // 1-based
    void bindAll(const QVariantList& values);
    // True while a row is ready; false once the statement is done. Errors throw DbError.
    bool step();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    QVariant column(int column) const;
    // Whether the column holds the same value as v, without building a new value.
    bool columnEquals(int column, const QVariant& v) const;
    int changes() const { return m_changes; }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* st) const;
    };
    sqlite3* m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
    int m_changes = 0;
};
