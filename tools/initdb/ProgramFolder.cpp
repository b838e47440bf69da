/*
 * Sets up a program folder with its settings files, a data database and a word library.
 * initializeProgramFolder makes its checks and reads the word sources first, then writes the
 * settings, reads the keys back from them and creates the databases, each in one transaction. An
 * exception while writing removes what was made and is passed on. The subfolders come last, once
 * both databases are committed.
 */
#include "initdb/ProgramFolder.h"

#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "initdb/DemoData.h"
#include "util/Common.h"
#include "util/IniFile.h"

#include <QDir>
#include <QRandomGenerator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace initdb {
namespace {

const QString kDbSection = QStringLiteral("数据库");

// An absolute name is kept as it is; a relative one such as data.db is placed inside the folder.
QString resolve(const QString& folder, const QString& name)
{
    return QFileInfo(name).isRelative() ? QDir(folder).filePath(name) : name;
}

// Creates an empty file readable by its owner only; later writes keep its permissions.
void createPrivateFile(const QString& path)
{
    // O_EXCL makes the call fail if the file has appeared meanwhile, and the 0600 mode applies
    // from creation, before a key is written into it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    ::close(fd);
}

// 128 bits from the system's random source, as hex.
QString randomSecret()
{
    // Four 32-bit words give 32 hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// Returns the files it created.
QStringList writeDefaultsIfMissing(const QString& folder)
{
    QStringList created;
    IniFile dbIni(QDir(folder).filePath(QStringLiteral("db.ini")));
    // The two settings files are checked apart. One that exists is left untouched, so a folder
    // that already has a db.ini keeps its keys and database name.
    if (!QFile::exists(dbIni.fileName())) {
        createPrivateFile(dbIni.fileName()); // it holds the database keys
        created << dbIni.fileName();
        dbIni.WriteString(kDbSection, QStringLiteral("数据库"), QStringLiteral("data.db"));
        // Keys of this folder's own: a folder's data cannot be read with another's db.ini, nor
        // with a key written in the program.
        dbIni.WriteString(kDbSection, QStringLiteral("密码"), randomSecret());
        dbIni.WriteString(kDbSection, QStringLiteral("字库密码"), randomSecret());
        dbIni.WriteString(kDbSection, QStringLiteral("服务凭据"), randomSecret());
    }
    IniFile config(QDir(folder).filePath(QStringLiteral("Config.ini")));
    if (!QFile::exists(config.fileName())) {
        created << config.fileName();
        config.WriteInteger(QStringLiteral("配置"), QStringLiteral("端口"), 32201);
        config.WriteBool(QStringLiteral("配置"), QStringLiteral("自动生成考生号"), true);
        config.WriteBool(QStringLiteral("配置"), QStringLiteral("默认密码"), true);
        config.WriteString(QStringLiteral("随机文本"), QStringLiteral("随机率"), QStringLiteral("10"));
    }
    return created;
}

// The counter rows must be inserted before the demo data, which only updates them. Everything is
// committed at once, so a failure halfway commits no partial set of tables.
void createData(const QString& path, const QString& key, const Options& options)
{
    Database db;
    db.open(path, key, true);
    db.startTransaction();
    schema::createDataTables(db);
    for (const char16_t* table : schema::kCounterTables)
        db.exec(QStringLiteral("INSERT INTO 表唯一ID (Tablename,IdValue) VALUES (?,0)"), {QString::fromUtf16(table)});
    db.exec(QStringLiteral("INSERT INTO 管理员 (名称,密码) VALUES (?,?)"),
            {QStringLiteral("admin"), MD5String(options.adminPassword)});
    if (options.demo)
        addDemoData(db);
    db.commit();
}

// Writes more than 34,000 rows through one prepared statement, reset before each new set of
// values. The single transaction spares SQLite a commit to disk for every row.
void createFontlib(const QString& path, const QString& key, const std::vector<wordlib::Entry>& entries)
{
    Database db;
    db.open(path, key, true);
    db.startTransaction();
    schema::createFontlibTables(db);
    Statement insert = db.prepare(QStringLiteral("INSERT INTO 字词组库 (_id,字词,字数) VALUES (?,?,?)"));
    for (const wordlib::Entry& e : entries) {
        insert.reset();
        insert.bindAll({e.id, e.text, e.count});
        insert.step();
    }
    db.commit();
}

// Removes SQLite's side files along with the database, since a leftover journal or log could be
// taken for part of a later database of the same name. Files that do not exist are passed over.
void removeDatabase(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

// Removes at most one CR and keeps everything else, spaces included: "abc \r" becomes "abc ".
QString PasswordFromLine(const std::string& line)
{
    std::string text = line;
    if (!text.empty() && text.back() == '\r') // a line ended CR LF by a Windows tool
        text.pop_back();
    return QString::fromStdString(text);
}

Result initializeProgramFolder(const Options& options)
{
    if (options.adminPassword.isEmpty())
        throw std::runtime_error("The administrator password must not be empty");
    if (!QDir().mkpath(options.folder))
        throw std::runtime_error(QStringLiteral("Cannot create folder %1").arg(options.folder).toStdString());

    // An existing db.ini may name another data file, even one outside the folder, so the name is
    // read before the check below looks for that file.
    const IniFile existingDbIni(QDir(options.folder).filePath(QStringLiteral("db.ini")));
    const QString dataName = existingDbIni.ReadString(kDbSection, QStringLiteral("数据库"), QStringLiteral("data.db"));
    Result result{resolve(options.folder, dataName), QDir(options.folder).filePath(QStringLiteral("fontlib.db"))};
    // One existing database is enough to refuse. This check also protects the cleanup further
    // down: past this point, neither path held a file before the run, so removing both cannot
    // delete older data.
    for (const QString& path : {result.dataPath, result.fontlibPath})
        if (QFile::exists(path))
            throw Refused(QStringLiteral("%1 already exists; nothing was changed").arg(path).toStdString());

    // Read the word sources before anything is written, so a missing source leaves no half folder.
    const std::vector<wordlib::Entry> entries = wordlib::build(options.sources);

    // Declared outside the try block so that the handler can see which settings files are new.
    QStringList createdSettings;
    try {
        createdSettings = writeDefaultsIfMissing(options.folder);
        // The keys are read back through TDataModule1, not passed along from the writer. This
        // works for both a new and an existing db.ini, but only after writeDefaultsIfMissing has
        // run.
        const QString key = TDataModule1::DatabaseFile(QDir(options.folder).path() + u'/').key;
        const QString fontKey = TDataModule1::WordLibraryKey(QDir(options.folder).path() + u'/');
        createData(result.dataPath, key, options);
        createFontlib(result.fontlibPath, fontKey, entries);
    } catch (...) {
        // The folder is left as it was found.
        removeDatabase(result.dataPath);
        removeDatabase(result.fontlibPath);
        for (const QString& file : createdSettings)
            QFile::remove(file);
        // Rethrows the same exception object, so main still sees its type and message.
        throw;
    }
    for (const char* sub : {"UpdateFile/UpdateClient", "temp", "images"})
        QDir(options.folder).mkpath(QLatin1String(sub));
    return result;
}

} // namespace initdb
