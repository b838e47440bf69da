/*
 * Holds one name for the whole process; setting an empty one brings back "管理员".
 */
#include "util/ConsoleUser.h"

namespace consoleuser {
namespace {

QString& name()
{
    static QString n = QStringLiteral("管理员");
    return n;
}

} // namespace

void Set(const QString& n)
{
    name() = n.isEmpty() ? QStringLiteral("管理员") : n;
}

QString Name()
{
    return name();
}

} // namespace consoleuser
