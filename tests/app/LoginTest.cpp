/*
 * Drives the login window as a user would and checks which logins it accepts, how it looks and
 * moves, and how the ini files and the logo in the program folder change it. Files are written
 * before the window is opened, because it takes them in while opening. The tests then click, type
 * or send events and read the outcome from result() and from the message boxes caught by
 * ScriptedMessages. The branding test also builds the main window, to see that both follow the
 * same switch.
 */
#include "app/LoginFixture.h"
#include <QMouseEvent>
#include "app/w_main.h"
#include "support/RecordingRestSvr.h"
#include "ui/Ribbon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

struct CheckCase {
    const char* name;
    const char* password;
    const char* message; // nullptr: the login succeeds
    const char* focused; // the box that has the focus afterwards, for the refusals
};

class LoginCheckTest : public LoginFixture, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(LoginCheckTest, ChecksNameAndDigestedPassword)
{
    // Created before the window opens, so a message shown during opening would be counted as well.
    ScriptedMessages messages;
    Tf_login& f = openLogin();
    f.cxTextEdit1->setText(QString::fromUtf8(GetParam().name));
    f.cxTextEdit2->setText(QString::fromUtf8(GetParam().password));
    f.btn_ok->click();
    if (!GetParam().message) {
        EXPECT_TRUE(messages.asked.empty());
        EXPECT_EQ(f.result(), QDialog::Accepted);
        return;
    }
    // ASSERT and not EXPECT, as the lines below read the first element.
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QString::fromUtf8(GetParam().message));
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("提示"));
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Information);
    EXPECT_TRUE(f.isVisible());
    EXPECT_NE(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.cxTextEdit1->text(), QString::fromUtf8(GetParam().name)); // boxes unchanged
    EXPECT_EQ(f.cxTextEdit2->text(), QString::fromUtf8(GetParam().password));
    // Rows with a wrong name or password give no box, so the focus is left unchecked for them.
    // With no focused widget the name is empty and the comparison fails.
    if (GetParam().focused) {
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                  QString::fromUtf8(GetParam().focused));
    }
}

// The name is checked before the password: with both empty, the message asks for the user name and
// the focus goes to cxTextEdit1. Only a row with a name and no password gets the password message.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginCheckTest,
    ::testing::Values(CheckCase{"admin", "Secret1", nullptr, nullptr},
                      CheckCase{"o'neil", "pw", nullptr, nullptr},             // a quote is looked up literally
                      CheckCase{"admin' or '1'='1", "Secret1", "密码错误", nullptr}, // and never changes the statement
                      CheckCase{"admin", "secret1", "密码错误", nullptr},      // letter case of the password
                      CheckCase{"nobody", "Secret1", "密码错误", nullptr},     // same message as a wrong password
                      CheckCase{"ADMIN", "Secret1", "密码错误", nullptr},      // name used exactly as typed
                      CheckCase{" admin", "Secret1", "密码错误", nullptr},
                      CheckCase{"", "Secret1", "请输入用户名", "cxTextEdit1"},
                      CheckCase{"", "", "请输入用户名", "cxTextEdit1"},
                      CheckCase{"admin", "", "请输入密码", "cxTextEdit2"}));

TEST_F(LoginFixture, EnterMovesToThePasswordAndThenChecks)
{
    ScriptedMessages messages;
    Tf_login& f = openLogin();
    // Without an active window QApplication::focusWidget() would be null and the focus checks
    // below would fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(QApplication::focusWidget(), f.cxTextEdit1);
    QTest::keyClicks(f.cxTextEdit1, QStringLiteral("admin"));
    QTest::keyClick(f.cxTextEdit1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.cxTextEdit2);
    // The first Return only moves the focus; the login is checked on the second.
    EXPECT_NE(f.result(), QDialog::Accepted);
    QTest::keyClicks(f.cxTextEdit2, QStringLiteral("Secret1"));
    QTest::keyClick(f.cxTextEdit2, Qt::Key_Return);
    EXPECT_TRUE(messages.asked.empty());
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST_F(LoginFixture, PrivateMessageWithOneCancelsAndOthersDoNothing)
{
    Tf_login& f = openLogin();
    // Only the value 1 cancels. The neighbours 0 and 2 and a negative number must leave the window
    // open.
    for (int other : {0, 2, -1}) {
        TPrivateMessageEvent event(other);
        QApplication::sendEvent(&f, &event);
        EXPECT_TRUE(f.isVisible()) << other;
    }
    TPrivateMessageEvent cancel(1);
    QApplication::sendEvent(&f, &cancel);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Rejected);
}

TEST_F(LoginFixture, ControlsStandWhereTheyBelong)
{
    Tf_login& f = openLogin();
    EXPECT_EQ(f.size(), QSize(450, 320));
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("登陆"));
    struct Place {
        QWidget* w;
        QRect inWindow;
    };
    for (const Place& p : {Place{f.cxImage1, {0, 0, 450, 81}}, Place{f.cxImage2, {0, 239, 450, 81}},
                           Place{f.cxTextEdit1, {182, 151, 121, 21}}, Place{f.btn_ok, {125, 240, 75, 25}},
                           Place{f.btn_exit, {228, 240, 75, 25}}, Place{f.cxGroupBox1, {48, 127, 361, 98}}}) {
        // Positions are mapped to the window, so widgets inside the group box compare in the same
        // coordinates as the rest. The bottom band starts at 239 and is 81 high, which ends
        // exactly at the window's height of 320.
        EXPECT_EQ(QRect(p.w->mapTo(&f, QPoint(0, 0)), p.w->size()), p.inWindow) << p.w->objectName().toStdString();
    }
    // pos() is relative to the parent. Measured from the group box at (48, 127), x is 48 + 134 =
    // 182, the same left edge as the name box above it.
    EXPECT_EQ(f.cxTextEdit2->pos(), QPoint(134, 50));
    EXPECT_EQ(f.cxTextEdit2->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.cxLabel2->text(), QStringLiteral("密    码："));
    EXPECT_EQ(f.cxLabel1->toolTip(), QStringLiteral("管理员模式：输入Admin 进入\n测试模式：    输入 考生号 进入"));
    EXPECT_EQ(f.Label1->font().pixelSize(), 24);
    EXPECT_EQ(f.btn_ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(f.btn_exit->text(), QStringLiteral("取消"));
    EXPECT_FALSE(f.cxImage1->pixmap().isNull());
}

// The frameless window is dragged by its bands, its panel, its own background and the
// "控制台" label alike.
TEST_F(LoginFixture, TheWindowIsDraggedByItsBackgroundAndItsTitleToo)
{
    Tf_login& f = openLogin();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    struct Grip {
        const char* name;
        QWidget* widget;
        QPoint at; // in the widget
    };
    // (10, 150) lies left of the group box, which starts at x 48, and between the two bands, which
    // end at y 81 and start at y 239, so the press hits the window itself.
    for (const Grip& g : {Grip{"the background", &f, QPoint(10, 150)}, Grip{"the label", f.Label1, f.Label1->rect().center()},
                          Grip{"the top band", f.cxImage1, QPoint(20, 20)}}) {
        SCOPED_TRACE(g.name);
        // Read anew in each round, since the window stays where the last drag left it.
        const QPoint before = f.pos();
        QTest::mousePress(g.widget, Qt::LeftButton, {}, g.at);
        // Built by hand so that the event carries the pressed left button and both the local and
        // the global position. The global one is computed before the window moves.
        QMouseEvent move(QEvent::MouseMove, QPointF(g.at + QPoint(30, 20)), QPointF(g.widget->mapToGlobal(g.at + QPoint(30, 20))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g.widget, &move);
        QTest::mouseRelease(g.widget, Qt::LeftButton, {}, g.at + QPoint(30, 20));
        EXPECT_EQ(f.pos(), before + QPoint(30, 20));
    }
}

TEST_F(LoginFixture, DatabaseThatDidNotOpenIsRetriedAndReportedByTheGeneralHandler)
{
    // Written before the window opens, so the first attempt to open the database already fails.
    folder.write(QStringLiteral("db.ini"), "[数据库]\r\n数据库=missing.db\r\n");
    ScriptedMessages messages;
    Tf_login& f = openLogin();
    ASSERT_EQ(messages.asked.size(), 1u); // by the general handler, as the window opens
    EXPECT_TRUE(messages.asked[0].text.contains(QStringLiteral("missing.db"))) << messages.asked[0].text.toStdString();
    // Emptied so that the next count covers only the second attempt, made by the button.
    messages.asked.clear();
    f.cxTextEdit1->setText(QStringLiteral("admin"));
    f.cxTextEdit2->setText(QStringLiteral("Secret1"));
    // A mouse event goes through QApplication's event delivery, where an error thrown by the
    // button's slot can be caught and shown; click() would call the slot straight from the test.
    QTest::mouseClick(f.btn_ok, Qt::LeftButton);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
    EXPECT_TRUE(messages.asked[0].text.contains(QStringLiteral("unable to open"))) << messages.asked[0].text.toStdString();
    EXPECT_TRUE(f.isVisible());
    EXPECT_NE(f.result(), QDialog::Accepted);
}

// setUrlHandler calls its receiver by the slot's name, so this must be a QObject with a real slot,
// and the moc output has to be included at the end of the file.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

TEST_F(LoginFixture, WebSiteLinkOpensTheConfiguredAddress)
{
    folder.write(QStringLiteral("Config.ini"), "[配置]\r\n官网=https://example.org/ravlin\r\n");
    UrlSink sink;
    // Takes over the https scheme, so the click reaches the sink and no browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    Tf_login& f = openLogin();
    QTest::mouseClick(f.cxLabel7, Qt::LeftButton);
    // Removed before the ASSERT, which could leave the test early and keep a handler registered
    // for a sink that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(sink.opened.size(), 1);
    EXPECT_EQ(sink.opened[0], QUrl(QStringLiteral("https://example.org/ravlin")));
}

struct BrandingCase {
    const char* oemIni; // nullptr: no Oem.ini
    bool oem;
};

class BrandingTest : public LoginFixture, public ::testing::WithParamInterface<BrandingCase> {};

TEST_P(BrandingTest, OemSwitchSetsTitleAndHidesTheMakersLabels)
{
    if (GetParam().oemIni)
        folder.write(QStringLiteral("Oem.ini"), GetParam().oemIni);
    Tf_login& f = openLogin();
    EXPECT_EQ(f.cxLabel7->isVisible(), !GetParam().oem);
    EXPECT_EQ(f.cxLabel6->isVisible(), !GetParam().oem);
    // Shared with the factory lambda, which keeps its own copy, so the list lives as long as
    // either needs it.
    auto calls = std::make_shared<QStringList>();
    TF_main main(folder.path(), [calls](const QString&) { return std::make_unique<RecordingRestSvr>(calls); });
    // The main window is never shown, so isVisible() would be false in every case; isVisibleTo()
    // tells whether the group would show with its window.
    EXPECT_EQ(main.groupHelp->isVisibleTo(&main), !GetParam().oem);
    EXPECT_EQ(main.windowTitle(), GetParam().oem ? QStringLiteral("Keyvane-控制台") : QStringLiteral("RavlinKeyvane-控制台"));
}

// Only the value 1 switches the branding on; "true" does not count. Section and key are found in
// any letter case, and a missing file means the normal branding.
INSTANTIATE_TEST_SUITE_P(Cases, BrandingTest,
                         ::testing::Values(BrandingCase{"[OEM]\r\nIsOem=1\r\n", true}, BrandingCase{"[OEM]\r\nIsOem=0\r\n", false},
                                           BrandingCase{"[OEM]\r\nIsOem=true\r\n", false}, BrandingCase{"[oem]\r\nisoem=1\r\n", true},
                                           BrandingCase{nullptr, false}));

TEST_F(LoginFixture, LogoFileReplacesTheTopBandWhateverTheBranding)
{
    for (const char* oem : {"[OEM]\r\nIsOem=0\r\n", "[OEM]\r\nIsOem=1\r\n"}) {
        TestFolder other;
        // Each round has a folder of its own, which needs a database because the login opens one.
        other.createDataDb();
        other.write(QStringLiteral("Oem.ini"), oem);
        QDir(other.path()).mkpath(QStringLiteral("images"));
        // 300 by 60 differs from the built-in picture's 450 by 81, so the size alone tells which
        // one is shown, and also that the logo is not scaled.
        QImage logo(300, 60, QImage::Format_RGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(logo.save(other.file(QStringLiteral("images/logo_top.jpg")), "JPG"));
        Tf_login f(other.path());
        EXPECT_EQ(f.cxImage1->pixmap().size(), QSize(300, 60)) << oem;
        // The login created this data module for the round's folder. It is deleted here so that
        // the next login starts without one, and before the window itself goes at the end of the
        // block.
        delete DataModule1;
    }
    Tf_login& f = openLogin(); // no logo: the built-in picture
    EXPECT_EQ(f.cxImage1->pixmap().size(), QSize(450, 81));
}

} // namespace

#include "LoginTest.moc"
