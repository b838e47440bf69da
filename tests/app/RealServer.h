#pragma once
#include "data/DataModule.h"
#include "simclient/SimClient.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>

// Puts the real RestSvr.so into the program folder, set to listen on a port the system chooses
// (read it from the window's ExamControl once the window made the server).
inline void useRealServer(TestFolder& folder)
{
    EXPECT_TRUE(QFile::copy(QStringLiteral(RESTSVR_SO), folder.file(QStringLiteral("RestSvr.so"))));
    DataModule1->ConfigIni->WriteInteger(QStringLiteral("配置"), QStringLiteral("端口"), 0);
}

// Simulated typing clients against the console's server; the console stays responsive meanwhile.
inline simclient::LoadReport runClients(int port, const std::vector<simclient::ExamineeOptions>& examinees)
{
    simclient::LoadReport report;
    bool finished = false;
    std::thread clients([&] {
        report = simclient::RunLoad("127.0.0.1", port, examinees, nullptr);
        finished = true;
    });
    while (!finished)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    clients.join();
    return report;
}
