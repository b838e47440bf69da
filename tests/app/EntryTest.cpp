#include "app/Entry.h"
#include "app/LoginFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Acts on the login window once the entry routine shows it.
void whenLoginShows(std::function<void(Tf_login&)> action)
{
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
        QObject::connect(DataModule1, &QObject::destroyed, [&] { destroyed << QStringLiteral("data module"); });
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
        QTimer::singleShot(0, w, &QWidget::close);
        return w;
    });
    EXPECT_EQ(folderSeen, folder.path());
    EXPECT_EQ(destroyed, (QStringList{QStringLiteral("main"), QStringLiteral("data module"), QStringLiteral("login")}));
    EXPECT_TRUE(releasedWithOpenConnection);
}

} // namespace
