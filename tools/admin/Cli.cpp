/*
 * Turns a command line into a call of one command and an exit code. Run finds the command by its
 * first one or two words, answers requests for help, and parses the rest into an Invocation that
 * it checks and hands to the command. Errors from parsing and from the command itself travel as
 * exceptions up to Run, which prints them to standard error and picks the exit code. Results and
 * requested help go to standard output, so scripts can keep the two apart.
 */
#include "Cli.h"
#include "Output.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace cli {

namespace {

const QString kProgram = QStringLiteral("ravlin-admin");

const std::vector<Option> kGlobalOptions{
    {QStringLiteral("folder"), QStringLiteral("DIR"), QStringLiteral("程序文件夹（含 db.ini、data.db、fontlib.db），默认为当前目录")},
    {QStringLiteral("json"), {}, QStringLiteral("列表等结果以 JSON 输出到标准输出")},
    {QStringLiteral("help"), {}, QStringLiteral("显示此帮助")},
};

// The words a user types for the command: "backup" without a group, otherwise group and name with
// a space between. Help texts and error messages both use it.
QString path(const Command& c)
{
    return c.group.isEmpty() ? c.name : c.group + u' ' + c.name;
}

QString optionLines(const std::vector<Option>& options)
{
    QString text;
    for (const Option& o : options) {
        const QString left = QStringLiteral("  --") + o.name + (o.valueName.isEmpty() ? QString() : u' ' + o.valueName);
        // The help text starts in column 31: "  --json" is 8 columns wide and gets 23 spaces. A
        // longer left part still gets one space, so the two never run together.
        text += left + QString(std::max(1, 31 - DisplayWidth(left)), u' ') + o.help + (o.repeatable ? QStringLiteral("（可多次给出）") : QString()) + u'\n';
    }
    return text;
}

QString commandHelp(const Command& c)
{
    QString text = QStringLiteral("用法：%1 %2 [选项]%3\n\n%4\n").arg(kProgram, path(c), c.arguments.isEmpty() ? QString() : u' ' + c.arguments, c.summary);
    if (!c.help.isEmpty())
        text += u'\n' + c.help + u'\n';
    if (!c.options.empty())
        text += QStringLiteral("\n选项：\n") + optionLines(c.options);
    text += QStringLiteral("\n通用选项：\n") + optionLines(kGlobalOptions);
    return text;
}

// With an empty group all commands are listed, otherwise just those of that group. leftJustified
// pads to 24 characters but does not cut, so a longer name merely pushes its summary to the right.
QString overview(const std::vector<Command>& commands, const QString& group)
{
    QString text = QStringLiteral("用法：%1 %2命令 [选项] [参数]\n\n在程序文件夹上管理考生档案、考试场次、成绩和数据库备份，"
                                  "与控制台使用相同的规则。\n\n命令：\n")
                       .arg(kProgram, group.isEmpty() ? QString() : group + u' ');
    for (const Command& c : commands)
        if (group.isEmpty() || c.group == group)
            text += (QStringLiteral("  ") + path(c)).leftJustified(24) + u' ' + c.summary + u'\n';
    text += QStringLiteral("\n通用选项：\n") + optionLines(kGlobalOptions);
    text += QStringLiteral("\n每个命令的 --help 说明它的选项。退出码：0 完成，1 请求被拒绝（原因见标准错误），2 用法错误。\n");
    return text;
}

const Option* findOption(const Command& c, const QString& name)
{
    for (const Option& o : c.options)
        if (o.name == name)
            return &o;
    for (const Option& o : kGlobalOptions)
        if (o.name == name)
            return &o;
    return nullptr;
}

void write(std::FILE* stream, const QString& line)
{
    // Output is UTF-8 whatever the locale. Flushing after each line keeps standard output and
    // standard error in the order of the calls, even when they go to a pipe or file.
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void Out(const QString& line)
{
    write(stdout, line);
}

void Err(const QString& line)
{
    write(stderr, line);
}

// The whole value must be a number: "12x" and an empty value are refused. Called from within a
// command, the UsageError reaches Run and ends as a usage error.
qint64 Invocation::integer(const QString& option) const
{
    bool ok = false;
    const qint64 v = value(option).toLongLong(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("--%1 的值“%2”不是整数").arg(option, value(option)));
    return v;
}

int Run(const std::vector<Command>& commands, const QStringList& given)
{
    // Global options may come before the command's words: they are taken as if after them.
    QStringList arguments = given;
    QStringList leading;
    // "--folder D backup F" is turned into "backup F --folder D". The form --folder=D is one word
    // and takes no second one along. --help is not moved; it is searched for in the whole line
    // further down.
    while (!arguments.isEmpty()
           && (arguments[0] == QLatin1String("--json") || arguments[0].startsWith(QLatin1String("--folder")))) {
        leading << arguments.takeFirst();
        if (leading.last() == QLatin1String("--folder") && !arguments.isEmpty())
            leading << arguments.takeFirst();
    }
    arguments += leading;
    // The command's words come first; options may stand anywhere after them.
    QStringList words;
    int at = 0;
    // At most two words are collected, and the first one starting with a dash ends them.
    while (at < arguments.size() && !arguments[at].startsWith(u'-') && words.size() < 2)
        words << arguments[at++];
    const Command* command = nullptr;
    for (const Command& c : commands) {
        // A command without a group needs only its first word to match; one in a group needs
        // exactly both.
        if ((c.group.isEmpty() && !words.isEmpty() && words[0] == c.name)
            || (!c.group.isEmpty() && words.size() == 2 && words[0] == c.group && words[1] == c.name)) {
            command = &c;
            break;
        }
    }
    // For "backup x.db" both words were collected and at is 2; going back to 1 lets the option
    // loop pick up x.db.
    if (command && command->group.isEmpty() && words.size() == 2)
        --at; // the second word is the command's first argument
    // Help is looked for before the options are parsed, so it works with required arguments
    // missing or other options wrong.
    const bool wantsHelp = arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
    if (!command) {
        const bool isGroup = !words.isEmpty() && std::any_of(commands.begin(), commands.end(), [&](const Command& c) { return c.group == words[0]; });
        // The same overview serves two cases: asked for, it goes to standard output and counts as
        // success; shown because the command is missing or only a group was named, it goes to
        // standard error as a usage error.
        if (wantsHelp || words.isEmpty() || (isGroup && words.size() == 1)) {
            const QString text = overview(commands, isGroup ? words[0] : QString());
            if (wantsHelp) {
                std::fputs(text.toUtf8().constData(), stdout);
                return kDone;
            }
            std::fputs(text.toUtf8().constData(), stderr);
            return kBadUsage;
        }
        Err(QStringLiteral("%1：没有命令“%2”。用 %1 --help 查看命令。").arg(kProgram, words.join(u' ')));
        return kBadUsage;
    }
    if (wantsHelp) {
        std::fputs(commandHelp(*command).toUtf8().constData(), stdout);
        return kDone;
    }

    Invocation inv;
    inv.command = command;
    // Parsing, checks and the command itself share this try block. A UsageError gives kBadUsage
    // and a hint at --help; other standard exceptions, such as a refusal, give kRefused.
    try {
        bool onlyArguments = false;
        for (; at < arguments.size(); ++at) {
            const QString& a = arguments[at];
            // A bare "--" ends the options, and everything after it is an argument, even with a
            // leading dash.
            if (onlyArguments || !a.startsWith(QLatin1String("--")) || a == QLatin1String("--")) {
                if (a == QLatin1String("--") && !onlyArguments) {
                    onlyArguments = true;
                    continue;
                }
                // A single "-" passes as an argument, but "-5" is refused as an unknown option
                // unless "--" stands before it.
                if (a.startsWith(u'-') && a.size() > 1 && !onlyArguments)
                    throw UsageError(QStringLiteral("不认识的选项“%1”").arg(a));
                inv.arguments << a;
                continue;
            }
            const qsizetype eq = a.indexOf(u'=');
            // For "--folder=/x" eq is 8, so 6 characters from position 2 give "folder". Without an
            // equals sign, the length -1 takes the rest of the word.
            const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
            const Option* option = findOption(*command, name);
            if (!option)
                throw UsageError(QStringLiteral("不认识的选项“--%1”").arg(name));
            QString value;
            // An option without a value name is a switch. It is stored below with an empty value,
            // so its key in values marks it as given.
            if (option->valueName.isEmpty()) {
                if (eq >= 0)
                    throw UsageError(QStringLiteral("选项“--%1”不带值").arg(name));
            } else if (eq >= 0) {
                value = a.mid(eq + 1);
            } else if (at + 1 < arguments.size()) {
                // The next word is taken as the value whatever it looks like, so a negative number
                // can follow its option.
                value = arguments[++at];
            } else {
                throw UsageError(QStringLiteral("选项“--%1”缺少值 %2").arg(name, option->valueName));
            }
            if (inv.values.contains(name) && !option->repeatable)
                throw UsageError(QStringLiteral("选项“--%1”只能给一次").arg(name));
            // Values are appended, so a repeatable option keeps them in the order given.
            inv.values[name] << value;
        }
        if (inv.arguments.size() < command->minArguments)
            throw UsageError(QStringLiteral("缺少参数 %1").arg(command->arguments));
        if (inv.arguments.size() > command->maxArguments)
            throw UsageError(QStringLiteral("多余的参数“%1”").arg(inv.arguments.mid(command->maxArguments).join(u' ')));
        const QString folder = inv.has(QStringLiteral("folder")) ? inv.value(QStringLiteral("folder")) : QStringLiteral(".");
        if (!QFileInfo(folder).isDir())
            throw Refused(QStringLiteral("程序文件夹“%1”不存在").arg(folder));
        // absolutePath gives no trailing slash for an ordinary folder; it is added so that file
        // names can be appended directly. The folder is then taken out of values, and inv.folder
        // is where commands find it.
        inv.folder = QDir(folder).absolutePath() + u'/';
        inv.values.remove(QStringLiteral("folder"));
        inv.json = inv.has(QStringLiteral("json"));
        if (inv.json && !command->json) // accepted and ignored, a script would take text for JSON
            throw UsageError(QStringLiteral("此命令没有 JSON 输出，不能用 --json"));
        command->run(inv);
        return kDone;
    } catch (const UsageError& e) {
        Err(QStringLiteral("%1 %2：%3").arg(kProgram, path(*command), QString::fromUtf8(e.what())));
        Err(QStringLiteral("用 %1 %2 --help 查看用法。").arg(kProgram, path(*command)));
        return kBadUsage;
    } catch (const std::exception& e) {
        Err(QStringLiteral("%1 %2：%3").arg(kProgram, path(*command), QString::fromUtf8(e.what())));
        return kRefused;
    }
}

// With USER set to anna the result is "ravlin-admin:anna"; if the variable is unset or empty, it
// is the program name alone.
QString ToolOperator()
{
    const QString user = qEnvironmentVariable("USER");
    return QStringLiteral("ravlin-admin") + (user.isEmpty() ? QString() : u':' + user);
}

} // namespace cli
