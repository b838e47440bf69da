/*
 * Starts real console processes and checks that a second start on the same display gives way to
 * the first. Each test has a program folder with its own copy of the executable and points the
 * environment at it, so the guard socket lies at a path the test can predict. A test starts one
 * process, waits for that file, and only then starts another; without the wait the two would race
 * for the guard. The last tests call the display naming and the bringing forward directly, in this
 * process.
 */
#include "app/wdRunOnce.h"

#include <QDialog>
#include <QMainWindow>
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
    // Prepares database, executable and temporary folder before any process starts. The expected
    // guard name is made of the id, the user's number and the display key, here x11_91 for display
    // :91.
    void SetUp() override
    {
        folder.createDataDb();
        exe = folder.file(QStringLiteral("RavlinConsole"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(RAVLIN_CONSOLE_EXE), exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(folder.path()).mkpath(QStringLiteral("tmp"));
        socketFile = folder.file(QStringLiteral("tmp/%1-%2-x11_91").arg(QLatin1String(kRunOnceGuid)).arg(::getuid()));
    }
    // Kills whatever is still running and waits for its end, since the consoles sit at their login
    // and would not leave by themselves.
    void TearDown() override
    {
        for (auto& p : processes) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    QProcess& start(const QString& display = QStringLiteral(":91"))
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), folder.file(QStringLiteral("tmp")));
        // The variable is removed, not left as inherited, so that the guard falls back to TMPDIR
        // and not to the real session's folder.
        if (runtimeDir.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DISPLAY"), display); // names the guard; offscreen draws nowhere
        // An inherited Wayland display must not take part in naming the guard; DISPLAY alone
        // decides.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder.path());
        p->start(exe, {});
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        // The reference stays good when more processes are started, because the vector holds
        // pointers and only those move when it grows.
        return *processes.back();
    }
    // Looks every 100 milliseconds, up to 100 times, so it gives up after about ten seconds and
    // returns false.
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
    // Set for display :91 and TMPDIR. A test that uses another folder has to replace it before it
    // waits for the guard.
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
    // Two seconds without an exit mean the leftover socket file was not taken for a living
    // instance.
    EXPECT_FALSE(next.waitForFinished(2000)); // it runs: waits at its login
    expectSecondStartDefers();                // and is now the one that answers
    EXPECT_EQ(next.state(), QProcess::Running);
}

TEST_F(RunOnceTest, UsesTheUsersRuntimeFolderWhereThereIsOne)
{
    runtimeDir = folder.file(QStringLiteral("run"));
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // In the user's own runtime folder the name carries no user number, unlike the one in the
    // temporary folder.
    socketFile = runtimeDir + u'/' + QLatin1String(kRunOnceGuid) + QStringLiteral("-x11_91");
    QProcess& first = start();
    ASSERT_TRUE(waitForGuard());
    expectSecondStartDefers();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(RunOnceTest, AnotherDisplayOfTheSameUserRunsItsOwnConsole)
{
    QProcess& first = start(QStringLiteral(":91"));
    ASSERT_TRUE(waitForGuard());
    // The screen number is cut off, so this guard belongs to display 92 and does not collide with
    // that of 91.
    QProcess& other = start(QStringLiteral(":92.0"));
    EXPECT_FALSE(other.waitForFinished(2000)); // not deferred: it waits at its own login
    EXPECT_EQ(other.state(), QProcess::Running);
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A null display or wayland means that the variable is unset, which is not the same as empty.
struct DisplayCase {
    const char* display;
    const char* wayland;
    const char* key;
};

class RunOnceDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(RunOnceDisplayTest, NamesTheDisplayNotTheScreen)
{
    const QByteArray oldDisplay = qgetenv("DISPLAY"), oldWayland = qgetenv("WAYLAND_DISPLAY");
    GetParam().display ? qputenv("DISPLAY", GetParam().display) : qunsetenv("DISPLAY");
    GetParam().wayland ? qputenv("WAYLAND_DISPLAY", GetParam().wayland) : qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(RunOnceDisplayKey(), QString::fromLatin1(GetParam().key));
    // A null array tells that the variable was not set before, so it is removed again. Later tests
    // in this process see the old environment.
    oldDisplay.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", oldDisplay);
    oldWayland.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", oldWayland);
}

// The screen goes and the colon becomes an underscore: host:10.0 gives x11host_10. A slash is
// replaced too, so ../x gives x11.._x and the key cannot lead into another folder.
INSTANTIATE_TEST_SUITE_P(Cases, RunOnceDisplayTest,
                         ::testing::Values(DisplayCase{":0", nullptr, "x11_0"}, DisplayCase{":0.1", nullptr, "x11_0"},
                                           DisplayCase{"host:10.0", nullptr, "x11host_10"},
                                           DisplayCase{nullptr, "wayland-1", "wayland-wayland-1"},
                                           DisplayCase{nullptr, nullptr, "nodisplay"}, DisplayCase{"../x", nullptr, "x11.._x"}));

} // namespace

namespace {

// A second start with a dialog open over a minimised main window: both come back, the dialog
// on top, and the dialog is the one named.
TEST(BringForwardTest, TheMainWindowComesBackUnderTheDialogInFront)
{
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("主窗口"));
    main.show();
    main.setWindowState(Qt::WindowMinimized);
    QDialog dialog(&main);
    dialog.setWindowTitle(QStringLiteral("场次管理"));
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    // The returned title is the dialog's, although the main window has to be restored as well.
    EXPECT_EQ(BringConsoleForward(), QStringLiteral("场次管理"));
    EXPECT_FALSE(main.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(main.isVisible());
}

} // namespace

