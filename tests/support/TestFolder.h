#pragma once
#include "support/QtPrinters.h"

#include <QString>
#include <QTemporaryDir>

class Database;

// A throw-away program folder.
class TestFolder {
public:
    TestFolder();
    QString path() const { return m_dir.path() + u'/'; }
    QString file(const QString& name) const { return path() + name; }
    // The key of data.db as the folder's db.ini gives it.
    QString dataKey() const;
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    // data.db with every table and the counter rows, encrypted with the given key.
    void createDataDb(const QString& key = QStringLiteral("m580274$%"), const QString& name = QStringLiteral("data.db")) const;

private:
    QTemporaryDir m_dir;
};
