/*
 * Holds the examinee table with its practice totals in one editable dataset and writes it back.
 * Open has to run first: it fills the dataset and notes the database version that the chunked
 * writing compares against. Add, Edit, FillIdsFrom and Import change only the pending list; Save
 * and ImportAndSave pass that list through writeInChunks and then savedRows. Delete, DeleteAll and
 * the two resets reach the database at once, and the last three re-run the query afterwards, which
 * drops whatever was still pending. The message functions turn an import's counts into text, and
 * the options at the end are plain settings in the ini file.
 */
#include "examinees/ExamineeRegister.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <QElapsedTimer>

#include "data/DataModule.h"
#include "data/Statement.h"

#include <QSet>

namespace {
const QString kTable = QStringLiteral("考生档案");
const QString kNumber = QStringLiteral("考生号");
} // namespace

// The practice seconds are summed per examinee in the subquery and split by integer division: 3725
// gives 3725 / 3600 = 1, 125 / 60 = 2 and a rest of 5, so "1时2分5秒". The left join keeps examinees
// who never practised; their sum, count and time text are NULL.
const QString ExamineeRegister::kQuerySql = QStringLiteral(
    "select  *, CAST((所用时间 / 3600)as varchar)||'时' ||\n"
    "CAST((所用时间 % 3600 / 60) as varchar)||'分'||\n"
    "CAST((所用时间 % 3600 % 60) as varchar)||'秒' as 学时1\n"
    "from 考生档案 a\n"
    " LEFT JOIN  (SELECT _ksid,sum(所用时间) as 所用时间,count(*) as lxcs  from 联网练习\n"
    "group by _ksid) b on a._id =b._ksid");

namespace {
const GridColumn kRegisterColumns[] = {{u"考生号", 104}, {u"姓名", 106},           {u"密码", 262},
                                       {u"身份证号", 211}, {u"lxcs", 74, true, u"练习次数"}, {u"学时1", 100, true, u"学时"}};
} // namespace

const std::span<const GridColumn> ExamineeRegister::kColumns{kRegisterColumns};

ExamineeRegister::ExamineeRegister(TDataModule1& dm, QObject* parent) : QObject(parent), m_dm(dm)
{
    FDQuery_da = new Dataset(&dm.FDConnection1, this);
    // The query joins the register with a computed table, so the one table that changes go to, and
    // the key that finds a row in it, are named here.
    FDQuery_da->setUpdateTable(kTable, QStringLiteral("_id"));
}

void ExamineeRegister::Open()
{
    m_dm.OpenFDQuery2(*FDQuery_da, kQuerySql);
    // The base for writeInChunks: while the value is unchanged there, it skips the search for
    // numbers added by others.
    m_readVersion = dataVersion();
}

qint64 ExamineeRegister::dataVersion() const
{
    // SQLite changes this value on commits of other connections only. Commits made through this
    // connection leave it alone, so a chunk written here does not make the next chunk look for
    // foreign rows.
    return m_dm.FDConnection1.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
}

bool ExamineeRegister::Pending() const
{
    // Before Open there is no active dataset, and the answer is false without asking it for
    // updates.
    return FDQuery_da->active() && FDQuery_da->updatesPending();
}

bool ExamineeRegister::HasNumber(const QString& number) const
{
    // A linear scan of the dataset, unsaved rows included, comparing the text exactly. That is
    // fine for one new examinee; Import builds a set instead, since a scan per sheet row would
    // grow with the product of both sizes.
    const int column = FDQuery_da->fieldIndex(kNumber);
    for (int row = 0; row < FDQuery_da->recordCount(); ++row)
        if (FDQuery_da->value(row, column).toString() == number)
            return true;
    return false;
}

bool ExamineeRegister::Add(const examineeimport::Row& examinee)
{
    if (HasNumber(examinee.number))
        return false;
    // Asked for only once the number is known to be new, so a refused duplicate takes no id.
    const int id = m_dm.GetMaxID(kTable);
    FDQuery_da->append();
    FDQuery_da->setValue(QStringLiteral("_id"), id);
    FDQuery_da->setValue(kNumber, examinee.number);
    FDQuery_da->setValue(QStringLiteral("姓名"), examinee.name);
    FDQuery_da->setValue(QStringLiteral("密码"), examinee.password);
    FDQuery_da->setValue(QStringLiteral("身份证号"), examinee.idCard);
    FDQuery_da->post();
    return true;
}

void ExamineeRegister::Edit(int row, const examineeimport::Row& examinee)
{
    // edit() and setValue() work on the current record, so the row has to be made current first.
    // The change stays pending until it is saved.
    FDQuery_da->setRecNo(row);
    FDQuery_da->edit();
    FDQuery_da->setValue(QStringLiteral("姓名"), examinee.name);
    FDQuery_da->setValue(QStringLiteral("密码"), examinee.password);
    FDQuery_da->setValue(QStringLiteral("身份证号"), examinee.idCard);
    FDQuery_da->post();
}

// Stops at the first row that is on a roster and names that examinee; nullopt means none of them
// is. Delete does not repeat this check, so it has to be asked beforehand. The current record
// moves along with the loop.
std::optional<QString> ExamineeRegister::DeleteRefusal(const QList<int>& rows)
{
    for (const int row : rows) {
        // The reads by field name below take the current record, both for the id and for the name
        // in the refusal.
        FDQuery_da->setRecNo(row);
        const int id = FDQuery_da->value(QStringLiteral("_id")).toInt();
        m_dm.OpenFDQuery2(*m_dm.FDQuery_tmp, QStringLiteral("select count(*) as icount from 场次档案  where _ksid = ?"), {id});
        // count(*) without grouping yields exactly one row, even for no match, so the value can be
        // read without testing for an empty result.
        if (m_dm.FDQuery_tmp->value(QStringLiteral("icount")).toInt() > 0)
            return QStringLiteral("在场次档案中有考生 %1 的记录，不能删除").arg(FDQuery_da->value(QStringLiteral("姓名")).toString());
    }
    return std::nullopt;
}

// The rows are indexes into the dataset and must not repeat: a second removal at the same index
// would hit the record that moved up into it.
void ExamineeRegister::Delete(const QList<int>& rows)
{
    // Taken before anything is touched, so that a failure can bring back the removed rows and the
    // pending changes as they were.
    const Dataset::Snapshot before = FDQuery_da->snapshot();
    QList<int> ids;
    // The ids are collected while the indexes still fit; once rows are removed, the same index
    // means another examinee.
    for (const int row : rows)
        ids << FDQuery_da->value(row, FDQuery_da->fieldIndex(QStringLiteral("_id"))).toInt();
    // One transaction: an error half-way must not leave results deleted and examinees kept.
    m_dm.FDTransaction1.StartTransaction();
    try {
        for (const int id : ids) {
            m_dm.ExecSql(QStringLiteral("delete from 联网练习 where _ksid=?"), {id});
            m_dm.ExecSql(QStringLiteral("delete from 联网考试 where _ksid=?"), {id});
        }
        QList<int> descending = rows;
        // From the highest index down, because a removal shifts only the rows after it. With rows
        // 2 and 5, removing 5 first leaves 2 in place; removing 2 first would turn the old 5 into
        // 4.
        std::sort(descending.begin(), descending.end(), std::greater<>());
        {
            // Holds the views during the removals only; the block ends before the updates are
            // written.
            const DisabledControls quiet(*FDQuery_da);
            for (const int row : descending) {
                FDQuery_da->setRecNo(row);
                FDQuery_da->remove();
            }
        }
        // The result counts refused rows. Other pending changes are written along with the
        // removals, and a single refusal among them undoes the whole deletion, unlike in Save,
        // where the others still go through.
        if (FDQuery_da->applyUpdates(-1) > 0)
            throw DbError(FDQuery_da->applyError());
        m_dm.FDTransaction1.Commit();
    } catch (...) {
        // The error may have come when the transaction was no longer open, and then there is
        // nothing to roll back.
        if (m_dm.FDTransaction1.Active())
            m_dm.FDTransaction1.Rollback();
        FDQuery_da->restore(before);
        throw;
    }
    // Only after the commit: until then the pending list is still needed in case the database goes
    // back.
    FDQuery_da->commitUpdates();
}

std::optional<QString> ExamineeRegister::DeleteAllRefusal()
{
    // Looks at the whole roster table, so one entry there is enough to refuse, whoever it belongs
    // to.
    m_dm.OpenFDQuery2(*m_dm.FDQuery_tmp, QStringLiteral("select count(*) as icount from 场次档案"));
    if (m_dm.FDQuery_tmp->value(QStringLiteral("icount")).toInt() > 0)
        return QStringLiteral("在场次档案中有考生的记录，不能删除");
    return std::nullopt;
}

// Works by statements on the tables, past the pending list. If one fails, the refresh is not
// reached and the dataset keeps its rows and unsaved changes.
void ExamineeRegister::DeleteAll()
{
    m_dm.FDTransaction1.StartTransaction();
    try {
        m_dm.ExecSql(QStringLiteral("delete from 考生档案"));
        // In the same transaction as the delete, so the ids start over only if the old rows are
        // really gone.
        m_dm.ExecSql(QStringLiteral("update 表唯一ID set IdValue = 1 where Tablename='考生档案'"));
        m_dm.ExecSql(QStringLiteral("delete from 联网练习"));
        m_dm.ExecSql(QStringLiteral("delete from 联网考试"));
        m_dm.FDTransaction1.Commit();
    } catch (...) {
        if (m_dm.FDTransaction1.Active())
            m_dm.FDTransaction1.Rollback();
        throw;
    }
    Refresh();
}

// Removes the examinee's practice rows but not the exam results in 联网考试. The refresh brings the
// new totals into the grid and discards unsaved changes, so those have to be saved before.
void ExamineeRegister::ResetPractice(int row)
{
    const int id = FDQuery_da->value(row, FDQuery_da->fieldIndex(QStringLiteral("_id"))).toInt();
    m_dm.ExecSql(QStringLiteral("delete from 联网练习 where _ksid=?"), {id});
    Refresh();
}

void ExamineeRegister::ResetAllPractice()
{
    // One statement without a condition, so it needs no explicit transaction; exam results stay
    // here too.
    m_dm.ExecSql(QStringLiteral("delete from 联网练习"));
    Refresh();
}

// An empty list means that everything was written. Otherwise it holds the lines for refused rows,
// then those for numbers another program had added. With 7 numbers left out, five get a line each
// and a last line speaks of the other 2.
QStringList ExamineeRegister::Save()
{
    const Written w = writeInChunks();
    QStringList lines = savedRows(w.refused);
    for (const QString& number : w.firstLeftOut)
        lines << QStringLiteral("考生号 %1：另一个程序刚把它加入了档案，这里未重复保存").arg(number);
    if (w.leftOut > w.firstLeftOut.size())
        lines << QStringLiteral("另有 %1 个考生号同样未重复保存").arg(w.leftOut - w.firstLeftOut.size());
    return lines;
}

ExamineeRegister::Written ExamineeRegister::writeInChunks()
{
    // Chunks of about kChunkTime, each its own transaction: the exam server's results (and
    // anyone else writing) wait behind one chunk at most, not behind the whole list.
    Written w;
    FDQuery_da->beginApplyRun();
    size_t rows = 1000; // adjusted to the time a chunk takes
    const int number = FDQuery_da->fieldIndex(kNumber);
    // The body runs at least once, even for an empty list; applyUpdates then tells through more
    // whether to go on.
    for (bool more = true; more;) {
        const auto started = std::chrono::steady_clock::now();
        m_dm.FDTransaction1.StartTransaction();
        try {
            // Another program wrote since the register was read (or since the last chunk): the
            // numbers it added are not added again. Read under this chunk's write lock.
            if (const qint64 version = dataVersion(); version != m_readVersion) {
                // The table is read again only when the version moved. A set is used because each
                // pending insert is looked up in it.
                std::unordered_set<QString> there;
                Statement all = m_dm.FDConnection1.prepare(QStringLiteral("select 考生号 from 考生档案"));
                while (all.step())
                    there.insert(all.column(0).toString());
                // Only new rows are dropped here; pending edits and deletions still go to the
                // database. Every dropped row is counted, but no more than five are named.
                w.leftOut += FDQuery_da->dropPendingInserts([&](const Dataset::RowView& r) {
                    const QString n = r.value(number).toString();
                    if (!there.contains(n))
                        return false;
                    if (w.firstLeftOut.size() < 5)
                        w.firstLeftOut << n;
                    return true;
                });
                m_readVersion = version;
            }
            // Writes up to rows changes. Refusals are summed over the chunks and do not stop the
            // run.
            w.refused += FDQuery_da->applyUpdates(-1, rows, &more);
            m_dm.FDTransaction1.Commit();
        } catch (...) {
            if (m_dm.FDTransaction1.Active())
                m_dm.FDTransaction1.Rollback();
            // Puts this chunk's rows back on the pending list to match the rollback. Chunks
            // committed earlier stay in the database, so after an exception part of the list may
            // already be saved.
            FDQuery_da->undoApplied();
            throw;
        }
        FDQuery_da->commitUpdates(); // this chunk's rows are final; a refused one stays pending
        const auto took = std::chrono::steady_clock::now() - started;
        // Steers the next chunk towards the 50 ms of kChunkTime. If 1000 rows took 100 ms, the
        // factor is 0.5 and 500 follow; if they took 5 ms, the factor 10 is cut to 4 and 4000
        // follow. The lower bound of one clock tick avoids dividing by zero.
        const double scale = std::clamp(std::chrono::duration<double>(kChunkTime) / std::max(took, decltype(took)(1)), 0.25, 4.0);
        // At least 50 rows, so that a slow disk cannot shrink the chunks to nothing, and at most
        // 200000.
        rows = std::clamp(static_cast<size_t>(static_cast<double>(rows) * scale), size_t{50}, size_t{200000});
    }
    return w;
}

ExamineeRegister::ImportReport ExamineeRegister::ImportAndSave(const workbook::Sheet& sheet, QStringList& refusedRows,
                                                              const std::function<void(int, int)>& pump, FillIds fill)
{
    // Read without the write lock, written in chunks: a number another import added meanwhile
    // is found before each chunk and left out, counted with the repeats.
    Open();
    ImportReport report = Import(sheet, pump, kPumpEvery, fill);
    const Written w = writeInChunks();
    // Import had already counted these rows as added, so they move from one count to the other: 97
    // added and 3 repeats with 2 left out become 95 and 5. Open emptied the pending list before,
    // so the inserts dropped are this sheet's.
    report.added -= w.leftOut;
    report.repeats += w.leftOut;
    for (const QString& n : w.firstLeftOut)
        if (report.firstRepeats.size() < 5)
            report.firstRepeats << n;
    refusedRows = savedRows(w.refused);
    return report;
}

QStringList ExamineeRegister::savedRows(int refused)
{
    // With nothing refused, the query is run again, which also shows what other programs wrote.
    // With refusals it must not be, because that would throw away the pending rows and the errors
    // read below.
    if (refused == 0) {
        FDQuery_da->commitUpdates();
        Refresh();
        return {};
    }
    FDQuery_da->commitUpdates(); // the written rows are final; the refused stay pending
    QStringList lines;
    const int number = FDQuery_da->fieldIndex(kNumber);
    for (int row = 0; row < FDQuery_da->recordCount(); ++row)
        if (!FDQuery_da->rowError(row).isEmpty())
            lines << QStringLiteral("考生号 %1：%2").arg(FDQuery_da->value(row, number).toString(), FDQuery_da->rowError(row));
    // A refused deletion has no row left in the dataset that could be named, so it shows up only
    // as the difference: 3 refused and 2 lines leave 1 deletion.
    if (lines.size() < refused)
        lines << QStringLiteral("另有 %1 个删除未能执行").arg(refused - lines.size());
    return lines;
}

int ExamineeRegister::FillIdsFrom(const workbook::Sheet& sheet)
{
    return fillIds(examineeimport::FromSheet(sheet), true);
}

// Counts, and with apply also fills, by the same rules, so the number offered to the user is the
// number a fill would give. Card numbers already present are not in the map and so are not
// overwritten.
int ExamineeRegister::fillIds(const examineeimport::Rows& rows, bool apply)
{
    const int number = FDQuery_da->fieldIndex(kNumber);
    const int id = FDQuery_da->fieldIndex(QStringLiteral("身份证号"));
    std::unordered_map<QString, int> emptyIdRow; // the register's examinees without one
    for (int row = 0; row < FDQuery_da->recordCount(); ++row)
        if (FDQuery_da->value(row, id).toString().trimmed().isEmpty())
            emptyIdRow.emplace(FDQuery_da->value(row, number).toString(), row);
    int filled = 0;
    for (const examineeimport::Row& r : rows.rows) {
        const auto it = emptyIdRow.find(r.number);
        // "0" is what the import makes of an empty cell, so it counts as no card number. Such a
        // row does not use up the entry, and a later row of the same number can still fill it.
        if (it == emptyIdRow.end() || r.idCard.trimmed().isEmpty() || r.idCard == QLatin1String("0"))
            continue;
        ++filled;
        if (apply) {
            FDQuery_da->setRecNo(it->second);
            FDQuery_da->edit();
            FDQuery_da->setValue(QStringLiteral("身份证号"), r.idCard);
            FDQuery_da->post();
        }
        emptyIdRow.erase(it); // the first row of a number counts, as for the import
    }
    return filled;
}

ExamineeRegister::ImportReport ExamineeRegister::Import(const workbook::Sheet& sheet, const std::function<void(int, int)>& pump,
                                                       std::chrono::milliseconds pumpEvery, FillIds fill)
{
    ImportReport report;
    // 0 is a sheet with just its header row and -1 one without rows; either way the register is
    // left untouched.
    if (sheet.lastRow() <= 0) {
        report.headerOnly = true;
        return report;
    }
    const examineeimport::Rows rows = examineeimport::FromSheet(sheet);
    report.longNumbers = rows.longNumbers;
    report.firstLongNumbers = rows.firstLongNumbers;
    report.unreadableRows = rows.unreadableRows;
    report.firstUnreadable = rows.firstUnreadable;
    report.lostNumbers = rows.lostNumbers;
    report.firstLostNumbers = rows.firstLostNumbers;
    report.withoutNumber = rows.withoutNumber;
    // Before the new rows come in: only examinees who were there already are filled.
    if (fill == FillIds::Yes)
        report.filledIds = fillIds(rows, true);
    else
        report.idsToFill = fillIds(rows, false);
    // Starts with every number in the dataset, unsaved rows included, and takes in the sheet's own
    // numbers as they pass, so one lookup finds both kinds of repeat.
    QSet<QString> seen;
    const int number = FDQuery_da->fieldIndex(kNumber);
    for (int row = 0; row < FDQuery_da->recordCount(); ++row)
        seen.insert(FDQuery_da->value(row, number).toString());
    const int total = static_cast<int>(rows.rows.size());
    // Repeats are marked in a pass of their own because the number of ids has to be known before
    // the first row is added. For a sheet with A, B, A and a register holding B, two rows are
    // marked and one id is requested.
    std::vector<bool> repeated(rows.rows.size(), false);
    for (int i = 0; i < total; ++i) {
        const QString& number = rows.rows[static_cast<size_t>(i)].number;
        if (seen.contains(number)) {
            repeated[static_cast<size_t>(i)] = true;
            if (++report.repeats <= 5)
                report.firstRepeats << number;
        }
        seen.insert(number);
    }
    // The ids of all rows in one counter update: one commit, not one per examinee. The ids
    // are the same consecutive ones as row by row.
    int nextId = m_dm.GetMaxIDs(kTable, total - report.repeats);
    // The views are held from redrawing while rows come in, and let go before each pump: a
    // view repainting in between would read rows it has not been told of.
    std::optional<DisabledControls> quiet(std::in_place, *FDQuery_da);
    QElapsedTimer sincePump;
    sincePump.start();
    for (int i = 0; i < total; ++i) {
        const examineeimport::Row& r = rows.rows[static_cast<size_t>(i)];
        // A marked row takes no id, which keeps the ids handed out equal to the count requested
        // above.
        if (repeated[static_cast<size_t>(i)])
            continue;
        FDQuery_da->append();
        FDQuery_da->setValue(QStringLiteral("_id"), nextId++);
        FDQuery_da->setValue(kNumber, r.number);
        FDQuery_da->setValue(QStringLiteral("姓名"), r.name);
        FDQuery_da->setValue(QStringLiteral("密码"), r.password);
        FDQuery_da->setValue(QStringLiteral("身份证号"), r.idCard);
        FDQuery_da->post();
        ++report.added;
        // An empty pump is allowed. The progress passed on counts sheet rows, skipped repeats
        // included, and there is no closing call with the full total.
        if (pump && sincePump.elapsed() >= pumpEvery.count()) {
            quiet.reset();
            pump(i + 1, total);
            quiet.emplace(*FDQuery_da);
            sincePump.restart();
        }
    }
    return report;
}

namespace {

// "甲、乙、丙等": the first ones named, and whether there were more.
QString named(int count, const QStringList& first)
{
    // "等" follows only when the count exceeds the names at hand: 7 with five names gets it, 3 with
    // three does not.
    return first.join(QStringLiteral("、")) + (count > first.size() ? QStringLiteral("等") : QString());
}

} // namespace

QString ExamineeRegister::RepeatsMessage(const ImportReport& report)
{
    return QStringLiteral("%1 个考生号与档案或表中前面的行重复，未导入（%2）")
        .arg(report.repeats)
        .arg(named(report.repeats, report.firstRepeats));
}

// These examinees were imported, only without a card number. On a second import they count as
// repeats, which is why the text also asks to choose the filling of card numbers.
QString ExamineeRegister::LongNumbersMessage(const ImportReport& report)
{
    return QStringLiteral("有 %1 名考生（%2）的数字单元格超过 15 位，工作簿中已丢失末几位：这些身份证号未导入。"
                          "请在表中把这些列设为文本格式后重新导入，并选择补全身份证号。")
        .arg(report.longNumbers)
        .arg(named(report.longNumbers, report.firstLongNumbers));
}

// Here the whole row stayed out of the register, so importing the corrected sheet adds it and no
// filling is needed.
QString ExamineeRegister::LostNumbersMessage(const ImportReport& report)
{
    return QStringLiteral("有 %1 行的考生号超过 15 位数字，工作簿中已丢失末几位，这些行未导入（%2）："
                          "请在表中把考生号列设为文本格式后重新导入。")
        .arg(report.lostNumbers)
        .arg(named(report.lostNumbers, report.firstLostNumbers));
}

QString ExamineeRegister::UnreadableMessage(const ImportReport& report)
{
    return QStringLiteral("有 %1 行因单元格的值无法读取而未导入（%2）：请在表中改正这些单元格后重新导入。")
        .arg(report.unreadableRows)
        .arg(named(report.unreadableRows, report.firstUnreadable));
}

// Adds a line only for counts above zero. It does not look at headerOnly or idsToFill, so the
// caller has to deal with both itself.
QString ExamineeRegister::ImportMessage(const ImportReport& report)
{
    QString text = QStringLiteral("档案加载 完成");
    if (report.repeats > 0)
        text += QStringLiteral("\n其中 ") + RepeatsMessage(report) + QStringLiteral("。");
    if (report.longNumbers > 0)
        text += QStringLiteral("\n") + LongNumbersMessage(report);
    if (report.lostNumbers > 0)
        text += QStringLiteral("\n") + LostNumbersMessage(report);
    if (report.withoutNumber > 0)
        text += QStringLiteral("\n有 %1 行没有考生号，未导入。").arg(report.withoutNumber);
    if (report.filledIds > 0)
        text += QStringLiteral("\n已用表中的身份证号补全 %1 名档案中已有考生的身份证号。").arg(report.filledIds);
    if (report.unreadableRows > 0)
        text += QStringLiteral("\n") + UnreadableMessage(report);
    return text;
}

namespace examineeoptions {

namespace {
const QString kSection = QStringLiteral("配置");
} // namespace

// On when the ini file has no such entry.
bool AutoNumber(IniFile& config)
{
    return config.ReadBool(kSection, QStringLiteral("自动生成考生号"), true);
}

void SetAutoNumber(IniFile& config, bool on)
{
    config.WriteBool(kSection, QStringLiteral("自动生成考生号"), on);
}

// The switch and the password text are two separate keys, 默认密码 and 默认密码值; turning the switch off
// leaves the text as it is.
bool DefaultPassword(IniFile& config)
{
    return config.ReadBool(kSection, QStringLiteral("默认密码"), true);
}

void SetDefaultPassword(IniFile& config, bool on)
{
    config.WriteBool(kSection, QStringLiteral("默认密码"), on);
}

QString DefaultPasswordText(IniFile& config)
{
    // A setting, so that a school can choose its own; the value the console always used.
    return config.ReadString(kSection, QStringLiteral("默认密码值"), QStringLiteral("580429"));
}

} // namespace examineeoptions
