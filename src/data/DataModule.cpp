#include "data/DataModule.h"
#include "data/Schema.h"

#include "data/Statement.h"
#include "util/SettingText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

std::atomic<int> ExamKSCC_ID = -1;
TDataModule1* DataModule1 = nullptr;

namespace {
const QString kDbSection = QStringLiteral("数据库");
} // namespace

TDataModule1::TDataModule1(const QString& programFolder, const std::function<void(const QString&)>& reportFailure, QObject* parent)
    : QObject(parent)
{
    FDQuery_tmp = new Dataset(&FDConnection1, this);
    FDQry_kscc_option = new Dataset(&FDConnection1, this);
    // The key field lets refresh update rows in place and find the current row again; without one
    // it reopens the query and restores just the row number.
    FDQry_kscc_option->setUpdateTable(QStringLiteral("系统设置"), QStringLiteral("_ID"));
    FDQry_kscc = new Dataset(&FDConnection1, this);
    fqry_fontlib = new Dataset(&fdcon_fontlib, this);

    // DataModuleCreate
    ExamKSCC_ID = -1;
    QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    // File names are appended directly to the folder, so the slash has to be there.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    m_programFolder = folder;
    ConfigIni = std::make_unique<IniFile>(m_programFolder + QStringLiteral("Config.ini"));
    if (!reportFailure) {
        Connect();
        return;
    }
    try {
        Connect();
    } catch (const std::exception& e) {
        // The module stays alive with the connection closed; the next query retries.
        reportFailure(QString::fromUtf8(e.what()));
    }
}

TDataModule1::TDataModule1(const QString& programFolder, QObject* parent) : TDataModule1(programFolder, {}, parent)
{
}

TDataModule1::~TDataModule1()
{
    // DataModuleDestroy
    ConfigIni.reset();
    // ConfigIni is already gone here, so the callback must not read settings from it; both
    // connections close after it returns.
    if (m_freeServer)
        m_freeServer();
    fdcon_fontlib.close();
    FDConnection1.close();
    if (DataModule1 == this)
        DataModule1 = nullptr;
}

TDataModule1::DbFile TDataModule1::DatabaseFile(const QString& folder)
{
    const IniFile dbIni(folder + QStringLiteral("db.ini"));
    // With folder "D:/exam/" and no name in db.ini the path is "D:/exam/data.db"; an absolute name
    // is used unchanged.
    const QString name = dbIni.ReadString(kDbSection, QStringLiteral("数据库"), QStringLiteral("data.db"));
    const QString password = dbIni.ReadString(kDbSection, QStringLiteral("密码"), kDefaultPassword);
    // A relative name is taken from the program folder, not from wherever the program was started.
    return {QFileInfo(name).isRelative() ? folder + name : name, password};
}

QString TDataModule1::WordLibraryKey(const QString& folder)
{
    return IniFile(folder + QStringLiteral("db.ini")).ReadString(kDbSection, QStringLiteral("字库密码"), kDefaultPassword);
}

QString TDataModule1::ServiceCredential(const QString& folder)
{
    // Read first because it serves as the default of the db.ini lookup, which takes precedence.
    const QString older = IniFile(folder + QStringLiteral("Config.ini")).ReadString(QStringLiteral("配置"), QStringLiteral("服务凭据"), kDefaultServiceCredential);
    return IniFile(folder + QStringLiteral("db.ini")).ReadString(kDbSection, QStringLiteral("服务凭据"), older);
}

void TDataModule1::Connect()
{
    FDConnection1.close();
    const DbFile file = DatabaseFile(m_programFolder);
    FDConnection1.open(file.path, file.key);
    schema::migrate(FDConnection1.handle());
}

void TDataModule1::waitWhileBusy()
{
    // Event handlers run inside this wait, so state a caller read before ExecSql may have changed
    // by the time its statement runs.
    while (FDConnection1.Tag == 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void TDataModule1::ExecSql(const QString& aSql, const QVariantList& params)
{
    waitWhileBusy();
    FDConnection1.Tag = 1;
    // Tag has to return to 0 on failure too, or the next ExecSql would wait without end.
    try {
        if (!FDConnection1.connected())
            Connect();
        FDConnection1.exec(aSql, params);
    } catch (...) {
        FDConnection1.Tag = 0;
        throw;
    }
    FDConnection1.Tag = 0;
}

void TDataModule1::OpenFDQuery2(Dataset& aFDqry, const QString& aSql, const QVariantList& params)
{
    if (!FDConnection1.connected())
        Connect();
    // Dataset::open keeps the old rows when its query fails; closing first leaves the dataset
    // empty and inactive in that case.
    aFDqry.close();
    aFDqry.open(aSql, params);
}

int TDataModule1::GetMaxID(const QString& ATable)
{
    return GetMaxIDs(ATable, 1);
}

int TDataModule1::GetMaxIDs(const QString& ATable, int count)
{
    if (count < 1)
        return 0;
    // Must come before the transaction, since BEGIN throws on a closed connection.
    if (!FDConnection1.connected())
        Connect();
    // BEGIN IMMEDIATE takes the write lock before the read (waiting out another writer with the
    // busy timeout): the value read cannot go stale before the update. Inside the caller's
    // transaction (also begun immediate) the lock is held already.
    const bool own = !FDTransaction1.Active();
    if (own)
        FDTransaction1.StartTransaction();
    try {
        // With IdValue 7 and count 3, first becomes 8 and the counter 10, so the caller owns 8, 9
        // and 10. A table without a counter row starts at 1 and stores count.
        int first = 1;
        OpenFDQuery2(*FDQuery_tmp, QStringLiteral("SELECT IdValue FROM 表唯一ID WHERE Tablename = ?"), {ATable});
        if (!FDQuery_tmp->isEmpty()) {
            first = FDQuery_tmp->value(QStringLiteral("IdValue")).toInt() + 1;
            ExecSql(QStringLiteral("update 表唯一ID set IdValue = IdValue + ? where Tablename = ?"), {count, ATable});
        } else {
            ExecSql(QStringLiteral("INSERT INTO 表唯一ID (Tablename,IdValue) VALUES (?,?)"), {ATable, count});
        }
        FDQuery_tmp->close();
        if (own)
            FDTransaction1.Commit();
        return first;
    } catch (...) {
        // A transaction begun by the caller is left for the caller to roll back. Active is asked
        // again because SQLite ends the transaction itself on some errors, such as a full disk.
        if (own && FDTransaction1.Active())
            FDTransaction1.Rollback();
        throw;
    }
}

QString TDataModule1::readSetting(const QString& aName, bool* found)
{
    Dataset& q = *FDQry_kscc_option;
    const int nameField = q.fieldIndex(QStringLiteral("Name"));
    *found = false;
    // A closed dataset or a missing Name column counts as not found, so the readers fall back to
    // their default.
    if (!q.active() || nameField < 0)
        return QString();
    for (int row = 0; row < q.recordCount(); ++row) {
        if (q.value(row, nameField).toString() == aName) { // exact: no case folding
            // The lookup by field name below reads the current row, so the shared dataset is left
            // standing on the match.
            q.setRecNo(row);
            *found = true;
            return q.value(QStringLiteral("Value")).toString();
        }
    }
    return QString();
}

bool TDataModule1::ReadBoolean(const QString& aName, bool Default)
{
    bool found = false;
    const QString text = readSetting(aName, &found);
    if (!found)
        return Default;
    if (const auto value = BooleanFromText(text))
        return *value;
    // The default covers a missing row, not a bad value: text that does not convert is reported.
    throw ConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text).toStdString());
}

int TDataModule1::ReadInteger(const QString& aName, int Default)
{
    bool found = false;
    const QString text = readSetting(aName, &found);
    if (!found)
        return Default;
    if (const auto value = IniFile::parseInteger(text))
        return *value;
    throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}

QString TDataModule1::ReadString(const QString& aName, const QString& Default)
{
    bool found = false;
    const QString text = readSetting(aName, &found);
    // A setting stored as empty text is returned empty, without falling back to Default.
    return found ? text : Default;
}

bool TDataModule1::Openfdcon_fontlib()
{
    fdcon_fontlib.close();
    fdcon_fontlib.open(m_programFolder + QStringLiteral("fontlib.db"), WordLibraryKey(m_programFolder));
    return fdcon_fontlib.connected();
}

void TDataModule1::OpenFDQry_kscc(bool aDis)
{
    // A row with NULL in either column fails the comparison and is left out as well.
    if (aDis)
        OpenFDQuery2(*FDQry_kscc, QStringLiteral("select * from 考试场次 where 禁用=0 and 结束=0"));
    else
        OpenFDQuery2(*FDQry_kscc, QStringLiteral("select * from 考试场次"));
}
