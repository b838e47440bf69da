#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class Database;

// Copies of the exam database: taken while the console may be writing to it, checked before
// they count, and put back in place of the database.
namespace dbbackup {

// What PRAGMA integrity_check finds in the file opened with the key: empty when it says "ok".
// Throws DbError naming the file when it cannot be opened with that key.
QStringList IntegrityProblems(const QString& file, const QString& key);

// Copies the open database into target, encrypted with the same key, in one step of SQLite's
// online backup: the step reads one snapshot, so every write committed before it is in the
// copy and none that commits during it is there in part. The copy is written under a temporary
// name and takes the target's name only after it passed the integrity check. Throws.
void Backup(const Database& source, const QString& key, const QString& target);

// Puts a checked copy in place of the database file (nobody may have it open): the copy must
// open with the key, pass the integrity check and hold the register's table; it is only read,
// immutable (it may be read-only, and nothing is written beside it). The replaced file is kept
// beside it under "<name>.replaced-<time>" (its WAL folded in first, or its WAL files kept with
// it when it cannot be opened); returns that name, empty when there was no file to replace.
// The new file takes the name in one rename, so a kill at any moment leaves a database under
// it. Throws; on failure the database file is as it was. beforeReplacing runs just before that
// rename (tests stop the process there).
QString Restore(const QString& copy, const QString& databasePath, const QString& key,
                const std::function<void()>& beforeReplacing = {});

} // namespace dbbackup
