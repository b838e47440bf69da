// A process that loads the real RestSvr.so from a program folder and serves a slot, as the
// console does, without its windows:
//   ravlin-test-componenthost FOLDER SLOT [PORT]
// It prints "ready PORT" once it serves (PORT 0 or none: one the system chose), then answers
// lines on its standard input: "query SQL" with the component's OpenDataset answer, "sessions"
// with its session list, "act JSON" with the answer to an invigilator's action, one line each; it stops when its input closes. Browser tests drive
// the typing page against it and read what the component stored through it.
#include "app/RestSvrDLL.h"
#include "data/DataModule.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <dlfcn.h>
#include <iostream>
#include <string>
#include <vector>
#include <cstdlib>
#include <exception>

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
        using OpenDataset = int (*)(const char16_t*, char16_t*, int);
        void* component = ::dlopen(QFile::encodeName(folder + QStringLiteral("RestSvr.so")).constData(), RTLD_NOW | RTLD_NOLOAD);
        const auto query = component ? reinterpret_cast<OpenDataset>(::dlsym(component, "OpenDataset")) : nullptr;
        std::string line;
        while (std::getline(std::cin, line)) {
            QByteArray answer;
            if (line == "sessions") {
                answer = server->Sessions();
            } else if (line.rfind("act ", 0) == 0) {
                answer = server->DeskAction(QByteArray::fromStdString(line.substr(4)));
            } else if (line.rfind("query ", 0) == 0 && query) {
                const QString sql = QString::fromStdString(line.substr(6));
                std::vector<char16_t> buffer(1 << 22);
                const int length = query(reinterpret_cast<const char16_t*>(sql.utf16()), buffer.data(), static_cast<int>(buffer.size()));
                answer = QString::fromUtf16(buffer.data(), length < static_cast<int>(buffer.size()) ? length : 0).toUtf8();
            }
            std::printf("%s\n", answer.replace('\n', ' ').constData());
            std::fflush(stdout);
        }
        server->FreeServer();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
