#pragma once
#include "results/EvidencePack.h"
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
using EvidenceFn = void (*)(const QString& file, const evidence::Pack& pack);
inline constexpr const char* kEvidenceName = "RavlinEvidenceWrite";

// Loads the module beside the running program; the loader's message when it cannot.
bool Load(QString* error);
// Runs body with the widgets' application object (drawn off screen) alive.
int RunWithWidgets(int argc, char** argv, int (*body)(void*), void* context);
// Writes the sheet; throws std::runtime_error. The module must be loaded and running.
void Write(const QString& file, const resultchart::Sheet& sheet);
// Writes an evidence pack's PDF, the same as the replay window's; throws std::runtime_error.
void WriteEvidence(const QString& file, const evidence::Pack& pack);

} // namespace sheetmodule
