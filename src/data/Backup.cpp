#include "data/Backup.h"

#include "data/Database.h"
#include "data/Statement.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>
#include <QThread>
#include <sqlcipher/sqlite3.h>
#include <cstdio>
#include <sys/stat.h>

namespace dbbackup {

namespace {

// A writer in another process can hold the source for a moment; the step is retried meanwhile.
constexpr int kBusyRetries = 100;
// With 100 retries this waits 100 * 50 ms = 5 s in all before the step's busy result is reported.
constexpr int kBusyWaitMs = 50;

// Flushes a file's (or a folder's names') data to the disk: after a power cut the restore has
// happened whole or not at all.
bool syncPath(const QString& path)
{
    // Read-only is enough for fsync, and a folder cannot be opened for writing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// rename(2): replaces the target in one step, unlike QFile::rename.
bool replaceFile(const QString& from, const QString& to)
{
    // A rename works within one file system. The callers here keep to that by forming one name
    // from the other with a suffix.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Folds the database's WAL into its main file and lets its -wal and -shm go (the last
// connection to close removes them). A file that cannot be opened is left as it is.
void checkpointAway(const QString& databasePath, const QString& key)
{
    try {
        Database db;
        db.open(databasePath, key);
        db.execScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    } catch (const std::exception&) {
        // Damaged or of another key: its WAL files, if any, are kept beside it by the caller.
    }
}

// Writes the source's pages into the file at this path, encrypted with the key. It returns after
// the destination has been closed, so the file can then be opened afresh.
void copyInto(const Database& source, const QString& key, const QString& file)
{
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](int code) {
        // The message belongs to the connection and must be copied before the close. A failed open
        // can still leave a handle that needs closing.
        const QString message = dest ? QString::fromUtf8(sqlite3_errmsg(dest)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close_v2(dest);
        throw DbError::OnFile(file, code, message);
    };
    if (rc != SQLITE_OK)
        fail(rc);
    // The key has to be set before the first page of the new file is read or written.
    const QByteArray keyBytes = key.toUtf8();
    if (!keyBytes.isEmpty() && (rc = sqlite3_key(dest, keyBytes.constData(), int(keyBytes.size()))) != SQLITE_OK)
        fail(rc);
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source.handle(), "main");
    if (!backup)
        fail(sqlite3_errcode(dest));
    for (int attempt = 0;; ++attempt) {
        rc = sqlite3_backup_step(backup, -1); // all pages in one step: one snapshot
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt == kBusyRetries)
            break;
        QThread::msleep(kBusyWaitMs);
    }
    // The backup has to be finished before fail can close its destination. rc still holds the
    // result of the last step, and SQLITE_DONE is the one that means all pages were copied.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        fail(rc);
    if ((rc = sqlite3_close(dest)) != SQLITE_OK) {
        dest = nullptr;
        fail(rc);
    }
}

} // namespace

QStringList IntegrityProblems(const QString& file, const QString& key)
{
    Database db;
    // Only read, and nothing written beside it: a backup may be read-only, or in a folder
    // where -wal and -shm files left behind would stand in the way of the next try.
    db.openImmutable(file, key);
    QStringList problems;
    Statement check = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    while (check.step()) {
        const QString line = check.column(0).toString();
        if (line != QLatin1String("ok"))
            problems << line;
    }
    return problems;
}

void Backup(const Database& source, const QString& key, const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    try {
        copyInto(source, key, part);
        ::chmod(QFile::encodeName(part).constData(), 0600); // as private as db.ini, which holds its key
        const QStringList problems = IntegrityProblems(part, key);
        if (!problems.isEmpty())
            throw DbError(QStringLiteral("备份“%1”未通过完整性检查：%2").arg(target, problems.mid(0, 5).join(u'；')));
    } catch (...) {
        QFile::remove(part);
        for (const char* beside : {"-wal", "-shm", "-journal"}) // whatever the engine left of its try (a full disk)
            QFile::remove(part + QLatin1String(beside));
        throw;
    }
    if (!replaceFile(part, target)) {
        QFile::remove(part);
        throw DbError(QStringLiteral("无法写入备份文件“%1”。").arg(target));
    }
}

QString Restore(const QString& copy, const QString& databasePath, const QString& key, const std::function<void()>& beforeReplacing)
{
    const QStringList problems = IntegrityProblems(copy, key);
    if (!problems.isEmpty())
        throw DbError(QStringLiteral("备份“%1”未通过完整性检查，未恢复：%2").arg(copy, problems.mid(0, 5).join(u'；')));
    {
        Database db;
        db.openImmutable(copy, key);
        if (db.scalar(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"),
                      {QStringLiteral("考生档案")})
                .toInt()
            == 0)
            throw DbError(QStringLiteral("“%1”不是考试数据库的备份，未恢复。").arg(copy));
    }

    const QString incoming = databasePath + QStringLiteral(".restoring");
    QFile::remove(incoming);
    if (!QFile::copy(copy, incoming))
        throw DbError(QStringLiteral("无法在“%1”旁写入恢复的文件，未恢复。").arg(databasePath));
    ::chmod(QFile::encodeName(incoming).constData(), 0600);
    const QString folder = QFileInfo(databasePath).absolutePath();
    if (!syncPath(incoming) || !syncPath(folder)) {
        QFile::remove(incoming);
        throw DbError(QStringLiteral("无法把恢复的文件写到磁盘上（“%1”），未恢复。").arg(incoming));
    }

    QString kept;
    if (QFile::exists(databasePath)) {
        // Never onto an earlier kept file (two restores within one second).
        const QString stamp = databasePath + QStringLiteral(".replaced-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        kept = stamp;
        for (int n = 2; QFile::exists(kept) || QFile::exists(kept + QStringLiteral("-wal")); ++n)
            kept = stamp + QStringLiteral("-%1").arg(n);
        // The old database's committed transactions into its main file first: its -wal and
        // -shm files must not be there once the new file has the name (they would be played
        // onto it), and then the main file is all there is to keep.
        checkpointAway(databasePath, key);
        const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-shm")};
        QStringList moved;
        for (const QString& suffix : suffixes) { // left only when the old file could not be opened
            if (!QFile::exists(databasePath + suffix))
                continue;
            if (!replaceFile(databasePath + suffix, kept + suffix)) {
                for (const QString& back : moved)
                    replaceFile(kept + back, databasePath + back);
                QFile::remove(incoming);
                throw DbError(QStringLiteral("无法把“%1”改名保留，未恢复。").arg(databasePath));
            }
            moved << suffix;
        }
        // Kept under a second name, while the first still holds it.
        if (::link(QFile::encodeName(databasePath).constData(), QFile::encodeName(kept).constData()) != 0) {
            for (const QString& back : moved)
                replaceFile(kept + back, databasePath + back);
            QFile::remove(incoming);
            throw DbError(QStringLiteral("无法把“%1”改名保留，未恢复。").arg(databasePath));
        }
    }
    if (beforeReplacing)
        beforeReplacing();
    // One rename puts the new file in the old one's place: stopped at any moment, the folder
    // holds the one or the other under the name.
    if (!replaceFile(incoming, databasePath)) {
        if (!kept.isEmpty()) {
            QFile::remove(kept);
            for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
                if (QFile::exists(kept + suffix))
                    replaceFile(kept + suffix, databasePath + suffix);
        }
        QFile::remove(incoming);
        throw DbError(QStringLiteral("无法把恢复的文件放到“%1”，未恢复。").arg(databasePath));
    }
    syncPath(folder); // the new names; the old database is kept whatever this says
    return kept;
}

} // namespace dbbackup
