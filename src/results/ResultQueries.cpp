/*
 * Holds the statements and grid columns for exam results, practice, roster and audit log, and the
 * reset of one examinee in a slot. The Query functions bind their values and fill a dataset the
 * caller supplies; the column lists find their fields by name, so a renamed field in a statement
 * has to be renamed in its list too. SheetOf combines result rows already loaded with two queries
 * of its own. ResetExaminee does not look at whether the slot has ended: that is ResetRefusal's
 * answer, to be asked beforehand.
 */
#include "results/ResultQueries.h"

#include <QDateTime>

#include "data/DataModule.h"
#include "exam/ExamText.h"
#include "util/SettingText.h"
#include "util/Common.h"

namespace results {

// The left joins keep a result whose slot, examinee or article row is gone, with those fields
// null. The article is joined by slot alone, so a result comes once only as long as its slot has
// one article.
const QString kExamResultsSql = QStringLiteral(
    "select a._id,a._ccid,场次名称,b.创建时间,b.备注,b.结束,c.姓名,c.考生号,c.身份证号,a.开始时间,a.结束时间,a.总字数,\n"
    "a.所用时间,a.未完成字数,a.正确字数,a.错误字数,a.正确率,a.正确速度,a.分数,a.分数公式,a.多打数,a.少打数,a.输入文本,d.考试文章,a.离开次数,a.密码错误次数,a.日志核对,a.标记,a.时间调整 from 联网考试  a\n"
    "left join 考试场次 b on b._id = a._ccid\n"
    "left join 考生档案 c on a._ksid = c._id\n"
    "left join 考试文章 d on a._ccid = d._ccid\n"
    "where a._ccid = ?");

const QString kPracticeSql = QStringLiteral(
    "select a._id,b.姓名,b.考生号,b.身份证号,a.开始时间,a.结束时间,a.总字数,\n"
    "a.所用时间,a.未完成字数,a.正确字数,a.错误字数,a.正确率,a.正确速度 from 联网练习 a\n"
    "left join 考生档案 b on a._ksid = b._id\n"
    "where a.开始时间 >= ?\n"
    " and a.开始时间 <= ?");

// Starts from the slot, so a slot with an empty roster still gives one row, its examinee fields
// null. Attempts are grouped first to keep one row per roster entry: two attempts with 2 and 3
// absences show 5, while wrong passwords of 1 and 4 show the maximum, 4. An examinee without
// attempts has null counts, not 0.
const QString kRosterRecordsSql = QStringLiteral(
    "select a._id,b._ksid,场次名称,a.创建时间,a.备注,a.结束,c.姓名,c.考生号,c.身份证号,kscs as 考试次数,lkcs as 离开次数,mmcs as 密码错误次数 from 考试场次 a\n"
    "left join 场次档案 b on a._id = b._ccid\n"
    "left join 考生档案 c on b._ksid = c._id \n"
    "left join (SELECT _ccid,_ksid,count(*) as kscs,sum(离开次数) as lkcs,max(密码错误次数) as mmcs  from 联网考试\n"
    "group by _ccid,_ksid) e on b._ccid = e._ccid and b._ksid = e._ksid\n"
    "where a._id = ?");

namespace {
// An entry with false starts hidden but can be switched on by the user. Selected fields without an
// entry, such as _id and 考试文章, stay hidden and out of the user's choice, yet can be read from the
// dataset.
const GridColumn kExamResult[] = {
    {u"场次名称", 152}, {u"创建时间", 88}, {u"备注", 80, false}, {u"结束", 64}, {u"姓名", 80},
    {u"考生号", 80}, {u"身份证号", 96, false}, {u"开始时间", 80}, {u"结束时间", 80},
    {u"总字数", 80}, {u"所用时间", 80}, {u"未完成字数", 80}, {u"正确字数", 80},
    {u"错误字数", 80}, {u"多打数", 75}, {u"少打数", 76}, {u"正确率", 80}, {u"正确速度", 80},
    {u"分数", 87}, {u"分数公式", 87}, {u"离开次数", 75}, {u"密码错误次数", 100}, {u"日志核对", 75}, {u"标记", 160},
    {u"时间调整", 140}, {u"输入文本", 100}};
const GridColumn kPractice[] = {
    {u"考生号", 80}, {u"姓名", 80}, {u"身份证号", 107}, {u"开始时间", 80}, {u"结束时间", 80},
    {u"总字数", 80}, {u"所用时间", 80}, {u"未完成字数", 80}, {u"正确字数", 80},
    {u"错误字数", 80}, {u"正确率", 80}, {u"正确速度", 80}};
const GridColumn kRosterRecord[] = {
    {u"场次名称", 100}, {u"创建时间", 131}, {u"备注", 128}, {u"结束", 46}, {u"姓名", 103},
    {u"考生号", 100}, {u"身份证号", 124}, {u"考试次数", 100}, {u"离开次数", 75}, {u"密码错误次数", 100}};
} // namespace

// The examinee number comes from the log entry itself and only the name from the join, so an entry
// outlives the examinee's own record. Ordering by _id gives the order of insertion.
const QString kAuditLogSql = QStringLiteral(
    "select a._id,a.时间,a.操作员,a.考生号,c.姓名,a.操作,a.值,a.确认时间,a.尝试号 from 操作记录 a\n"
    "left join 考生档案 c on a._ksid = c._id\n"
    "where a._ccid = ? order by a._id");
const GridColumn kAuditLog[] = {{u"时间", 130}, {u"操作员", 80}, {u"考生号", 100}, {u"姓名", 80}, {u"操作", 80},
                                {u"值", 240}, {u"确认时间", 130}, {u"尝试号", 120, false}};

// Views of the arrays above, not copies; the arrays are static, so the spans stay valid for the
// whole run.
const std::span<const GridColumn> kExamResultColumns{kExamResult};
const std::span<const GridColumn> kAuditLogColumns{kAuditLog};

void QueryAuditLog(TDataModule1& dm, Dataset& into, qint64 slotId)
{
    dm.OpenFDQuery2(into, kAuditLogSql, {slotId});
}
const std::span<const GridColumn> kPracticeColumns{kPractice};
const std::span<const GridColumn> kRosterRecordColumns{kRosterRecord};

void QueryExamResults(TDataModule1& dm, Dataset& into, qint64 slotId)
{
    dm.OpenFDQuery2(into, kExamResultsSql, {slotId});
}

resultchart::Sheet SheetOf(TDataModule1& dm, qint64 slotId, const QString& slotName, const Dataset& results)
{
    resultchart::Sheet sheet;
    sheet.slotName = slotName;
    sheet.results = resultchart::FromDataset(results);
    const QString created = dm.FDConnection1.scalar(QStringLiteral("select 创建时间 from 考试场次 where _id=?"), {slotId}).toString();
    // The stored text begins with yyyy-MM-dd, so its first ten characters are the day.
    sheet.date = created.left(10);
    Dataset absent(&dm.FDConnection1);
    // Absent means no row at all in 联网考试 for this slot and examinee; a result with a score of 0
    // counts as present. The loop below reads by position, so the select has to keep name before
    // number.
    dm.OpenFDQuery2(absent,
                    QStringLiteral("select 姓名, 考生号 from 场次档案 r where _ccid=? and not exists "
                                   "(select 1 from 联网考试 e where e._ccid=r._ccid and e._ksid=r._ksid) order by _id"),
                    {slotId});
    for (int row = 0; row < absent.recordCount(); ++row)
        sheet.absent.push_back({absent.value(row, 0).toString(), absent.value(row, 1).toString()});
    return sheet;
}

std::optional<QString> ArticleForComparison(TDataModule1& dm, qint64 slotId, const QString& article)
{
    Dataset unit(&dm.FDConnection1);
    dm.OpenFDQuery2(unit, QStringLiteral("select value from 系统设置 where _ccid=? and name='度量单位'"), {slotId});
    // A slot without the row is compared as the exam server scored it (full width), not left
    // without a comparison.
    return exam::ArticleForUnit(article, UnitFromText(unit.isEmpty() ? std::nullopt : std::optional<QString>(unit.value(QStringLiteral("value")).toString())));
}

QDate DefaultPracticeStart(const QDate& today)
{
    return today.addMonths(-1); // Qt keeps the day, or takes the shorter month's last day
}

// Checks both bounds independently, so two bad ones give two messages; an empty text is no date
// and is reported too.
QStringList PracticeRangeErrors(const QString& from, const QString& to)
{
    QStringList errors;
    if (!QDate::fromString(from, QStringLiteral("yyyy-MM-dd")).isValid())
        errors << QStringLiteral("开始时间 格式错误");
    if (!QDate::fromString(to, QStringLiteral("yyyy-MM-dd")).isValid())
        errors << QStringLiteral("结束时间 格式错误");
    return errors;
}

void QueryPractice(TDataModule1& dm, Dataset& into, const QString& from, const QString& to)
{
    // The bounds go in as they are, so PracticeRangeErrors has to be asked first. The same day in
    // both covers that whole day, from 00:00:00 to 23:59:59.
    dm.OpenFDQuery2(into, kPracticeSql, {from + QStringLiteral(" 00:00:00"), to + QStringLiteral(" 23:59:59")});
}

void QueryRosterRecords(TDataModule1& dm, Dataset& into, qint64 slotId)
{
    dm.OpenFDQuery2(into, kRosterRecordsSql, {slotId});
}

void ResetExaminee(TDataModule1& dm, qint64 slotId, qint64 examineeId, const QString& operatorName)
{
    // One transaction: a failure between the two must not delete the results and keep the
    // attempt count that stops the examinee from sitting again.
    dm.FDTransaction1.StartTransaction();
    try {
        // Kept for the invigilators' record: what was there, and who took it away. What they did
        // to the attempts before it is not brought back for the next one.
        const QString results = dm.FDConnection1.scalar(QStringLiteral("select count(*) from 联网考试 where _ccid=? and _ksid=?"), {slotId, examineeId}).toString();
        // The count was read before the delete below, or the entry would say 0; after two attempts
        // it reads 删除成绩 2 条. The values follow the question marks, so the examinee id, used in the
        // where clause, comes last.
        dm.ExecSql(QStringLiteral("insert into 操作记录 (时间,操作员,_ccid,_ksid,考生号,尝试号,操作,值) "
                                  "select ?, ?, ?, _id, 考生号, '', '重置', ? from 考生档案 where _id=?"),
                   {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), operatorName, slotId, QStringLiteral("删除成绩 %1 条").arg(results), examineeId});
        dm.ExecSql(QStringLiteral("delete from 联网考试 where _ccid =? and _ksid=?"), {slotId, examineeId});
        // The exam server's record of the attempts goes with them: a client resending one of
        // them is stored afresh (server/PROTOCOL.md, Attempts).
        dm.ExecSql(QStringLiteral("delete from 联网考试尝试 where _ccid =? and _ksid=?"), {slotId, examineeId});
        // And the journals of those attempts: the reset takes away all the server knew of them.
        dm.ExecSql(QStringLiteral("delete from 答题日志 where 模式='exam' and _ccid =? and _ksid=?"), {slotId, examineeId});
        // The roster entry is kept and only cleared, so the examinee can sit again; until then
        // SheetOf lists them as absent.
        dm.ExecSql(QStringLiteral("Update 场次档案 set 考试次数 = 0,状态='', 登陆时间=NULL, 计算机名 = '' where _ccid = ? and _ksid=?"),
                   {slotId, examineeId});
        dm.FDTransaction1.Commit();
    } catch (...) {
        // The exception may also come from Commit, so a rollback is made only while the
        // transaction is still open. It is thrown on so that the caller learns the reset failed.
        if (dm.FDTransaction1.Active())
            dm.FDTransaction1.Rollback();
        throw;
    }
}

} // namespace results

namespace results {

int FindRosterRecord(const Dataset& records, const QString& number)
{
    // A dataset without the field gives -1, which the loop condition turns into the result for not
    // found.
    const int field = records.fieldIndex(QStringLiteral("考生号"));
    for (int row = 0; field >= 0 && row < records.recordCount(); ++row)
        if (records.value(row, field).toString() == number)
            return row;
    return -1;
}

// Needs an existing row, so a -1 from FindRosterRecord has to be handled before. Any value of 结束
// other than 0 refuses; a null reads as 0 and allows the reset.
std::optional<QString> ResetRefusal(const Dataset& records, int row)
{
    if (records.value(row, records.fieldIndex(QStringLiteral("结束"))).toInt() != 0)
        return QStringLiteral("已经结束测试，不能重置");
    return std::nullopt;
}

} // namespace results
