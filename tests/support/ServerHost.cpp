// A process that hosts the exam server on a program folder's database, as the console does:
//   ravlin-test-serverhost FOLDER PORT [--exit-after-commit | --exit-after-journal N | --per-address N]
// With --exit-after-commit it dies (as if killed) right after the first result is committed
// (--exit-after-journal N: after the Nth journal batch),
// before the client is answered. It prints "ready PORT" once it serves (PORT 0: one the system
// chose).
#include "ExamServer.h"
#include "ExamService.h"
#include "data/DataModule.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    Database db;
    db.open(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/data.db"), TDataModule1::DatabaseFile(QString::fromLocal8Bit(argv[1]) + u'/').key);
    examserver::ExamService service;
    service.SetConnection(db.handle());
    service.SetTestSession(1);
    if (argc > 3 && std::strcmp(argv[3], "--exit-after-commit") == 0)
        service.SetAfterCommit([] { ::_exit(137); });
    // --exit-after-journal N: dies right after the Nth journal batch is committed, unanswered.
    if (argc > 4 && std::strcmp(argv[3], "--exit-after-journal") == 0) {
        static std::atomic<int> left{std::atoi(argv[4])};
        service.SetAfterJournalCommit([] {
            if (--left == 0)
                ::_exit(137);
        });
    }
    examserver::ExamServer server(service, QStringLiteral("AdminSa"), QStringLiteral("x"));
    // --per-address N: connections one address may hold (a benchmark's clients share one).
    if (argc > 4 && std::strcmp(argv[3], "--per-address") == 0)
        server.SetMaxConnectionsPerAddress(static_cast<size_t>(std::atoi(argv[4])));
    if (!server.Start(std::atoi(argv[2])))
        return 1;
    std::printf("ready %d\n", server.Port());
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(60));
}
