#pragma once
#include <chrono>
#include "data/DatasetTable.h"
#include "examinees/ExamineeImport.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class Dataset;
class IniFile;
class TDataModule1;

// The examinee register: the examinees with their practice totals, changed through a pending
// list that Save writes, and the statements that delete and reset at once.
class ExamineeRegister : public QObject {
    Q_OBJECT
public:
    static const QString kQuerySql;
    // The grid's columns and what an export writes: number, name, password and card number
    // first, as the import reads them back.
    static const std::span<const GridColumn> kColumns;

    explicit ExamineeRegister(TDataModule1& dm, QObject* parent = nullptr);

    Dataset* FDQuery_da;

    void Open();
    // Re-runs the query; what was not saved is gone.
    void Refresh() { Open(); }
    bool Pending() const;

    // Whether a row, saved or pending, has exactly this number.
    bool HasNumber(const QString& number) const;
    // Appends the examinee with the next id; false (nothing added) when the number exists.
    bool Add(const examineeimport::Row& examinee);
    // Name, password and card number of a row; its number never changes.
    void Edit(int row, const examineeimport::Row& examinee);

    // The refusal when one of the rows is on a slot's roster ("在场次档案中有考生 … 的记录，不能删除").
    std::optional<QString> DeleteRefusal(const QList<int>& rows);
    // Their practice and exam results, the rows, and every pending change, in one transaction.
    void Delete(const QList<int>& rows);
    std::optional<QString> DeleteAllRefusal();
    // Every examinee and result in one transaction; the id counter goes back to 1.
    void DeleteAll();
    void ResetPractice(int row);
    void ResetAllPractice();

    // Writes the pending list in one transaction; a refused row does not stop the others and
    // stays pending. Returns one line per refused row (number and the database's reason).
    QStringList Save();

    struct ImportReport {
        bool headerOnly = false; // nothing below the header row: nothing to say
        int added = 0;
        int repeats = 0;         // numbers already in the register or earlier in the sheet
        QStringList firstRepeats;
        int longNumbers = 0; // rows, and the numbers of the first five
        QStringList firstLongNumbers;
        int withoutNumber = 0; // rows left out: something in them, but no 考生号
        int lostNumbers = 0; // rows left out: their 考生号 lost digits; the first five cells
        QStringList firstLostNumbers;
        int unreadableRows = 0; // rows left out for a cell that cannot be read, the first five cells
        QStringList firstUnreadable;
        // Examinees already in the register without an identity-card number, for whom the
        // sheet has one: filled when asked (FillIds), else counted for the window to offer it.
        int idsToFill = 0;
        int filledIds = 0;
    };
    enum class FillIds { No, Yes };
    // Appends the sheet's examinees to the pending list. Rows whose number is already in the
    // register or earlier in the sheet are left out and counted, for the window and the tool
    // alike. pump(done, total) runs at most every pumpEvery, and never while the dataset's
    // views are held from redrawing.
    static constexpr std::chrono::milliseconds kPumpEvery{100};
    ImportReport Import(const workbook::Sheet& sheet, const std::function<void(int, int)>& pump = {},
                        std::chrono::milliseconds pumpEvery = kPumpEvery, FillIds fill = FillIds::No);
    // Fills the empty 身份证号 of examinees already in the register from the sheet's rows of
    // their numbers (pending, like an import); returns how many. The way back after an import
    // whose identity-card numbers had lost digits: the sheet fixed and read again.
    int FillIdsFrom(const workbook::Sheet& sheet);
    // Import and Save in one write transaction, the register read afresh inside it, for a run
    // without anyone to look: two at once never add one number twice. refusedRows as Save
    // returns them.
    ImportReport ImportAndSave(const workbook::Sheet& sheet, QStringList& refusedRows,
                               const std::function<void(int, int)>& pump = {}, FillIds fill = FillIds::No);
    // "档案加载 完成", then what the administrator should check.
    static QString ImportMessage(const ImportReport& report);
    // What ImportMessage says of the repeated numbers left out.
    static QString RepeatsMessage(const ImportReport& report);
    // What ImportMessage says of the rows whose numbers lost digits.
    static QString LongNumbersMessage(const ImportReport& report);
    // What it says of the rows left out for a 考生号 that lost digits.
    static QString LostNumbersMessage(const ImportReport& report);
    // What it says of the rows left out for a cell that cannot be read.
    static QString UnreadableMessage(const ImportReport& report);

private:
    // The register's examinees without an identity-card number whom the rows give one; set
    // (pending) when apply. Returns how many.
    int fillIds(const examineeimport::Rows& rows, bool apply);
    // Writes the pending list in chunks of about kChunkTime, each its own transaction; the
    // numbers another program added meanwhile are left out (and named, the first five). A
    // chunk that fails is rolled back and the list from it on stays pending.
    static constexpr std::chrono::milliseconds kChunkTime{50};
    struct Written {
        int refused = 0; // rows the database refused
        int leftOut = 0;
        QStringList firstLeftOut;
    };
    Written writeInChunks();
    qint64 dataVersion() const; // changes when another connection commits
    qint64 m_readVersion = 0;   // as of the last read of the register or write of a chunk
    // After a commit of the pending list: the written rows made final, a line per refused one.
    QStringList savedRows(int refused);

    TDataModule1& m_dm;
};

// The edit dialog's two options and the default password, in Config.ini [配置].
namespace examineeoptions {
bool AutoNumber(IniFile& config);
void SetAutoNumber(IniFile& config, bool on);
bool DefaultPassword(IniFile& config);
void SetDefaultPassword(IniFile& config, bool on);
QString DefaultPasswordText(IniFile& config);
} // namespace examineeoptions
