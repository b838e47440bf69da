#include "app/Entry.h"

#include "app/w_login.h"
#include "app/w_main.h"
#include "app/wdRunOnce.h"
#include "data/DataModule.h"
#include "ui/ConsoleApplication.h"

#include "data/FolderLock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

namespace {
// A restore takes a second or two; the console waits that long for it before it gives up.
constexpr int kRestoreWaitAttempts = 50;
} // namespace

QWidget* CreateMainWindow(const QString& programFolder)
{
    return new TF_main(programFolder);
}

int RunConsole(const QString& programFolder, const MainWindowFactory& createMainWindow)
{
    QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';

    if (IsAlreadyRunning())
        return 0;

    // Held for the whole run: ravlin-admin restores the database only while nobody holds it.
    std::unique_ptr<folderlock::Lock> inUse;
    QString cannotOpen;
    for (int attempt = 0; attempt < kRestoreWaitAttempts && !(inUse = folderlock::HoldInUse(folder, &cannotOpen)) && cannotOpen.isEmpty();
         ++attempt)
        QThread::msleep(100);
    if (!inUse) {
        ConsoleApplication::ShowException(
            cannotOpen.isEmpty()
                ? QStringLiteral("程序文件夹“%1”正在恢复数据库，请稍后再启动控制台。").arg(folder)
                : QStringLiteral("无法打开程序文件夹“%1”中的 %2：%3（文件夹只读，或该文件属于另一个用户）。").arg(folder, folderlock::kInUseFile, cannotOpen));
        return 1;
    }
    // Other consoles on the folder see this one (and say so instead of giving port advice).
    const std::unique_ptr<folderlock::Lock> console = folderlock::HoldConsole(folder);

    auto* login = new Tf_login(folder);
    QWidget* mainWindow = nullptr;
    int code = 0;
    if (login->exec() == QDialog::Accepted) {
        // Built outside the event loop, so outside the general handler: a failure while the
        // main window reads its data is shown the same way, not a silent end of the process.
        try {
            mainWindow = createMainWindow(folder);
        } catch (const std::exception& e) {
            ConsoleApplication::ShowException(QString::fromUtf8(e.what()));
            code = 1;
        }
        if (mainWindow) {
            mainWindow->showMaximized();
            QApplication::exec();
        }
    }
    delete mainWindow;
    delete DataModule1; // releases the exam server while its connection is still open
    delete login;
    return code;
}
