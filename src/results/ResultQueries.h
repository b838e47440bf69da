#pragma once
#include "util/ConsoleUser.h"
#include "results/ResultChart.h"
#include "data/DatasetTable.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class Dataset;
class TDataModule1;

// The review of exams and practice: results of a slot, practice in a range of days, a slot's
// roster with its result counts, and the reset of one examinee in one slot.
namespace results {

// The statements; the slot id and the bounds are bound values.
extern const QString kExamResultsSql;
extern const QString kPracticeSql;
extern const QString kRosterRecordsSql;

// The grids' columns (the windows show them, the exports write them), in order with widths.
extern const std::span<const GridColumn> kExamResultColumns;
extern const std::span<const GridColumn> kPracticeColumns;
extern const std::span<const GridColumn> kRosterRecordColumns;
extern const std::span<const GridColumn> kAuditLogColumns;
// 操作记录: what the invigilators did in the slot, in order.
extern const QString kAuditLogSql;
void QueryAuditLog(TDataModule1& dm, Dataset& into, qint64 slotId);

// Results of one slot into the dataset.
void QueryExamResults(TDataModule1& dm, Dataset& into, qint64 slotId);
// The sheet of the slot: these results (the exam results query's rows), the slot's date and
// the roster's examinees without any result, in roster order.
resultchart::Sheet SheetOf(TDataModule1& dm, qint64 slotId, const QString& slotName, const Dataset& results);

// The article as the comparison is given it: converted by the slot's "度量单位" (1 full
// width, 2 half width, other values as stored). Nothing when the slot has no such row.
std::optional<QString> ArticleForComparison(TDataModule1& dm, qint64 slotId, const QString& article);

// One calendar month back from today: the same day, or the previous month's last day.
QDate DefaultPracticeStart(const QDate& today);
// The messages for bounds that are not dates ("开始时间 格式错误", "结束时间 格式错误").
QStringList PracticeRangeErrors(const QString& from, const QString& to);
// Practice rows whose start lies from "from 00:00:00" to "to 23:59:59", compared as text.
void QueryPractice(TDataModule1& dm, Dataset& into, const QString& from, const QString& to);

void QueryRosterRecords(TDataModule1& dm, Dataset& into, qint64 slotId);
// The row of the examinee number in a slot's roster records; -1 when it is not on the roster.
int FindRosterRecord(const Dataset& records, const QString& number);
// Why the examinee's results in the record's slot may not be reset; nothing when they may.
std::optional<QString> ResetRefusal(const Dataset& records, int row);
// Deletes the examinee's results in the slot and clears the roster entry's attempts, state,
// login time and computer name, in one transaction.
// operatorName: who reset it, written to 操作记录 (重置) in the same transaction.
void ResetExaminee(TDataModule1& dm, qint64 slotId, qint64 examineeId, const QString& operatorName = consoleuser::Name());

} // namespace results
