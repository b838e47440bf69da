// ravlin-admin: the administrator's command line on a program folder (see --help).
#include "Cli.h"
#include "Commands.h"
#include "SheetModule.h"

#include <QCoreApplication>

namespace {

// Only the PDF result sheet (its chart) and the evidence pack draw: "results export … FILE.pdf",
// "results evidence". Everything else,
// a file named *.pdf given to another command included, runs without graphics.
bool drawsSheet(int argc, char** argv)
{
    bool results = false, exporting = false, pdf = false, evidence = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        results = results || a == "results";
        exporting = exporting || (results && a == "export");
        evidence = evidence || (results && a == "evidence");
        pdf = pdf || a.toLower().endsWith(".pdf");
    }
    return (results && exporting && pdf) || evidence;
}

int runCommand(void*)
{
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return cli::Run(cli::AllCommands(), arguments);
}

} // namespace

int main(int argc, char** argv)
{
    if (drawsSheet(argc, argv)) {
        QString error;
        if (!sheetmodule::Load(&error)) {
            cli::Err(QStringLiteral("ravlin-admin：无法加载成绩单模块：%1").arg(error));
            return cli::kRefused;
        }
        return sheetmodule::RunWithWidgets(argc, argv, &runCommand, nullptr);
    }
    QCoreApplication app(argc, argv);
    return runCommand(nullptr);
}
