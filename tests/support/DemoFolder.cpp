/*
 * Fills a test's folder from the demo folder made at build time, reading each file whole and
 * writing it through TestFolder; a file that cannot be read throws at once.
 */
#include "support/DemoFolder.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

void CopyDemoFolder(const TestFolder& into, bool wordLibrary)
{
    // Made once per build by ravlin-initdb --demo (tests/CMakeLists.txt).
    const QString demo = QStringLiteral(RAVLIN_DEMO_FOLDER);
    const auto copy = [&](const QString& name) {
        // The name is joined straight onto the folder, so RAVLIN_DEMO_FOLDER has to end with a
        // slash.
        QFile from(demo + name);
        if (!from.open(QIODevice::ReadOnly))
            throw std::runtime_error("the build's demo folder lacks " + name.toStdString());
        into.write(name, from.readAll());
    };
    for (const char* name : {"data.db", "db.ini", "Config.ini"})
        copy(QLatin1String(name));
    if (wordLibrary)
        copy(QStringLiteral("fontlib.db"));
    // The copy above handles single files only, so this folder is made here, empty.
    QDir(into.path()).mkpath(QStringLiteral("UpdateFile/UpdateClient"));
}

void CopyDemoWordLibrary(const TestFolder& into)
{
    QFile from(QStringLiteral(RAVLIN_DEMO_FOLDER) + QStringLiteral("fontlib.db"));
    if (!from.open(QIODevice::ReadOnly))
        throw std::runtime_error("the build's demo folder lacks fontlib.db");
    into.write(QStringLiteral("fontlib.db"), from.readAll());
}
