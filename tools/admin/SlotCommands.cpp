/*
 * Implements the slot subcommands create, list, show and end, and hands them out as a table of
 * Command entries. Each handler opens a Workspace on the invocation's folder, works through a
 * SlotEditor or a SlotList and prints the outcome; all but end can print JSON instead of text. A
 * malformed option is thrown as UsageError, a request the data cannot satisfy as Refused. create
 * and end change the form in memory first and call SaveSlot only after their own checks have
 * passed.
 */
#include "Commands.h"
#include "Output.h"
#include "Workspace.h"

#include "data/Dataset.h"
#include "slots/ArticleFile.h"
#include "slots/OtherText.h"
#include "slots/RandomArticle.h"
#include "slots/RosterPicking.h"
#include "slots/SlotEditing.h"
#include "slots/SlotList.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace cli {

namespace {

const QString kRandomArticleName = QStringLiteral("随机生成");
// The order matters: categoriesOption uses a name's position here as its index into the ticked
// array, so 成语 sets ticked[2].
const QStringList kCategoryNames{QStringLiteral("单字"), QStringLiteral("双字"), QStringLiteral("成语"), QStringLiteral("诗词"),
                                 QStringLiteral("其它")};

// Compares without regard to case. An empty text gives Ansi, but createSlot uses the result only
// when --encoding was given; without the option it detects the encoding from the file's bytes.
article::Encoding encodingOption(const QString& text)
{
    const QString e = text.toLower();
    if (e.isEmpty() || e == QLatin1String("ansi"))
        return article::Encoding::Ansi;
    if (e == QLatin1String("utf8"))
        return article::Encoding::Utf8;
    if (e == QLatin1String("utf16le"))
        return article::Encoding::Utf16LE;
    if (e == QLatin1String("utf16be"))
        return article::Encoding::Utf16BE;
    throw UsageError(QStringLiteral("--encoding 应为 ansi、utf8、utf16le 或 utf16be，而不是“%1”").arg(text));
}

std::array<bool, randomtext::CategoryCount> categoriesOption(const QString& text)
{
    std::array<bool, randomtext::CategoryCount> ticked{};
    if (text.isEmpty()) {
        ticked[randomtext::Single] = true; // as the generator window opens
        return ticked;
    }
    // Accepts ASCII commas, full-width commas and 、 as separators, and names are trimmed: “单字,
    // 成语,” ticks 0 and 2. A name given twice just ticks the same entry again. The default above
    // applies to an empty text only, so a lone comma ticks nothing.
    for (const QString& name : text.split(QRegularExpression(QStringLiteral("[,，、]")), Qt::SkipEmptyParts)) {
        const qsizetype index = kCategoryNames.indexOf(name.trimmed());
        if (index < 0)
            throw UsageError(QStringLiteral("没有文字类别“%1”（可用：%2）").arg(name, kCategoryNames.join(u',')));
        ticked[index] = true;
    }
    return ticked;
}

// Builds the generator's request from the options, the configured rate and the lines of the
// other-text file in the program folder, then runs it. Both ways to fail throw Refused, which
// leaves createSlot before it reaches SaveSlot.
QString randomArticle(TDataModule1& dm, const std::array<bool, randomtext::CategoryCount>& ticked, int target)
{
    // The generator works on the fdcon_fontlib connection, so that is opened before it is handed
    // over.
    dm.Openfdcon_fontlib();
    randomtext::Generator generator(dm.fdcon_fontlib);
    randomtext::Request request;
    request.ticked = ticked;
    request.target = target;
    request.rate = othertext::ReadRate(*dm.ConfigIni);
    request.otherLines = othertext::Load(dm.ProgramFolder() + othertext::kFileName).lines;
    // Asked before generating, so that a request that cannot be met is reported with its own
    // reason.
    if (const auto refusal = randomtext::Refusal(request))
        throw Refused(*refusal);
    const randomtext::Result result = generator.Generate(request);
    // A stopped run's text is dropped rather than stored as a shorter article.
    if (result.stopped)
        throw Refused(QStringLiteral("字库和其它文本中长时间取不到能计数的内容，生成已停止；场次未创建"));
    return result.text;
}

// Examinee numbers from the --roster value: "all", numbers separated by commas or spaces, or
// "@FILE" with numbers separated likewise or one per line. Empty for "all".
QStringList rosterNumbers(const QString& value, bool* all)
{
    *all = value == QLatin1String("all");
    // The match is exact: “All” would be taken for an examinee number. The empty list returned
    // here means everyone, so callers must look at the flag before the list.
    if (*all)
        return {};
    QString text = value;
    if (value.startsWith(u'@')) {
        QFile file(value.mid(1));
        if (!file.open(QIODevice::ReadOnly))
            throw Refused(QStringLiteral("无法读取考生名单“%1”：%2").arg(value.mid(1), file.errorString()));
        text = QString::fromUtf8(file.readAll());
        // A byte order mark left in place would stick to the first number and spoil its lookup.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    }
    // A run of separators counts as one, so “101, 102” followed by a line break and “103” gives
    // three numbers. A blank value gives an empty list and no error.
    return text.split(QRegularExpression(QStringLiteral("[,，\\s]+")), Qt::SkipEmptyParts);
}

// Ticks the examinees in the picker; refuses numbers that are not in the register.
void chooseRoster(RosterPicker& picker, const QString& value)
{
    bool all = false;
    const QStringList numbers = rosterNumbers(value, &all);
    if (all) {
        picker.SetAllChosen(1);
        return;
    }
    // ChooseByNumbers hands back the numbers it could not find. One is enough to refuse the whole
    // roster; the message names the first ten at most.
    const QStringList missing = picker.ChooseByNumbers(numbers);
    if (!missing.isEmpty())
        throw Refused(QStringLiteral("考生档案中没有这些考生号：%1；场次未创建").arg(missing.mid(0, 10).join(u',')));
}

// Works in stages: check the options, fill a new form, apply the settings, get the article, choose
// the roster, save. The option checks come before the workspace is opened, so a mistyped command
// takes no lock on the folder; --set is the exception, because its names are checked by the form's
// own settings.
void createSlot(Invocation& inv)
{
    const QString name = inv.value(QStringLiteral("name"));
    if (!inv.has(QStringLiteral("name")) || name.trimmed().isEmpty())
        throw UsageError(QStringLiteral("须用 --name 给出场次名称"));
    const bool fromFile = inv.has(QStringLiteral("article"));
    const bool random = inv.has(QStringLiteral("random"));
    // Equal flags mean that both options or neither were given.
    if (fromFile == random)
        throw UsageError(QStringLiteral("须给出 --article FILE 或 --random N 之一"));
    if (!fromFile && inv.has(QStringLiteral("encoding")))
        throw UsageError(QStringLiteral("--encoding 只和 --article 一起用"));
    if (!random && inv.has(QStringLiteral("categories")))
        throw UsageError(QStringLiteral("--categories 只和 --random 一起用"));
    // Both options are parsed here even when absent, so that a bad value fails before the folder
    // is opened.
    const article::Encoding encoding = encodingOption(inv.value(QStringLiteral("encoding")));
    const auto ticked = categoriesOption(inv.value(QStringLiteral("categories")));
    qint64 target = 0;
    // The number is read only when --random is present. It stays a qint64 until the range is
    // checked, so the cast to int further down sees only 1 to kMaxCount.
    if (random && ((target = inv.integer(QStringLiteral("random"))) < 1 || target > slotsettings::kMaxCount))
        throw UsageError(QStringLiteral("--random 的字数应为 1 到 %1").arg(slotsettings::kMaxCount));

    Workspace ws(inv.folder);
    SlotEditor editor(ws.dm());
    // -1 asks for the form of a slot that is not stored yet.
    SlotForm form = editor.LoadSlot(-1);
    form.name = name;
    form.remarks = inv.value(QStringLiteral("remarks"));
    for (const QString& setting : inv.all(QStringLiteral("set"))) {
        // Splits at the first equals sign, so a value may contain more of them. “=True” (position
        // 0) and a text without the sign (position -1) are both refused; “name=” passes an empty
        // value on to Set.
        const qsizetype eq = setting.indexOf(u'=');
        if (eq <= 0)
            throw UsageError(QStringLiteral("--set 应为 名称=值，而不是“%1”").arg(setting));
        if (const auto refusal = form.settings.Set(setting.left(eq).trimmed(), setting.mid(eq + 1)))
            throw Refused(*refusal + QStringLiteral("；场次未创建"));
    }
    // The slot editor's rule (dictation shows no results; only dictation keeps the typed text)
    // is the tool's too: a setting given against it is stored as the rule says, and said so.
    const auto given = form.settings.Rows();
    // The rows are copied before and after this call, because the rule changes the settings in
    // place and the warning below needs both values.
    form.settings.ApplyDictationRule();
    const auto kept = form.settings.Rows();
    QStringList named;
    for (const QString& setting : inv.all(QStringLiteral("set")))
        named << setting.left(setting.indexOf(u'=')).trimmed();
    // Compares by position, which relies on Rows giving the same settings in the same order both
    // times. Only settings named with --set are reported; a default altered by the rule changes
    // without a message.
    for (size_t i = 0; i < given.size(); ++i)
        if (given[i].second != kept[i].second && named.contains(given[i].first))
            Err(QStringLiteral("注意：按听打规则（听打场次不能查看成绩，只有听打场次上传考生测试文本），“%1=%2”已存为“%1=%3”")
                    .arg(given[i].first, given[i].second, kept[i].second));
    if (fromFile) {
        const QString file = inv.value(QStringLiteral("article"));
        // Without --encoding the file says what it is: a mark, else UTF-8 where valid, else GBK.
        const QByteArray bytes = article::ReadBytes(file);
        // The file is read once, and the same bytes serve for detection and for decoding. An
        // encoding given by the user overrides whatever detection would say.
        form.articleText = article::TextOf(file, bytes, inv.has(QStringLiteral("encoding")) ? encoding : article::DetectEncoding(bytes));
        form.articleName = QFileInfo(file).absoluteFilePath(); // as the editor names a chosen file
    } else {
        form.articleText = randomArticle(ws.dm(), ticked, int(target));
        form.articleName = kRandomArticleName;
    }
    int rosterSize = 0;
    if (inv.has(QStringLiteral("roster"))) {
        RosterPicker picker(ws.dm());
        picker.Open();
        // Throws for unknown numbers before anything is taken over from the picker into the
        // editor.
        chooseRoster(picker, inv.value(QStringLiteral("roster")));
        rosterSize = editor.AddChosenFrom(picker);
    }
    editor.SaveSlot(form);
    if (inv.json) {
        // The id is read from the editor after SaveSlot, since the form was loaded without one.
        PrintJson({{"id", editor.CCID},
                   {"场次名称", name.toStdString()},
                   {"文章名称", form.articleName.toStdString()},
                   {"文章字数", form.articleText.size()},
                   {"考生人数", rosterSize}});
        return;
    }
    Out(QStringLiteral("已创建考试场次 %1“%2”：文章 %3 个字符，考生 %4 名").arg(editor.CCID).arg(name).arg(form.articleText.size()).arg(rosterSize));
}

void listSlots(Invocation& inv)
{
    Workspace ws(inv.folder);
    SlotList list(ws.dm());
    list.Open();
    const Dataset& ds = *list.FDQuery_kscc;
    const QStringList fields{QStringLiteral("_id"), QStringLiteral("场次名称"), QStringLiteral("文章名称"),
                             QStringLiteral("创建时间"), QStringLiteral("备注"), QStringLiteral("结束")};
    // Only the ID column is shown under a name other than its field's. The JSON loop starts at
    // column 1 because the id is written separately, as an integer.
    const QStringList captions{QStringLiteral("ID"), fields[1], fields[2], fields[3], fields[4], fields[5]};
    if (inv.json) {
        json rows = json::array();
        for (int r = 0; r < ds.recordCount(); ++r) {
            json row = json::object();
            row["id"] = ds.value(r, ds.fieldIndex(fields[0])).toLongLong();
            for (qsizetype c = 1; c < fields.size(); ++c)
                row[captions[c].toStdString()] = ToJson(ds.value(r, ds.fieldIndex(fields[c])));
            // Replaces the raw field value that the loop has just stored under the same key with a
            // boolean.
            row["结束"] = ds.value(r, ds.fieldIndex(fields[5])).toInt() != 0;
            rows.push_back(row);
        }
        PrintJson(rows);
        return;
    }
    std::vector<QStringList> rows;
    for (int r = 0; r < ds.recordCount(); ++r) {
        QStringList row;
        for (const QString& f : fields)
            row << ToText(ds.value(r, ds.fieldIndex(f)));
        // Relies on 结束 staying the last entry of fields: its raw value is replaced by yes or no.
        row.last() = ds.value(r, ds.fieldIndex(fields[5])).toInt() != 0 ? QStringLiteral("是") : QStringLiteral("否");
        rows.push_back(row);
    }
    PrintTable(captions, rows);
}

// Loads the slot of the command's ID argument; refuses an id without a slot.
int loadExisting(const Invocation& inv, SlotEditor& editor, SlotForm* form)
{
    // toInt also fails for a number too large for int. Reading arguments[0] relies on the table
    // below, where show and end are entered with one ID argument.
    bool ok = false;
    const int id = inv.arguments[0].toInt(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("场次 ID“%1”不是整数").arg(inv.arguments[0]));
    // Must come before LoadSlot, which takes an id without a slot too: createSlot passes it -1.
    if (!editor.SlotExists(id))
        throw Refused(QStringLiteral("没有 ID 为 %1 的考试场次").arg(id));
    *form = editor.LoadSlot(id);
    return id;
}

void showSlot(Invocation& inv)
{
    Workspace ws(inv.folder);
    SlotEditor editor(ws.dm());
    SlotForm form;
    const int id = loadExisting(inv, editor, &form);
    // The roster is not part of the form. It is read from the editor's own dataset, after
    // loadExisting has loaded the slot.
    const Dataset& roster = *editor.FDQry_da;
    const QStringList rosterFields{QStringLiteral("考生号"), QStringLiteral("姓名"), QStringLiteral("考试次数"), QStringLiteral("状态")};
    if (inv.json) {
        json settings = json::object();
        for (const auto& [name, value] : form.settings.Rows())
            settings[name.toStdString()] = value.toStdString();
        json examinees = json::array();
        for (int r = 0; r < roster.recordCount(); ++r) {
            json row = json::object();
            for (const QString& f : rosterFields)
                row[f.toStdString()] = ToJson(roster.value(r, roster.fieldIndex(f)));
            examinees.push_back(row);
        }
        PrintJson({{"id", id},
                   {"场次名称", form.name.toStdString()},
                   {"备注", form.remarks.toStdString()},
                   {"结束", form.ended},
                   {"锁定", editor.Locked()},
                   {"文章名称", form.articleName.toStdString()},
                   {"文章字数", form.articleText.size()},
                   {"设置", settings},
                   {"考生", examinees}});
        return;
    }
    // The text shows one state only, and ended wins over locked; the JSON above gives both.
    Out(QStringLiteral("场次：%1“%2”%3").arg(id).arg(form.name, form.ended ? QStringLiteral("（已结束）") : editor.Locked() ? QStringLiteral("（已有成绩）") : QString()));
    if (!form.remarks.isEmpty())
        Out(QStringLiteral("备注：%1").arg(form.remarks));
    Out(QStringLiteral("文章：%1（%2 个字符）").arg(form.articleName).arg(form.articleText.size()));
    Out(QStringLiteral("设置："));
    for (const auto& [name, value] : form.settings.Rows())
        Out(QStringLiteral("  %1=%2").arg(name, value));
    Out(QStringLiteral("考生：%1 名").arg(roster.recordCount()));
    std::vector<QStringList> rows;
    for (int r = 0; r < roster.recordCount(); ++r) {
        QStringList row;
        for (const QString& f : rosterFields)
            row << ToText(roster.value(r, roster.fieldIndex(f)));
        rows.push_back(row);
    }
    // An empty roster prints just the count line, without a table of bare headings.
    if (!rows.empty())
        PrintTable(rosterFields, rows);
}

void endSlot(Invocation& inv)
{
    Workspace ws(inv.folder);
    SlotEditor editor(ws.dm());
    SlotForm form;
    const int id = loadExisting(inv, editor, &form);
    // Taken before the save and kept until ws is destroyed on return, so SaveSlot runs while the
    // slot is held. A running exam on this slot makes it throw Refused.
    ws.HoldSlot(id);
    // Ending a slot twice is no error: it is reported and nothing is saved.
    if (form.ended) {
        Out(QStringLiteral("场次 %1 已经结束").arg(id));
        return;
    }
    form.ended = true;
    // The form goes back as it was loaded, with only ended changed.
    editor.SaveSlot(form);
    Out(QStringLiteral("场次 %1“%2”已结束").arg(id).arg(form.name));
}

} // namespace

std::vector<Command> SlotCommands()
{
    const QString group = QStringLiteral("slots");
    // The last flag is true for the handlers that have a JSON branch; endSlot prints text only and
    // leaves it out. The help for create takes the setting names from SlotSettings, so a new
    // setting appears there by itself.
    return {
        {group, QStringLiteral("create"), {}, 0, 0, QStringLiteral("创建考试场次：文章、考生名单和设置"),
         QStringLiteral("文章来自文本文件（--article；不给 --encoding 时按文件判断：有字节顺序标记按标记，否则是有效 UTF-8 按 UTF-8，否则按 GBK）或随机生成（--random 字数，文字类别默认单字，"
                        "“其它”取自程序文件夹的 其它文本.txt）。不给 --roster 时名单为空。\n"
                        "设置名称（--set 名称=值）：") + SlotSettings::Names().join(QStringLiteral("、")),
         {{QStringLiteral("name"), QStringLiteral("NAME"), QStringLiteral("场次名称")},
          {QStringLiteral("remarks"), QStringLiteral("TEXT"), QStringLiteral("备注")},
          {QStringLiteral("article"), QStringLiteral("FILE"), QStringLiteral("文章的文本文件（不超过 1 MB）")},
          {QStringLiteral("encoding"), QStringLiteral("ENC"), QStringLiteral("文章文件的编码：ansi（GBK）、utf8、utf16le、utf16be；不给时按文件判断（字节顺序标记，否则有效的 UTF-8，否则 GBK）")},
          {QStringLiteral("random"), QStringLiteral("N"), QStringLiteral("随机生成约 N 个字的文章")},
          {QStringLiteral("categories"), QStringLiteral("LIST"), QStringLiteral("随机文字的类别，逗号分隔：单字,双字,成语,诗词,其它")},
          {QStringLiteral("roster"), QStringLiteral("WHO"), QStringLiteral("all（整个考生档案）、逗号分隔的考生号，或 @FILE（每行一个考生号）")},
          {QStringLiteral("set"), QStringLiteral("名称=值"), QStringLiteral("场次设置；布尔值用 True/False"), true}},
         createSlot, true},
        {group, QStringLiteral("list"), {}, 0, 0, QStringLiteral("列出考试场次"), {}, {}, listSlots, true},
        {group, QStringLiteral("show"), QStringLiteral("ID"), 1, 1, QStringLiteral("显示一个场次的文章、设置和考生名单"), {}, {}, showSlot, true},
        {group, QStringLiteral("end"), QStringLiteral("ID"), 1, 1, QStringLiteral("结束一个考试场次"),
         QStringLiteral("控制台正在进行这个场次的考试时拒绝。"), {}, endSlot},
    };
}

} // namespace cli
