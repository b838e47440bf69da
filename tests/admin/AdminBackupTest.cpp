// Backups taken while the exam server stores results, and the restore of one.
#include "AdminProcess.h"

#include "ExamService.h"
#include "data/Backup.h"
#include "data/FolderLock.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <atomic>
#include <thread>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using examserver::json;

// Opens its own connection to the given file, so the count comes from what is stored in that file
// and not from the connection the service writes through.
int practiceRows(const QString& file, const QString& key)
{
    Database db;
    db.open(file, key);
    return db.scalar(QStringLiteral("select count(*) from 联网练习")).toInt();
}

TEST_F(AdminFixture, BackupTakenWhileTheServerStoresResultsHoldsEveryAcknowledgedOne)
{
    Database db;
    db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
    examserver::ExamService service;
    service.SetConnection(db.handle());
    std::atomic<int> acknowledged{0};
    std::atomic<bool> stop{false};
    std::string failure;
    std::thread writer([&] {
        try {
            // One practice login each, many results on it (logins of one examinee are held to a rate).
            std::vector<json> sessions;
            for (const char* number : {"1001", "1002", "1003", "1004", "1005"})
                sessions.push_back(service.Login(
                    {{"examineeNumber", number}, {"password", "123456"}, {"computerName", "PC-01"}, {"mode", "practice"}}));
            for (size_t i = 0; !stop; ++i) {
                const QDateTime now = QDateTime::currentDateTime();
                service.SubmitPractice({{"token", sessions[i % sessions.size()]["token"]},
                                        {"startTime", now.addSecs(-30).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString()},
                                        {"endTime", now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString()},
                                        {"articleText", "春眠不觉晓"},
                                        {"typedText", "春眠不觉"}});
                ++acknowledged;
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    for (int round = 1; round <= 3 && failure.empty(); ++round) {
        while (acknowledged < round * 25 && failure.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int before = acknowledged;
        const QString copy = folder.file(QStringLiteral("backup-%1.db").arg(round));
        const AdminRun run = admin({QStringLiteral("backup"), copy});
        const int after = acknowledged;
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(dbbackup::IntegrityProblems(copy, folder.dataKey()).isEmpty());
        const int inCopy = practiceRows(copy, folder.dataKey());
        EXPECT_GE(inCopy, before) << "round " << round;
        EXPECT_LE(inCopy, after + 1) << "round " << round; // one committed, not yet answered
        EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".part")));
    }
    stop = true;
    writer.join();
    EXPECT_EQ(failure, "");
    // Encrypted like the original: without the key it is no database.
    Database plain;
    EXPECT_THROW(plain.open(folder.file(QStringLiteral("backup-1.db")), QString()), DbError);
}

// The number of slots tells the two databases apart: the backup is taken with one slot, then a
// second is created. A count of 2 means the live data is untouched, 1 means the backup is in
// place.
TEST_F(AdminFixture, RestoreWaitsForTheFolderAndKeepsTheReplacedDatabase)
{
    const QString copy = folder.file(QStringLiteral("before.db"));
    ASSERT_EQ(admin({QStringLiteral("backup"), copy}).code, 0);
    ASSERT_EQ(admin({QStringLiteral("slots"), QStringLiteral("create"), QStringLiteral("--name=新场次"), QStringLiteral("--random=10")}).code, 0);
    {
        const auto console = folderlock::HoldInUse(folder.path()); // as a running console holds it
        ASSERT_TRUE(console);
        const AdminRun refused = admin({QStringLiteral("restore"), copy});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("请先关闭控制台"))) << refused.err.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考试场次")).toInt(), 2);
        // The console holds it shared: other work goes on beside it.
        EXPECT_EQ(admin({QStringLiteral("slots"), QStringLiteral("list")}).code, 0);
    }
    // The same request as the refused one. It succeeds now because the block above has ended and
    // released the hold on the folder.
    const AdminRun run = admin({QStringLiteral("restore"), copy});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考试场次")).toInt(), 1);
    const QStringList kept = QDir(folder.path()).entryList({QStringLiteral("data.db.replaced-*")});
    ASSERT_EQ(kept.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(kept[0]));
    Database old;
    // The replaced file opens under its new name with the folder's key, and its two slots show
    // that it is the state from just before the restore.
    old.open(folder.file(kept[0]), folder.dataKey());
    EXPECT_EQ(old.scalar(QStringLiteral("select count(*) from 考试场次")).toInt(), 2);
    // While it restores, a console or another ravlin-admin finds the folder taken.
    {
        const auto restoring = folderlock::HoldForRestore(folder.path());
        ASSERT_TRUE(restoring);
        const AdminRun waiting = admin({QStringLiteral("slots"), QStringLiteral("list")});
        EXPECT_EQ(waiting.code, 1);
        EXPECT_TRUE(waiting.err.contains(QStringLiteral("正在恢复"))) << waiting.err.toStdString();
    }
}

// The restores follow each other without a pause, so names that differed by the second alone could
// collide. An overwritten file would leave fewer than three here.
TEST_F(AdminFixture, TwoRestoresInOneSecondKeepBothReplacedDatabases)
{
    const QString copy = folder.file(QStringLiteral("copy.db"));
    ASSERT_EQ(admin({QStringLiteral("backup"), copy}).code, 0);
    ASSERT_EQ(admin({QStringLiteral("restore"), copy}).code, 0);
    ASSERT_EQ(admin({QStringLiteral("restore"), copy}).code, 0);
    ASSERT_EQ(admin({QStringLiteral("restore"), copy}).code, 0);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("data.db.replaced-*")}).size(), 3);
}

// A file that opens with the folder's key and passes the integrity check, but holds no register.
TEST_F(AdminFixture, ADatabaseThatIsNoExamDatabaseIsNotRestored)
{
    const QString other = folder.file(QStringLiteral("other.db"));
    {
        Database db;
        // Encrypted with the folder's own key, so a wrong key cannot be the reason for the
        // refusal.
        db.open(other, folder.dataKey(), true);
        db.exec(QStringLiteral("create table notes (a text)"));
    }
    const QByteArray before = folder.read(QStringLiteral("data.db"));
    const AdminRun run = admin({QStringLiteral("restore"), other});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("不是考试数据库的备份"))) << run.err.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("data.db")), before);
    // The pattern needs a dot after data.db, so it passes over the database itself and finds a
    // set-aside or half-written file beside it.
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("data.db.*")}).isEmpty());
}

TEST_F(AdminFixture, ADamagedBackupIsNotRestored)
{
    const QString copy = folder.file(QStringLiteral("copy.db"));
    ASSERT_EQ(admin({QStringLiteral("backup"), copy}).code, 0);
    QByteArray bytes = folder.read(QStringLiteral("copy.db"));
    // Changes bytes 8192 to 12287 and leaves the start of the file intact. XOR with a nonzero
    // value alters every byte it touches; the size check keeps the loop inside a shorter file.
    for (qsizetype i = 4096 * 2; i < bytes.size() && i < 4096 * 3; ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    folder.write(QStringLiteral("copy.db"), bytes);
    const QByteArray before = folder.read(QStringLiteral("data.db"));
    const AdminRun run = admin({QStringLiteral("restore"), copy});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("copy.db"))) << run.err.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("data.db")), before);
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("data.db.*")}).isEmpty());
}

} // namespace

namespace {

// The backup is only read: whatever lies beside it stays as it was (a read-only copy, or
// leftovers of an earlier try, would otherwise be opened, written and stand in the way).
TEST_F(AdminFixture, ARestoreReadsTheBackupAsItIsAndWritesNothingBesideIt)
{
    const QString copy = folder.file(QStringLiteral("copy.db"));
    ASSERT_EQ(admin({QStringLiteral("backup"), copy}).code, 0);
    folder.write(QStringLiteral("copy.db-wal"), "left by a try on another machine");
    const QByteArray before = folder.read(QStringLiteral("copy.db"));
    const AdminRun run = admin({QStringLiteral("restore"), copy});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("copy.db-wal")), QByteArray("left by a try on another machine"));
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral("-shm")));
    EXPECT_EQ(folder.read(QStringLiteral("copy.db")), before);
}

// Stopped just before the new file takes the name (as a kill would), the folder still has its
// database, and a restore then goes through.
TEST_F(AdminFixture, ARestoreStoppedAtItsLastStepLeavesADatabaseInPlace)
{
    const QString copy = folder.file(QStringLiteral("copy.db"));
    ASSERT_EQ(admin({QStringLiteral("backup"), copy}).code, 0);
    {
        Database db; // a result committed since, in the old database's WAL
        db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
        db.exec(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (70,'之后',0,0)"));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            dbbackup::Restore(copy, folder.file(QStringLiteral("data.db")), folder.dataKey(), [] { ::_exit(9); });
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "stopped where the test stops it";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考试场次 where _id=70")).toInt(), 1) << "the old database, whole";
    const AdminRun run = admin({QStringLiteral("restore"), copy});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考试场次 where _id=70")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("data.db-wal"))) &&
                 folder.read(QStringLiteral("data.db-wal")).size() > 0) << "no old WAL played onto the new file";
}

} // namespace

namespace {

// A backup that fails part way (the disk full: here the process may write no more than a few
// kilobytes to a file) leaves nothing of itself beside the target, its journal included.
TEST_F(AdminFixture, ABackupThatRunsOutOfRoomLeavesNothingBehind)
{
    const QString target = folder.file(QStringLiteral("full.db"));
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails (EFBIG) instead of ending the process
        rlimit small{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        int code = 0;
        try {
            Database db;
            db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
            dbbackup::Backup(db, folder.dataKey(), target);
        } catch (const std::exception&) {
            code = 3; // refused, as on a full disk
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the backup could not be written whole";
    QStringList left = QDir(folder.path()).entryList({QStringLiteral("full.db*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

} // namespace
