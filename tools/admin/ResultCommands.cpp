/*
 * Exports exam and practice results, writes the evidence pack of one result and resets an
 * examinee's exam record. Each handler checks its options before it opens the Workspace, so bad
 * usage is reported without touching the folder. It then queries through ws.dm() and hands the
 * data to a table writer, the PDF code or the reset. Usage errors and refusals leave as exceptions
 * of different types, which keeps their exit codes apart.
 */
#include "Commands.h"
#include "Output.h"
#include "Workspace.h"

#include "data/Dataset.h"
#include "data/DatasetTable.h"
#include "SheetModule.h"
#include "results/EvidencePack.h"
#include "results/ResultQueries.h"
#include "slots/SlotList.h"
#include "util/SafeFile.h"
#include "util/TableFile.h"

#include <QFile>


namespace cli {

namespace {

bool isPdf(const QString& file)
{
    // Case does not matter, so "A.PDF" counts as well. The callers use this both to accept a file
    // name and to choose the form of the output.
    return file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

// The slot's name; refuses an id without a slot.
QString slotName(TDataModule1& dm, qint64 slotId)
{
    // Callers resolve the name before any query on the slot, so a mistyped id ends in a clear
    // refusal rather than an empty result.
    if (const std::optional<QString> name = SlotList(dm).FindSlot(slotId))
        return *name;
    throw Refused(QStringLiteral("没有 ID 为 %1 的考试场次").arg(slotId));
}

void writeTable(const Dataset& ds, std::span<const GridColumn> columns, const QString& file)
{
    // Shared by exam and practice results, which differ only in their columns; the unit ends up in
    // the line that ExportTable() prints.
    ExportTable(DatasetTable(ds, columns), file, QStringLiteral("条成绩"));
}

void exportResults(Invocation& inv)
{
    const QString file = inv.arguments[0];
    // PDF is tested separately because it is not written as a table but takes the sheetmodule path
    // below.
    if (!tablefile::Supported(file) && !isPdf(file))
        throw UsageError(QStringLiteral("文件须以 .xlsx、.xls、.csv 或 .pdf 结尾：“%1”").arg(file));
    if (!inv.has(QStringLiteral("slot")))
        throw UsageError(QStringLiteral("须用 --slot 给出场次 ID"));
    const qint64 slotId = inv.integer(QStringLiteral("slot"));
    Workspace ws(inv.folder);
    const QString name = slotName(ws.dm(), slotId);
    // The dataset points at the connection inside ws, so it must be declared after ws in order to
    // be destroyed first.
    Dataset results(&ws.dm().FDConnection1);
    results::QueryExamResults(ws.dm(), results, slotId);
    if (!isPdf(file)) {
        writeTable(results, results::kExamResultColumns, file);
        return;
    }
    // The PDF sheet is built from the rows already queried, together with the slot's name.
    const resultchart::Sheet sheet = results::SheetOf(ws.dm(), slotId, name, results);
    sheetmodule::Write(file, sheet);
    Out(QStringLiteral("已把 %1 条成绩的成绩单写到“%2”").arg(sheet.results.size()).arg(file));
}

void exportPractice(Invocation& inv)
{
    const QString file = inv.arguments[0];
    if (!tablefile::Supported(file))
        throw UsageError(QStringLiteral("文件须以 .xlsx、.xls 或 .csv 结尾：“%1”").arg(file));
    if (!inv.has(QStringLiteral("from")) || !inv.has(QStringLiteral("to")))
        throw UsageError(QStringLiteral("须用 --from 和 --to 给出日期（yyyy-MM-dd）"));
    const QString from = inv.value(QStringLiteral("from"));
    const QString to = inv.value(QStringLiteral("to"));
    // The form of both dates is checked first, because the comparison after it works on their
    // texts and holds only for yyyy-MM-dd.
    if (const QStringList errors = results::PracticeRangeErrors(from, to); !errors.isEmpty())
        throw UsageError(errors.join(QStringLiteral("；")) + QStringLiteral("（给的是 --from “%1”、--to “%2”，须为 yyyy-MM-dd，如 2026-12-31）").arg(from, to));
    // Equal dates pass and mean a single day. "2026-02-01" sorts after "2026-01-31", as the days
    // do, thanks to the leading zeros.
    if (from > to) // both yyyy-MM-dd: their texts sort as the days do
        throw UsageError(QStringLiteral("--from %1 在 --to %2 之后：没有这样的日子").arg(from, to));
    Workspace ws(inv.folder);
    Dataset practice(&ws.dm().FDConnection1);
    results::QueryPractice(ws.dm(), practice, from, to);
    writeTable(practice, results::kPracticeColumns, file);
}

void resetExaminee(Invocation& inv)
{
    if (!inv.has(QStringLiteral("slot")) || !inv.has(QStringLiteral("examinee")))
        throw UsageError(QStringLiteral("须用 --slot 和 --examinee 给出场次 ID 和考生号"));
    const qint64 slotId = inv.integer(QStringLiteral("slot"));
    const QString number = inv.value(QStringLiteral("examinee"));
    Workspace ws(inv.folder);
    const QString name = slotName(ws.dm(), slotId);
    // The hold is taken before the records are read, so the check for a refusal and the reset
    // itself both come after it. Moving it down would let the decision rest on records read
    // without the hold.
    ws.HoldSlot(int(slotId));
    Dataset records(&ws.dm().FDConnection1);
    results::QueryRosterRecords(ws.dm(), records, slotId);
    // A negative row means the number is not on the roster; it must be ruled out before the row is
    // used as an index.
    const int row = results::FindRosterRecord(records, number);
    if (row < 0)
        throw Refused(QStringLiteral("考生 %1 不在场次 %2“%3”的考生名单中").arg(number).arg(slotId).arg(name));
    // The refusal is judged on the examinee's row as just read, and its text becomes the message
    // of the command.
    if (const auto refusal = results::ResetRefusal(records, row))
        throw Refused(*refusal);
    // The reset goes by the roster row's _ksid, not by the number typed. ToolOperator() names who
    // did it.
    results::ResetExaminee(ws.dm(), slotId, records.value(row, records.fieldIndex(QStringLiteral("_ksid"))).toLongLong(), ToolOperator());
    Out(QStringLiteral("已重置考生 %1 在场次 %2“%3”的考试记录").arg(number).arg(slotId).arg(name));
}

// The evidence pack of an examinee's latest result in a slot: PDF, and the journal as JSON.
void writeEvidence(Invocation& inv)
{
    // The three options are required and --journal is optional, which is why it is tested only at
    // the end.
    if (!inv.has(QStringLiteral("slot")) || !inv.has(QStringLiteral("number")) || !inv.has(QStringLiteral("out")))
        throw UsageError(QStringLiteral("须用 --slot、--number 和 --out 给出场次 ID、考生号和 PDF 文件"));
    const QString file = inv.value(QStringLiteral("out"));
    if (!isPdf(file))
        throw UsageError(QStringLiteral("--out 须以 .pdf 结尾：“%1”").arg(file));
    const qint64 slotId = inv.integer(QStringLiteral("slot"));
    const QString number = inv.value(QStringLiteral("number"));
    Workspace ws(inv.folder);
    const QString name = slotName(ws.dm(), slotId);
    // Having no result is an ordinary refusal with the examinee's number and the slot's name in
    // it; the id found here selects the pack.
    const std::optional<qint64> result = evidence::LatestResult(ws.dm().FDConnection1, slotId, number);
    if (!result)
        throw Refused(QStringLiteral("考生 %1 在场次 %2“%3”没有成绩").arg(number).arg(slotId).arg(name));
    const std::optional<evidence::Pack> pack = evidence::ForResult(ws.dm().FDConnection1, *result);
    sheetmodule::WriteEvidence(file, *pack);
    Out(QStringLiteral("已把考生 %1 的证据包写到“%2”（输入记录 %3 批，SHA-256 %4）").arg(number, file).arg(pack->batches.size()).arg(pack->sha256));
    // The journal comes from the same pack as the PDF, so the two describe one result. It is
    // written second: if this fails, the PDF is already there and has been announced.
    if (inv.has(QStringLiteral("journal"))) {
        // This is the file name; inside the block it hides the json type of Output.h.
        const QString json = inv.value(QStringLiteral("journal"));
        const QByteArray bytes = evidence::JournalJson(*pack);
        // The callback writes to the temporary path it is given, not to the target. The QFile is
        // local to it and so is closed by the time the callback returns.
        safefile::WriteWhole(json, [&](const QString& temporary) {
            QFile f(temporary);
            // A short write counts as a failure just like a failed open. The exception leaves
            // through WriteWhole(), and the success line below is not printed.
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                throw std::runtime_error(QStringLiteral("无法写入文件“%1”").arg(temporary).toStdString());
        });
        Out(QStringLiteral("已把输入记录写到“%1”").arg(json));
    }
}

} // namespace

std::vector<Command> ResultCommands()
{
    // None of these entries sets json, so the commands have no JSON form; the JSON of evidence is
    // a file named by --journal. export and practice read arguments[0] unchecked and depend on
    // their 1, 1. reset is listed under roster although its handler lives here, and its option is
    // --examinee where evidence has --number.
    return {
        {QStringLiteral("results"), QStringLiteral("export"), QStringLiteral("FILE"), 1, 1,
         QStringLiteral("导出一个场次的考试成绩到 .xlsx、.xls、.csv，或写成 PDF 成绩单"),
         QStringLiteral("列与“考试成绩”窗口的表格相同；.pdf 为按分数排列的成绩单和图表。"),
         {{QStringLiteral("slot"), QStringLiteral("ID"), QStringLiteral("场次 ID（见 slots list）")}}, exportResults},
        {QStringLiteral("results"), QStringLiteral("practice"), QStringLiteral("FILE"), 1, 1,
         QStringLiteral("导出一段日期内的练习成绩到 .xlsx、.xls 或 .csv"),
         QStringLiteral("开始时间在 --from 当天 0 点到 --to 当天 23:59:59 之间的练习。"),
         {{QStringLiteral("from"), QStringLiteral("DATE"), QStringLiteral("起始日期 yyyy-MM-dd")},
          {QStringLiteral("to"), QStringLiteral("DATE"), QStringLiteral("结束日期 yyyy-MM-dd")}},
         exportPractice},
        {QStringLiteral("results"), QStringLiteral("evidence"), {}, 0, 0,
         QStringLiteral("把一名考生在一个场次最近一次成绩的证据包写成 PDF（和 JSON 输入记录）"),
         QStringLiteral("PDF 与“回放”窗口的“证据包”相同：成绩、文本比较、提示、时间线、速度和输入记录的 SHA-256；--journal 写出输入记录本身（JSON）。"),
         {{QStringLiteral("slot"), QStringLiteral("ID"), QStringLiteral("场次 ID")},
          {QStringLiteral("number"), QStringLiteral("NUMBER"), QStringLiteral("考生号")},
          {QStringLiteral("out"), QStringLiteral("FILE"), QStringLiteral("PDF 文件")},
          {QStringLiteral("journal"), QStringLiteral("FILE"), QStringLiteral("输入记录的 JSON 文件（可选）")}},
         writeEvidence},
        {QStringLiteral("roster"), QStringLiteral("reset"), {}, 0, 0,
         QStringLiteral("重置一名考生在一个场次的考试记录"),
         QStringLiteral("删除该考生在场次中的成绩，清空考试次数、状态、登录时间和机器名。已结束的场次和控制台正在考试的场次拒绝。"),
         {{QStringLiteral("slot"), QStringLiteral("ID"), QStringLiteral("场次 ID")},
          {QStringLiteral("examinee"), QStringLiteral("NUMBER"), QStringLiteral("考生号")}},
         resetExaminee},
    };
}

} // namespace cli
