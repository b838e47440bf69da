#pragma once
#include <QString>

// Who works at this console (the name logged in with; "管理员" before a login, and for a tool
// that says nothing else): 操作记录 says who did what.
namespace consoleuser {

void Set(const QString& name);
QString Name();

} // namespace consoleuser
