/*
 * Imports, lists and exports the examinee register. Each handler opens a Workspace on the folder,
 * builds an ExamineeRegister on ws.dm() and leaves the reading and saving to that class; the code
 * here picks the columns, shows progress and turns the outcome into text, JSON or a file.
 * ExamineeCommands() ties the handlers to their command lines. In every handler the Workspace is
 * declared before the register, so it is destroyed after it; keep that order.
 */
#include "Commands.h"
#include "Output.h"
#include "Workspace.h"

#include "data/Dataset.h"
#include "data/DatasetTable.h"
#include "examinees/ExamineeRegister.h"
#include "util/ExcelTable.h"
#include "util/TableFile.h"

namespace cli {

namespace {

void importExaminees(Invocation& inv)
{
    const QString file = inv.arguments[0];
    Workspace ws(inv.folder);
    const workbook::Sheet sheet = workbook::ReadFirstSheet(file);
    ExamineeRegister reg(ws.dm());
    ExamineeRegister::ImportReport report;
    QStringList refused;
    {
        // The inner block ends the bar, and with it its line on the terminal, before the report is
        // printed. The callback ignores its second argument because Progress was given the total
        // up front.
        Progress progress(QStringLiteral("导入"), sheet.lastRow());
        report = reg.ImportAndSave(sheet, refused, [&](int done, int) { progress.Update(done); },
                                   inv.has(QStringLiteral("fill-ids")) ? ExamineeRegister::FillIds::Yes : ExamineeRegister::FillIds::No);
    }
    if (inv.json) {
        json repeats = json::array();
        for (const QString& number : report.firstRepeats)
            repeats.push_back(number.toStdString());
        json lost = json::array();
        for (const QString& number : report.firstLongNumbers)
            lost.push_back(number.toStdString());
        json unreadable = json::array();
        for (const QString& cell : report.firstUnreadable)
            unreadable.push_back(cell.toStdString());
        json refusedRows = json::array();
        for (const QString& line : refused)
            refusedRows.push_back(line.toStdString());
        // The refused examinees are taken off the count of added ones here and in the text form:
        // 40 added with 2 refused is reported as 38.
        PrintJson({{"added", report.added - int(refused.size())},
                   {"repeats", report.repeats},
                   {"firstRepeats", repeats},
                   {"longNumbers", report.longNumbers},
                   {"firstLongNumbers", lost},
                   {"lostNumbers", report.lostNumbers},
                   {"withoutNumber", report.withoutNumber},
                   {"filledIds", report.filledIds},
                   {"idsToFill", report.idsToFill},
                   {"unreadableRows", report.unreadableRows},
                   {"firstUnreadable", unreadable},
                   {"refused", refusedRows}});
    } else {
        // Totals, repeats and filled ids go to standard output; what the user may still have to
        // act on goes to standard error.
        Out(QStringLiteral("已导入 %1 名考生").arg(report.added - refused.size()));
        if (report.repeats > 0)
            Out(ExamineeRegister::RepeatsMessage(report));
        if (report.longNumbers > 0)
            Err(ExamineeRegister::LongNumbersMessage(report));
        if (report.filledIds > 0)
            Out(QStringLiteral("已补全 %1 名档案中已有考生的身份证号").arg(report.filledIds));
        if (report.idsToFill > 0)
            Err(QStringLiteral("表中有 %1 名档案中已有、但没有身份证号的考生的身份证号：加 --fill-ids 可用它们补全").arg(report.idsToFill));
        if (report.lostNumbers > 0)
            Err(ExamineeRegister::LostNumbersMessage(report));
        if (report.withoutNumber > 0)
            Err(QStringLiteral("有 %1 行没有考生号，未导入").arg(report.withoutNumber));
        if (report.unreadableRows > 0)
            Err(ExamineeRegister::UnreadableMessage(report));
    }
    // Thrown last, so the report is already out in either form when the command ends as refused.
    if (!refused.isEmpty())
        throw Refused(QStringLiteral("%1 名考生未能保存：\n%2").arg(refused.size()).arg(refused.join(u'\n')));
}

void listExaminees(Invocation& inv)
{
    Workspace ws(inv.folder);
    ExamineeRegister reg(ws.dm());
    reg.Open();
    const Dataset& ds = *reg.FDQuery_da;
    // The password stays out of a listing that ends up in terminals and logs; export has it.
    std::vector<GridColumn> columns;
    // QStringView makes this a comparison of the texts. The column is dropped here, before the
    // table is built, so neither the JSON nor the text form can show it.
    for (const GridColumn& c : ExamineeRegister::kColumns)
        if (QStringView(c.field) != u"密码")
            columns.push_back(c);
    const DatasetTable table(ds, columns);
    if (inv.json) {
        json rows = json::array();
        for (int r = 0; r < table.rowCount(); ++r) {
            json row = json::object();
            // The captions are the keys, and ordered_json keeps them in column order. Two columns
            // with the same caption would leave only the later value.
            for (int c = 0; c < table.columnCount(); ++c)
                row[table.caption(c).toStdString()] = ToJson(table.value(r, c));
            rows.push_back(row);
        }
        PrintJson(rows);
        return;
    }
    QStringList header;
    for (int c = 0; c < table.columnCount(); ++c)
        header << table.caption(c);
    std::vector<QStringList> rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table.columnCount(); ++c)
            row << ToText(table.value(r, c));
        rows.push_back(row);
    }
    PrintTable(header, rows);
}

void exportExaminees(Invocation& inv)
{
    const QString file = inv.arguments[0];
    // Tested before the folder is opened, so a wrong extension ends as a usage error without
    // touching the register.
    if (!tablefile::Supported(file))
        throw UsageError(QStringLiteral("文件须以 .xlsx、.xls 或 .csv 结尾：“%1”").arg(file));
    Workspace ws(inv.folder);
    ExamineeRegister reg(ws.dm());
    reg.Open();
    // kColumns is passed whole, so the file has the 密码 column that listExaminees() leaves out.
    ExportTable(DatasetTable(*reg.FDQuery_da, ExamineeRegister::kColumns), file, QStringLiteral("名考生"));
}

} // namespace

std::vector<Command> ExamineeCommands()
{
    // The initialisers follow the field order of Command. The handlers of import and export read
    // arguments[0] without a check and so depend on their 1, 1 for minArguments and maxArguments.
    // export leaves json at its default of false, so it has no JSON form.
    return {
        {QStringLiteral("examinees"), QStringLiteral("import"), QStringLiteral("FILE"), 1, 1,
         QStringLiteral("从 .xls、.xlsx 或 .csv 班级名单导入考生"),
         QStringLiteral("第一个工作表，第一行为标题；A–D 列为考生号、姓名、密码、身份证号。档案中已有的考生号和表中重复的考生号"
                        "不导入，报告其数目和前五个。CSV 为 UTF-8（可带 BOM）或 GBK。"),
         {{QStringLiteral("fill-ids"), {}, QStringLiteral("用表中的身份证号补全档案中已有考生空缺的身份证号（身份证号曾因位数过多未导入时）")}},
         importExaminees, true},
        {QStringLiteral("examinees"), QStringLiteral("list"), {}, 0, 0, QStringLiteral("列出考生档案（不含密码）"), {}, {},
         listExaminees, true},
        {QStringLiteral("examinees"), QStringLiteral("export"), QStringLiteral("FILE"), 1, 1,
         QStringLiteral("把考生档案导出到 .xlsx、.xls 或 .csv"),
         QStringLiteral("列为考生号、姓名、密码、身份证号、练习次数、学时：前四列可再导入。"), {}, exportExaminees},
    };
}

} // namespace cli
