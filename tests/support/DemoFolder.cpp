#include "support/DemoFolder.h"

#include "initdb/ProgramFolder.h"

#include <QDir>

void CopyDemoFolder(const TestFolder& into, bool wordLibrary)
{
    static TestFolder demo = [] {
        TestFolder f;
        initdb::Options options;
        options.folder = f.path();
        options.adminPassword = QStringLiteral("admin-pw");
        options.demo = true;
        initdb::initializeProgramFolder(options);
        return f;
    }();
    for (const char* name : {"data.db", "db.ini", "Config.ini"})
        into.write(QLatin1String(name), demo.read(QLatin1String(name)));
    if (wordLibrary)
        into.write(QStringLiteral("fontlib.db"), demo.read(QStringLiteral("fontlib.db")));
    QDir(into.path()).mkpath(QStringLiteral("UpdateFile/UpdateClient"));
}
