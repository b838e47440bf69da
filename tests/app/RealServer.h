#pragma once
#include "data/DataModule.h"
#include "simclient/SimClient.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <thread>

// Puts the real RestSvr.so into the program folder on a free port; returns the port.
inline int useRealServer(TestFolder& folder)
{
    EXPECT_TRUE(QFile::copy(QStringLiteral(RESTSVR_SO), folder.file(QStringLiteral("RestSvr.so"))));
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    DataModule1->ConfigIni->WriteInteger(QStringLiteral("配置"), QStringLiteral("端口"), port);
    return port;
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
