#pragma once
#include <QString>
#include <functional>

class QWidget;

using MainWindowFactory = std::function<QWidget*(const QString& programFolder)>;

// The entry routine after InitRunOnce: second-instance check, login, main window and message
// loop; then the owned objects are destroyed in the reverse order of their creation. Returns
// the exit code.
int RunConsole(const QString& programFolder, const MainWindowFactory& createMainWindow);

QWidget* CreateMainWindow(const QString& programFolder);
