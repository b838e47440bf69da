/*
 * Gives tests a temporary program folder with helpers to write and read its files and to create an
 * encrypted database; failures to create or write throw, so a test does not go on with a half-made
 * folder.
 */
#include "data/DataModule.h"
#include "support/TestFolder.h"

#include "data/Database.h"
#include "data/Schema.h"

#include <QFile>
#include <stdexcept>

TestFolder::TestFolder()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

void TestFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray TestFolder::read(const QString& name) const
{
    QFile f(file(name));
    // A missing file reads as empty bytes, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TestFolder::createDataDb(const QString& key, const QString& name) const
{
    Database db;
    db.open(file(name), key, true);
    schema::createDataTables(db);
}

QString TestFolder::dataKey() const
{
    return TDataModule1::DatabaseFile(path()).key;
}
