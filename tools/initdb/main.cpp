// Creates a program folder's databases: ravlin-initdb FOLDER [--demo] [--admin-password-stdin]
#include "initdb/ProgramFolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads one line with the terminal's echo switched off. The prompt goes to stderr, which keeps
// stdout for the result message.
QString readHidden(const char* prompt)
{
    std::fprintf(stderr, "%s", prompt);
    termios old{};
    // Without a terminal, or when its settings cannot be read, the line is read plainly and no
    // settings are touched.
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        // Only the copy is changed; the untouched original is what restores the echo after the
        // read.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The user's Enter was not echoed, so the cursor is still on the prompt's line.
        std::fprintf(stderr, "\n");
    }
    return initdb::PasswordFromLine(line);
}

} // namespace

// Collects the options and the password, then leaves the work to initializeProgramFolder. Exit
// codes: 0 for success, 1 for a failure, 2 for wrong usage or no usable password entry, 3 when a
// database already exists.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates data.db, fontlib.db and the settings files of a program folder."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The program folder."));
    QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Add demo examinees, a slot, an article and a roster."));
    QCommandLineOption fromStdin(QStringLiteral("admin-password-stdin"),
                                 QStringLiteral("Read the administrator password from the first line of standard input."));
    QCommandLineOption friso(QStringLiteral("friso-dir"), QStringLiteral("Folder of the friso word lists."), QStringLiteral("dir"));
    QCommandLineOption fortunes(QStringLiteral("fortunes-dir"), QStringLiteral("Folder of the verse collections."), QStringLiteral("dir"));
    parser.addOptions({demo, fromStdin, friso, fortunes});
    parser.process(app);
    // showHelp ends the process, so exactly one folder argument is left when front() is called
    // below.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    initdb::Options options;
    options.folder = parser.positionalArguments().front();
    options.demo = parser.isSet(demo);
    // Without these options the default folders set in wordlib::Sources stay in force.
    if (parser.isSet(friso))
        options.sources.frisoDir = parser.value(friso);
    if (parser.isSet(fortunes))
        options.sources.fortunesDir = parser.value(fortunes);

    // The option comes first, so it works even at a terminal. An empty line or the end of input
    // gives an empty password, which initializeProgramFolder rejects, and the program exits with
    // 1.
    if (parser.isSet(fromStdin)) {
        std::string line;
        std::getline(std::cin, line);
        options.adminPassword = initdb::PasswordFromLine(line);
    } else if (::isatty(STDIN_FILENO)) {
        options.adminPassword = readHidden("Password for the administrator 'admin': ");
        // Typed blind, the password is asked for twice; a mismatch ends the program before
        // anything is written.
        if (readHidden("Type it again: ") != options.adminPassword) {
            std::fprintf(stderr, "The two passwords differ.\n");
            return 2;
        }
    } else {
        std::fprintf(stderr, "No terminal to ask for the administrator password: use --admin-password-stdin.\n");
        return 2;
    }

    try {
        const initdb::Result result = initdb::initializeProgramFolder(options);
        std::printf("Created %s and %s\n", qPrintable(result.dataPath), qPrintable(result.fontlibPath));
    } catch (const initdb::Refused& e) {
        // Refused derives from std::runtime_error, so its handler must stand before the general
        // one, or a refusal would exit with 1.
        std::fprintf(stderr, "Refused: %s\n", e.what());
        return 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
