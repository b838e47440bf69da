#pragma once
#include "data/Database.h"
#include "data/Dataset.h"
#include "util/IniFile.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

// A setting text that does not convert to the type asked for.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The explicit transaction of the main connection (the slot editor saves in one unit).
class TFDTransaction {
public:
    explicit TFDTransaction(Database& db) : m_db(db) {}
    void StartTransaction() { m_db.startTransaction(); }
    void Commit() { m_db.commit(); }
    void Rollback() { m_db.rollback(); }
    bool Active() const { return m_db.inTransaction(); }

private:
    Database& m_db;
};

// The module's command statement: lines of SQL run once as one batch, without rows. The lines
// carry no outside text (ids only); values from users go through ExecSql's bound parameters.
class TFDCommand {
public:
    explicit TFDCommand(Database& db) : m_db(db) {}
    QStringList SQL;
    void ExecSQL() { m_db.execScript(SQL.join(u'\n')); }

private:
    Database& m_db;
};

// Id of the slot under exam, -1 when none; written only by the main window.
extern std::atomic<int> ExamKSCC_ID; // atomic: more than one module may live in a process (the tests, the tool's commands)

// The one data module: the connections, the shared queries, Config.ini and the routines every
// window uses to run statements, draw ids and read per-slot settings.
class TDataModule1 : public QObject {
    Q_OBJECT
public:
    // The key of data.db and of the word library where db.ini names none (folders made before
    // each folder had keys of its own).
    static inline const QString kDefaultPassword = QStringLiteral("m580274$%");
    // The exam server's administrator credential where neither db.ini nor Config.ini names one.
    static inline const QString kDefaultServiceCredential = QStringLiteral("C7D20E83-5F1B-4A96-9E04-3B8C71F6A2D5");

    // programFolder empty: the folder of the running executable. A database that does not open
    // throws its error.
    explicit TDataModule1(const QString& programFolder = QString(), QObject* parent = nullptr);
    // The console's module: a database that does not open is told to reportFailure (the
    // general error handler) and the module lives on with its connection closed; the next
    // query tries again.
    TDataModule1(const QString& programFolder, const std::function<void(const QString&)>& reportFailure, QObject* parent = nullptr);
    ~TDataModule1() override;

    void ExecSql(const QString& aSql, const QVariantList& params = {});
    void OpenFDQuery2(Dataset& aFDqry, const QString& aSql, const QVariantList& params = {});
    void OpenFDQuery(Dataset& aFDqry, const QString& aSql, const QVariantList& params = {})
    {
        OpenFDQuery2(aFDqry, aSql, params);
    }
    int GetMaxID(const QString& ATable);
    // The ids of count GetMaxID calls in one counter update (one commit instead of count);
    // returns the first, the others follow it. count < 1 takes none and returns 0. The counter
    // is read and moved in one write transaction (the caller's, or one of its own), so that no
    // other process sharing the file draws the same ids.
    int GetMaxIDs(const QString& ATable, int count);
    bool ReadBoolean(const QString& aName, bool Default);
    int ReadInteger(const QString& aName, int Default);
    QString ReadString(const QString& aName, const QString& Default);
    bool Openfdcon_fontlib();
    void OpenFDQry_kscc(bool aDis);

    // Opens FDConnection1 from db.ini (the connection set-up); throws the driver's error.
    void Connect();
    // The database file and its key as the folder's db.ini gives them (a relative name is in
    // the folder; folder ends with '/').
    struct DbFile {
        QString path;
        QString key;
    };
    static DbFile DatabaseFile(const QString& folder);
    static QString WordLibraryKey(const QString& folder);
    // The credential of the server's administrator list: db.ini's, beside the keys; else the
    // one an older Config.ini holds; else the built-in one.
    static QString ServiceCredential(const QString& folder);
    // Called when the module is destroyed, while the connection is still open.
    void SetServerRelease(std::function<void()> freeServer) { m_freeServer = std::move(freeServer); }

    const QString& ProgramFolder() const { return m_programFolder; } // with a trailing '/'
    int BusyFlag() const { return FDConnection1.Tag; }

    Database FDConnection1;
    TFDTransaction FDTransaction1{FDConnection1};
    TFDCommand FDQuery_exec{FDConnection1};
    Database fdcon_fontlib;
    std::unique_ptr<IniFile> ConfigIni;
    Dataset* FDQuery_tmp;
    Dataset* FDQry_kscc_option;
    Dataset* FDQry_kscc;
    Dataset* fqry_fontlib;

private:
    void waitWhileBusy();
    QString readSetting(const QString& aName, bool* found);

    QString m_programFolder;
    std::function<void()> m_freeServer;
};

extern TDataModule1* DataModule1;
