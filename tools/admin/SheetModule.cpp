/*
 * Finds three C-named entry points in a shared library that sits beside the executable, keeps them
 * in file-wide pointers and forwards calls to them. Load must succeed first: RunWithWidgets calls
 * its pointer unchecked, while the two writers throw std::runtime_error when theirs is null.
 */
#include "SheetModule.h"

#include <QFileInfo>
#include <QLibrary>
#include <stdexcept>

namespace sheetmodule {

namespace {
RunFn g_run = nullptr;
WriteFn g_write = nullptr;
EvidenceFn g_evidence = nullptr;
} // namespace

bool Load(QString* error)
{
    // No application object yet (the module makes it): the program's folder from the kernel.
    const QString folder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    QLibrary module(folder + QStringLiteral("/ravlin-admin-sheet.so"));
    if (!module.load()) {
        *error = module.errorString();
        return false;
    }
    // resolve gives null for a name the module lacks. The casts check nothing themselves: the
    // signatures are held to these types by the static_asserts in SheetPlugin.cpp.
    g_run = reinterpret_cast<RunFn>(module.resolve(kRunName));
    g_write = reinterpret_cast<WriteFn>(module.resolve(kWriteName));
    g_evidence = reinterpret_cast<EvidenceFn>(module.resolve(kEvidenceName));
    if (!g_run || !g_write || !g_evidence) {
        *error = module.errorString();
        return false;
    }
    return true; // stays loaded: QLibrary unloads only when asked
}

int RunWithWidgets(int argc, char** argv, int (*body)(void*), void* context)
{
    return g_run(argc, argv, body, context);
}

void Write(const QString& file, const resultchart::Sheet& sheet)
{
    if (!g_write)
        throw std::runtime_error("ravlin-admin-sheet.so is not loaded");
    g_write(file, sheet);
}

void WriteEvidence(const QString& file, const evidence::Pack& pack)
{
    if (!g_evidence)
        throw std::runtime_error("ravlin-admin-sheet.so is not loaded");
    g_evidence(file, pack);
}

} // namespace sheetmodule
