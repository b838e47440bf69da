#pragma once
#include "results/ResultChart.h"

#include <QString>
#include <vector>

// The PDF result sheet comes from a module of its own, ravlin-admin-sheet.so beside the program:
// it draws the chart with Qt's widgets, whose graphics libraries would otherwise be loaded at
// the start of every command (about half of a short command's time).
namespace sheetmodule {

// The module's two entries (C names, so that they are found by name).
using RunFn = int (*)(int argc, char** argv, int (*body)(void*), void* context);
using WriteFn = void (*)(const QString& file, const resultchart::Sheet& sheet);
inline constexpr const char* kRunName = "RavlinSheetRun";
inline constexpr const char* kWriteName = "RavlinSheetWrite";

// Loads the module beside the running program; the loader's message when it cannot.
bool Load(QString* error);
// Runs body with the widgets' application object (drawn off screen) alive.
int RunWithWidgets(int argc, char** argv, int (*body)(void*), void* context);
// Writes the sheet; throws std::runtime_error. The module must be loaded and running.
void Write(const QString& file, const resultchart::Sheet& sheet);

} // namespace sheetmodule
