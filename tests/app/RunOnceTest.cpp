#include "app/wdRunOnce.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Real console processes in a program folder of their own; TMPDIR keeps their guard apart from
// any console the developer runs.
class RunOnceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.createDataDb();
        exe = folder.file(QStringLiteral("RavlinConsole"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(RAVLIN_CONSOLE_EXE), exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(folder.path()).mkpath(QStringLiteral("tmp"));
        socketFile = folder.file(QStringLiteral("tmp/%1-%2").arg(QLatin1String(kRunOnceGuid)).arg(::getuid()));
    }
    void TearDown() override
    {
        for (auto& p : processes) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    QProcess& start()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), folder.file(QStringLiteral("tmp")));
        if (runtimeDir.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder.path());
        p->start(exe, {});
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        return *processes.back();
    }
    bool waitForGuard() const
    {
        for (int i = 0; i < 100 && !QFile::exists(socketFile); ++i)
            QTest::qWait(100);
        return QFile::exists(socketFile);
    }
    // A second start: exits 0 after the first instance named the window it brought forward.
    void expectSecondStartDefers()
    {
        QProcess& second = start();
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(second.readAllStandardOutput()).contains(QStringLiteral("\"登陆\"")));
    }

    TestFolder folder;
    QString runtimeDir; // empty: no per-user runtime folder
    QString exe;
    QString socketFile;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(RunOnceTest, SecondStartBringsTheFirstForwardAndExitsZero)
{
    QProcess& first = start();
    ASSERT_TRUE(waitForGuard());
    expectSecondStartDefers();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(RunOnceTest, GuardOfAKilledInstanceDoesNotBlockTheNextStart)
{
    QProcess& first = start();
    ASSERT_TRUE(waitForGuard());
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(socketFile)); // left behind

    QProcess& next = start();
    EXPECT_FALSE(next.waitForFinished(2000)); // it runs: waits at its login
    expectSecondStartDefers();                // and is now the one that answers
    EXPECT_EQ(next.state(), QProcess::Running);
}

TEST_F(RunOnceTest, UsesTheUsersRuntimeFolderWhereThereIsOne)
{
    runtimeDir = folder.file(QStringLiteral("run"));
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    socketFile = runtimeDir + u'/' + QLatin1String(kRunOnceGuid);
    QProcess& first = start();
    ASSERT_TRUE(waitForGuard());
    expectSecondStartDefers();
    EXPECT_EQ(first.state(), QProcess::Running);
}

} // namespace
