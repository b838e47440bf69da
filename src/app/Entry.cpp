#include "app/Entry.h"

#include "app/w_login.h"
#include "app/w_main.h"
#include "app/wdRunOnce.h"
#include "data/DataModule.h"
#include "ui/ConsoleApplication.h"

#include <QApplication>
#include <QCoreApplication>

QWidget* CreateMainWindow(const QString& programFolder)
{
    return new TF_main(programFolder);
}

int RunConsole(const QString& programFolder, const MainWindowFactory& createMainWindow)
{
    QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    TDataModule1::ReportError = &ConsoleApplication::ShowException;

    if (IsAlreadyRunning())
        return 0;

    auto* login = new Tf_login(folder);
    QWidget* mainWindow = nullptr;
    if (login->exec() == QDialog::Accepted) {
        mainWindow = createMainWindow(folder);
        mainWindow->showMaximized();
        QApplication::exec();
    }
    delete mainWindow;
    delete DataModule1; // releases the exam server while its connection is still open
    delete login;
    return 0;
}
