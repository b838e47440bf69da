/*
 * Runs the console's entry routine, RunConsole, from start to finish and checks its exit code, the
 * windows it opens, the folder lock it holds and the order in which it destroys things. RunConsole
 * does not return until the console has ended, so each test queues its clicks beforehand and they
 * run inside the login's event loop. A small factory stands in for the main window and shows
 * whether, and with which folder, the routine got that far.
 */
#include "app/Entry.h"
#include "app/LoginFixture.h"
#include "data/Database.h"
#include "data/FolderLock.h"
#include "support/ScriptedMessages.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Acts on the login window once the entry routine shows it.
void whenLoginShows(std::function<void(Tf_login&)> action)
{
    // A zero timer fires only once an event loop runs, here the login's modal one, so this must be
    // called before RunConsole. The action is copied into the lambda because it runs after this
    // function has returned.
    QTimer::singleShot(0, [action] {
        auto* login = qobject_cast<Tf_login*>(QApplication::activeModalWidget());
        ASSERT_NE(login, nullptr);
        action(*login);
    });
}

TEST_F(LoginFixture, CancelledLoginEndsWithoutAMainWindow)
{
    bool mainCreated = false;
    whenLoginShows([](Tf_login& f) { f.btn_exit->click(); });
    // Cancelling counts as a normal end, hence 0 and not a failure code.
    EXPECT_EQ(RunConsole(folder.path(), [&](const QString&) {
                  mainCreated = true;
                  return new QWidget;
              }),
              0);
    EXPECT_FALSE(mainCreated);
    EXPECT_EQ(DataModule1, nullptr); // destroyed at the end
}

TEST_F(LoginFixture, LoginOpensTheMainWindowAndEndDestroysInReverseOrder)
{
    QStringList destroyed;
    bool releasedWithOpenConnection = false;
    whenLoginShows([&](Tf_login& f) {
        QObject::connect(&f, &QObject::destroyed, [&] { destroyed << QStringLiteral("login"); });
        // The data module already exists while the login is shown, so its destruction can be
        // observed from here.
        QObject::connect(DataModule1, &QObject::destroyed, [&] { destroyed << QStringLiteral("data module"); });
        // Notes whether the connection is still open at the moment the server is released; the
        // check at the end requires that it is, so the release must come before the connection
        // closes.
        DataModule1->SetServerRelease([&] { releasedWithOpenConnection = DataModule1->FDConnection1.connected(); });
        f.cxTextEdit1->setText(QStringLiteral("admin"));
        f.cxTextEdit2->setText(QStringLiteral("Secret1"));
        f.btn_ok->click();
    });
    QString folderSeen;
    RunConsole(folder.path(), [&](const QString& programFolder) {
        folderSeen = programFolder;
        auto* w = new QWidget;
        QObject::connect(w, &QObject::destroyed, [&] { destroyed << QStringLiteral("main"); });
        // Queued, so it closes the window once the loop runs, which lets RunConsole return. The
        // window itself is destroyed by RunConsole, as "main" in the list shows.
        QTimer::singleShot(0, w, &QWidget::close);
        return w;
    });
    EXPECT_EQ(folderSeen, folder.path());
    EXPECT_EQ(destroyed, (QStringList{QStringLiteral("main"), QStringLiteral("data module"), QStringLiteral("login")}));
    EXPECT_TRUE(releasedWithOpenConnection);
}

TEST_F(LoginFixture, TheFolderIsHeldInUseForTheWholeRunAndARestoreIsWaitedFor)
{
    bool heldWhileRunning = false;
    whenLoginShows([&](Tf_login& f) {
        // A null result means the lock was refused, which is what a running console must cause.
        heldWhileRunning = folderlock::HoldForRestore(folder.path()) == nullptr;
        f.btn_exit->click();
    });
    RunConsole(folder.path(), [](const QString&) { return new QWidget; });
    EXPECT_TRUE(heldWhileRunning) << "a restore could replace the database under the console";
    EXPECT_NE(folderlock::HoldForRestore(folder.path()), nullptr) << "released at the end";

    // A restore that does not finish: the console says so and does not start.
    const auto restoring = folderlock::HoldForRestore(folder.path());
    ScriptedMessages messages;
    bool loginShown = false;
    QTimer::singleShot(0, [&] { loginShown = QApplication::activeModalWidget() != nullptr; });
    // The restore lock is held until the test ends, so waiting for it cannot succeed and
    // RunConsole has to give up with 1.
    EXPECT_EQ(RunConsole(folder.path(), [](const QString&) { return new QWidget; }), 1);
    EXPECT_FALSE(loginShown);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("正在恢复数据库"))) << messages.texts()[0].toStdString();
}

// A database error while the main window is built (outside the event loop) is shown as the
// general handler shows it, and the console ends with a failure, not silently.
TEST_F(LoginFixture, AFailureWhileTheMainWindowIsBuiltIsShown)
{
    // The login must succeed here, since the factory that throws is called only after it.
    whenLoginShows([&](Tf_login& f) {
        f.cxTextEdit1->setText(QStringLiteral("admin"));
        f.cxTextEdit2->setText(QStringLiteral("Secret1"));
        f.btn_ok->click();
    });
    ScriptedMessages messages;
    EXPECT_EQ(RunConsole(folder.path(), [](const QString&) -> QWidget* { throw DbError(QStringLiteral("database disk image is malformed")); }), 1);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("malformed"))) << messages.texts()[0].toStdString();
    // The failing path has to destroy the data module too.
    EXPECT_EQ(DataModule1, nullptr);
}

} // namespace
