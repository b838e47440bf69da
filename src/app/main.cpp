/*
 * Creates the application, then runs the console between InitRunOnce and DoneRunOnce and returns
 * its code.
 */
#include "app/Entry.h"
#include "app/wdRunOnce.h"
#include "ui/ConsoleApplication.h"

int main(int argc, char* argv[])
{
    ConsoleApplication app(argc, argv);
    InitRunOnce();
    const int code = RunConsole(QString(), &CreateMainWindow);
    DoneRunOnce();
    return code;
}
