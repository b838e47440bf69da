#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

// The command line of ravlin-admin: sub-commands in groups, their options and arguments, the
// exit codes (0 done, 1 refused with a message on standard error, 2 bad usage).
namespace cli {

inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;
inline constexpr int kBadUsage = 2;

// A request the program folder's rules refuse; the text says why.
class Refused : public std::runtime_error {
public:
    explicit Refused(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Arguments that do not fit the command.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct Option {
    QString name;      // without "--"
    QString valueName; // empty: a switch
    QString help;
    bool repeatable = false;
};

struct Invocation;
using Handler = std::function<void(Invocation&)>;

struct Command {
    QString group; // "examinees"; empty for a command of its own ("backup")
    QString name;
    QString arguments; // as shown in the usage line, e.g. "FILE"
    int minArguments = 0;
    int maxArguments = 0;
    QString summary;
    QString help; // more than the summary, shown by --help
    std::vector<Option> options;
    Handler run;
    bool json = false; // it has a JSON form of its output (--json is refused otherwise)
};

// What a command gets: its options and arguments, the global ones, where to write.
struct Invocation {
    const Command* command = nullptr;
    QString folder; // absolute, ending with '/'
    bool json = false;
    QMap<QString, QStringList> values; // option name -> values given (a switch: one empty value)
    QStringList arguments;

    bool has(const QString& option) const { return values.contains(option); }
    QString value(const QString& option) const { return values.value(option).value(0); }
    QStringList all(const QString& option) const { return values.value(option); }
    // The option's value as an integer; UsageError when it is not one.
    qint64 integer(const QString& option) const;
};

// Parses and runs; returns the exit code. Output goes to standard output and error.
int Run(const std::vector<Command>& commands, const QStringList& arguments);

// Who acts when the tool writes to 操作记录: "ravlin-admin:USER" (the login's user, when known).
QString ToolOperator();

// Writes text as UTF-8, a line at a time.
void Out(const QString& line);
void Err(const QString& line);

} // namespace cli
