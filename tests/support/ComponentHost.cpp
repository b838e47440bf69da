// A process that loads the real RestSvr.so from a program folder and serves a slot, as the
// console does, without its windows:
//   ravlin-test-componenthost FOLDER SLOT [PORT]
// It prints "ready PORT" once it serves (PORT 0 or none: one the system chose), and stops when
// its standard input closes. Browser tests drive the typing page against it.
#include "app/RestSvrDLL.h"
#include "data/DataModule.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]) + u'/';
    try {
        Database db;
        const TDataModule1::DbFile file = TDataModule1::DatabaseFile(folder);
        db.open(file.path, file.key);
        std::unique_ptr<IRestSvr> server = LoadRestSvrDLL(folder);
        if (!server->CreateServer(argc > 3 ? std::atoi(argv[3]) : 0, QStringLiteral("AdminSa"), TDataModule1::ServiceCredential(folder)))
            return 1;
        server->SetFdConnection(db.handle());
        server->SetTestSession(std::atoi(argv[2]));
        std::printf("ready %d\n", server->ServerPort());
        std::fflush(stdout);
        char b;
        while (::read(0, &b, 1) > 0) {
        }
        server->FreeServer();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
