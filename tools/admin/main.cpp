// ravlin-admin: the administrator's command line on a program folder (see --help).
#include "Commands.h"

#include <QApplication>
#include <QCoreApplication>
#include <memory>

namespace {

// Only the PDF result sheet draws (its chart); everything else runs without a display.
bool drawsSheet(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).toLower().endsWith(".pdf"))
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (drawsSheet(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return cli::Run(cli::AllCommands(), arguments);
}
