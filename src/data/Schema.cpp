#include "data/Schema.h"

#include "data/Database.h"
#include "data/Statement.h"

#include <iterator>
#include <sqlite3.h>
#include <string>

namespace schema {

// The two result tables use AUTOINCREMENT, so the id of a deleted row is never handed out again.
// Their links through _ccid and _ksid are not declared as foreign keys, so deleting a parent row
// leaves its dependents. An index on (_ccid, _ksid, ...) cannot serve a search by _ksid alone,
// hence the separate _ksid indexes.
const char* const kDataTables = R"SQL(
CREATE TABLE 考试场次 (
  _id INTEGER PRIMARY KEY,
  场次名称 TEXT,
  创建时间 TEXT,
  备注 TEXT,
  结束 INTEGER NOT NULL DEFAULT 0,
  禁用 INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE 场次档案 (
  _id INTEGER PRIMARY KEY,
  _ccid INTEGER,
  _ksid INTEGER,
  考生号 TEXT,
  姓名 TEXT,
  身份证号 TEXT,
  状态 TEXT,
  计算机名 TEXT,
  登陆时间 TEXT,
  考试次数 INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX 场次档案_ccid ON 场次档案 (_ccid, _ksid);
CREATE INDEX 场次档案_ksid ON 场次档案 (_ksid);
CREATE TABLE 考生档案 (
  _id INTEGER PRIMARY KEY,
  考生号 TEXT,
  姓名 TEXT,
  密码 TEXT,
  身份证号 TEXT,
  选择 INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX 考生档案_考生号 ON 考生档案 (考生号);
CREATE TABLE 考试文章 (
  _id INTEGER PRIMARY KEY,
  _ccid INTEGER,
  文章名称 TEXT,
  考试文章 TEXT
);
CREATE INDEX 考试文章_ccid ON 考试文章 (_ccid);
CREATE TABLE 系统设置 (
  _id INTEGER PRIMARY KEY,
  _ccid INTEGER,
  Name TEXT,
  Value TEXT
);
CREATE INDEX 系统设置_ccid ON 系统设置 (_ccid, Name);
CREATE TABLE 联网考试 (
  _id INTEGER PRIMARY KEY AUTOINCREMENT,
  _ccid INTEGER,
  _ksid INTEGER,
  开始时间 TEXT,
  结束时间 TEXT,
  总字数 INTEGER,
  所用时间 INTEGER,
  未完成字数 INTEGER,
  正确字数 INTEGER,
  错误字数 INTEGER,
  正确率 REAL,
  正确速度 REAL,
  分数 REAL,
  分数公式 TEXT,
  多打数 INTEGER,
  少打数 INTEGER,
  输入文本 TEXT
);
CREATE INDEX 联网考试_ccid ON 联网考试 (_ccid, _ksid, _id);
CREATE INDEX 联网考试_ksid ON 联网考试 (_ksid);
CREATE TABLE 联网练习 (
  _id INTEGER PRIMARY KEY AUTOINCREMENT,
  _ksid INTEGER,
  开始时间 TEXT,
  结束时间 TEXT,
  总字数 INTEGER,
  所用时间 INTEGER,
  未完成字数 INTEGER,
  正确字数 INTEGER,
  错误字数 INTEGER,
  正确率 REAL,
  正确速度 REAL
);
-- With the time: the register's practice totals are read from the index alone.
CREATE INDEX 联网练习_ksid ON 联网练习 (_ksid, 所用时间);
CREATE INDEX 联网练习_开始时间 ON 联网练习 (开始时间);
CREATE TABLE 表唯一ID (
  Tablename TEXT PRIMARY KEY,
  IdValue INTEGER NOT NULL
);
CREATE TABLE 管理员 (
  名称 TEXT PRIMARY KEY,
  密码 TEXT
);
)SQL";

// 字词 has no UNIQUE constraint, so the same text can be stored twice.
const char* const kFontlibTables = R"SQL(
CREATE TABLE 字词组库 (
  _id INTEGER PRIMARY KEY,
  字词 TEXT NOT NULL,
  字数 INTEGER NOT NULL
);
)SQL";

namespace {

void run(sqlite3* db, const char* sql)
{
    Statement st(db, QString::fromUtf8(sql));
    while (st.step()) {
    }
}

int userVersion(sqlite3* db)
{
    Statement st(db, QStringLiteral("PRAGMA user_version"));
    return st.step() ? st.column(0).toInt() : 0;
}

// Version 1. Beside 联网考试: which attempt id of a client each stored result answers. Folders
// of the first versions may already have it without a version number, hence IF NOT EXISTS.
void addAttemptIds(sqlite3* db)
{
    run(db, "CREATE TABLE IF NOT EXISTS 联网考试尝试 (_ccid INTEGER NOT NULL, _ksid INTEGER NOT NULL, "
            "尝试号 TEXT NOT NULL, 联网考试_id INTEGER NOT NULL, PRIMARY KEY (_ccid, _ksid, 尝试号))");
}

// Version 2. The warnings of an attempt, kept with its result: how often the examinee left the
// exam page, and how many wrong passwords came before the login it was typed under.
void addAttemptWarnings(sqlite3* db)
{
    run(db, "ALTER TABLE 联网考试 ADD COLUMN 离开次数 INTEGER NOT NULL DEFAULT 0");
    run(db, "ALTER TABLE 联网考试 ADD COLUMN 密码错误次数 INTEGER NOT NULL DEFAULT 0");
}

// Version 3. The outbox: every result stored, named in the transaction that stores it, so that a
// later copy to a central database knows what is new (nothing reads it yet). A plain rowid, not
// AUTOINCREMENT: ids only grow while nothing deletes the newest row, and each result's
// transaction is spared the sequence table's write.
void addOutbox(sqlite3* db)
{
    run(db, "CREATE TABLE 变更记录 (_id INTEGER PRIMARY KEY, 种类 TEXT NOT NULL, _ccid INTEGER, _ksid INTEGER, 结果_id INTEGER NOT NULL)");
}

// Version 4. The attempt journal: what the typing page recorded while the examinee typed, in
// the batches it sent (each a JSON array of events, numbered from 1 per attempt), kept as the
// evidence of the attempt; and on each result whether its text is what the journal replays to,
// and the hints the journal gave (标记).
// Practice journals have _ccid 0.
void addAttemptJournal(sqlite3* db)
{
    run(db, "CREATE TABLE 答题日志 (模式 TEXT NOT NULL, _ccid INTEGER NOT NULL, _ksid INTEGER NOT NULL, 尝试号 TEXT NOT NULL, "
            "批号 INTEGER NOT NULL, 事件 TEXT NOT NULL, 收到时间 TEXT NOT NULL, PRIMARY KEY (模式, _ccid, _ksid, 尝试号, 批号))");
    run(db, "ALTER TABLE 联网考试 ADD COLUMN 日志核对 TEXT");
    run(db, "ALTER TABLE 联网考试 ADD COLUMN 标记 TEXT");
    run(db, "ALTER TABLE 联网练习 ADD COLUMN 尝试号 TEXT"); // the practice's journal, for its replay
}

// Version 5. Invigilation: what an invigilator did to a desk (操作记录: when, who, to whom and to
// which attempt, what, the value, and when the page confirmed it), and each examinee's
// accommodations in a slot (extra minutes, a time factor, the page's large text and high
// contrast preset), and on each result the time adjustments it was sat with.
void addInvigilation(sqlite3* db)
{
    run(db, "CREATE TABLE 操作记录 (_id INTEGER PRIMARY KEY, 时间 TEXT NOT NULL, 操作员 TEXT NOT NULL, _ccid INTEGER NOT NULL, "
            "_ksid INTEGER NOT NULL, 考生号 TEXT NOT NULL, 尝试号 TEXT NOT NULL DEFAULT '', 操作 TEXT NOT NULL, 值 TEXT NOT NULL DEFAULT '', "
            "确认时间 TEXT)");
    run(db, "CREATE INDEX 操作记录_ccid ON 操作记录 (_ccid, _ksid)");
    run(db, "ALTER TABLE 场次档案 ADD COLUMN 加时分钟 INTEGER NOT NULL DEFAULT 0");
    run(db, "ALTER TABLE 场次档案 ADD COLUMN 时间倍数 REAL NOT NULL DEFAULT 1");
    run(db, "ALTER TABLE 场次档案 ADD COLUMN 大字 INTEGER NOT NULL DEFAULT 0");
    run(db, "ALTER TABLE 场次档案 ADD COLUMN 高对比度 INTEGER NOT NULL DEFAULT 0");
    run(db, "ALTER TABLE 联网考试 ADD COLUMN 时间调整 TEXT"); // what of the above (and of pauses) an attempt had
}

// Migration n brings a database of version n-1 to version n. Only ever appended to: a folder
// of any earlier version is brought up by the ones after its own.
using Migration = void (*)(sqlite3*);
constexpr Migration kMigrations[] = {addAttemptIds, addAttemptWarnings, addOutbox, addAttemptJournal, addInvigilation};
static_assert(std::size(kMigrations) == kDataVersion);

} // namespace

void createDataTables(const Database& db)
{
    db.execScript(QString::fromUtf8(kDataTables));
    migrate(db.handle());
}

int dataVersion(sqlite3* db)
{
    return userVersion(db);
}

void migrate(sqlite3* db)
{
    // Read first, so that opening a current folder writes nothing.
    int version = userVersion(db);
    if (version == kDataVersion)
        return;
    const auto tooNew = [db](int found) {
        return DbError(QStringLiteral("数据库 %1 由较新版本的程序建立（结构版本 %2），本程序只能打开结构版本 %3 及以前的数据库，请使用较新版本的程序")
                           .arg(QString::fromUtf8(sqlite3_db_filename(db, "main")))
                           .arg(found)
                           .arg(kDataVersion));
    };
    if (version > kDataVersion)
        throw tooNew(version);
    // One transaction for all steps: another process opening the folder at the same time waits
    // for it, then finds the version it left. Inside a caller's transaction (the exam server's
    // write batch) the steps are a savepoint of it.
    const bool own = sqlite3_get_autocommit(db) != 0;
    run(db, own ? "BEGIN IMMEDIATE" : "SAVEPOINT migrate");
    try {
        version = userVersion(db);
        if (version > kDataVersion)
            throw tooNew(version);
        for (; version < kDataVersion; ++version)
            kMigrations[version](db);
        run(db, (std::string("PRAGMA user_version = ") + std::to_string(kDataVersion)).c_str());
        run(db, own ? "COMMIT" : "RELEASE migrate");
    } catch (...) {
        sqlite3_exec(db, own ? "ROLLBACK" : "ROLLBACK TO migrate; RELEASE migrate", nullptr, nullptr, nullptr);
        throw;
    }
}

void createFontlibTables(const Database& db)
{
    db.execScript(QString::fromUtf8(kFontlibTables));
}

} // namespace schema
