/*
 * Works the settings and password dialogs as a user would and checks what they leave behind. The
 * settings tests open the dialog from its ribbon command, type a port and confirm; the port is
 * checked first, then written to Config.ini, and the server is restarted last, so a failure at one
 * step must leave the later ones undone. The recording component's call list shows whether a
 * restart took place. The password tests store a new password and then log in with it, which
 * proves that both windows treat it alike.
 */
#include "app/LoginFixture.h"
#include "app/MainWindowFixture.h"
#include "app/w_login.h"
#include "app/w_modiypass.h"
#include "app/w_option.h"
#include "util/Common.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

namespace {

// Opens the dialog of a ribbon command, lets the test work in it, and waits until it is gone.
template <typename Dialog>
void inDialog(QAction* command, const std::function<void(Dialog&)>& work)
{
    bool done = false;
    // Queued before the command is triggered, because trigger() does not return while the modal
    // dialog is open; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        work(*dialog);
        // A dialog that refused its input is still open here, and without the reject trigger()
        // would not come back.
        if (dialog->isVisible())
            dialog->reject();
        done = true;
    });
    command->trigger();
    while (!done)
        QApplication::processEvents();
}

void typePort(Tf_option& d, const QString& text)
{
    // Sets the text of the inner line edit and not the box's value, so that input which is no
    // number, such as "abc", or is out of range reaches the dialog's own check.
    d.SpinEdit1->findChild<QLineEdit*>()->setText(text);
    QTest::mouseClick(d.Button1, Qt::LeftButton); // through the event loop, as a click is
}

TEST_F(MainWindowFixture, OptionsDialogShowsThePortAndRestartsTheServerOnANewOne)
{
    // The file has none of the three settings, so the numbers the dialog shows first are its
    // defaults.
    folder.write(QStringLiteral("Config.ini"), "[配置]\r\n默认密码=1\r\n");
    TF_main& w = open();
    calls->clear();
    inDialog<Tf_option>(w.btn_option, [&](Tf_option& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("系统设置"));
        EXPECT_EQ(d.size(), QSize(272, 190));
        EXPECT_EQ(d.minimumSize(), d.maximumSize());
        EXPECT_EQ(d.SpinEdit1->geometry(), QRect(80, 24, 121, 22));
        EXPECT_EQ(d.SpinEdit2->geometry(), QRect(80, 56, 121, 22));
        EXPECT_EQ(d.SpinEdit3->geometry(), QRect(80, 88, 121, 22));
        EXPECT_EQ(d.Button1->geometry(), QRect(80, 132, 75, 25));
        EXPECT_EQ(d.Button2->geometry(), QRect(161, 132, 75, 25));
        EXPECT_EQ(d.Label1->text(), QStringLiteral("端口"));
        EXPECT_EQ(d.Label2->text(), QStringLiteral("每地址连接数"));
        EXPECT_EQ(d.Label3->text(), QStringLiteral("换机不计时"));
        EXPECT_EQ(d.SpinEdit1->text(), QStringLiteral("32201")); // no 端口 in Config.ini yet
        EXPECT_EQ(d.SpinEdit2->value(), 400) << "enough for 60 browsers behind one address";
        EXPECT_EQ(d.SpinEdit3->value(), 5) << "five minutes unless set";
        // These two come before typePort(), which also clicks the confirming button and so closes
        // the dialog.
        d.SpinEdit2->setValue(120);
        d.SpinEdit3->setValue(9);
        typePort(d, QStringLiteral("40100"));
    });
    // The fallback 0 differs from the values expected here, so a key that was not written fails
    // the check.
    EXPECT_EQ(DataModule1->ConfigIni->ReadInteger(QStringLiteral("配置"), QStringLiteral("端口"), 0), 40100);
    EXPECT_EQ(DataModule1->ConfigIni->ReadInteger(QStringLiteral("配置"), QStringLiteral("每地址连接数"), 0), 120);
    EXPECT_EQ(DataModule1->ConfigIni->ReadInteger(QStringLiteral("配置"), QStringLiteral("换机不计时分钟"), 0), 9);
    // A restart makes the same two calls as the window's start: the server is created on the new
    // port, then gets its connection.
    ASSERT_EQ(calls->size(), 2);
    EXPECT_TRUE(calls->at(0).startsWith(QStringLiteral("CreateServer 40100 AdminSa")));
    EXPECT_EQ(calls->at(1), QStringLiteral("SetFdConnection"));
    EXPECT_EQ(w.StatusPanels[0]->text(), QStringLiteral("考试服务器：端口 40100"));
}

// The text put into the port box and whether the dialog must turn it down.
struct PortCase {
    const char* typed;
    bool refused;
};

class PortBoxTest : public MainWindowFixture, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortBoxTest, RefusesWhatIsNoPortAndWritesNothing)
{
    TF_main& w = open();
    calls->clear();
    inDialog<Tf_option>(w.btn_option, [&](Tf_option& d) {
        typePort(d, QString::fromUtf8(GetParam().typed));
        // Read straight after the click: a refusal keeps the dialog open, an accepted port has
        // closed it.
        EXPECT_EQ(d.isVisible(), GetParam().refused);
    });
    if (GetParam().refused) {
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("端口必须在 1 到 65535 之间")});
        // Nothing was written, so the demo folder's own port is still there.
        EXPECT_EQ(DataModule1->ConfigIni->ReadString(QStringLiteral("配置"), QStringLiteral("端口"), QString()), QStringLiteral("32201"));
        EXPECT_TRUE(calls->isEmpty());
    } else {
        EXPECT_TRUE(messages.asked.empty());
        EXPECT_EQ(calls->size(), 2);
    }
}

// 65535 is the highest port accepted, while 0 and below are refused. Spaces around a number do not
// matter: " 1 " is port 1.
INSTANTIATE_TEST_SUITE_P(Cases, PortBoxTest,
                         ::testing::Values(PortCase{"abc", true}, // letters count as 0
                                           PortCase{"70000", true}, PortCase{"0", true}, PortCase{"-5", true},
                                           PortCase{"65535", false}, PortCase{" 1 ", false}));

TEST_F(MainWindowFixture, APortThatCannotBeUsedIsReportedAtOnce)
{
    TF_main& w = open();
    // Set on the component itself, because the fixture's serverListens is read only when a
    // component is created and this one already exists.
    recorder->listening = false; // the next CreateServer finds its port taken
    inDialog<Tf_option>(w.btn_option, [&](Tf_option& d) { typePort(d, QStringLiteral("40200")); });
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
    EXPECT_TRUE(messages.asked[0].text.contains(QStringLiteral("40200")));
    // The panel names the new port although nothing listens on it, so the user sees which setting
    // to change.
    EXPECT_EQ(w.StatusPanels[0]->text(), QStringLiteral("考试服务器未运行（端口 40200）"));
}

TEST_F(MainWindowFixture, AnUnwritableConfigIsNamedAndTheDialogStays)
{
    TF_main& w = open();
    calls->clear();
    QFile::remove(folder.file(QStringLiteral("Config.ini")));
    // A directory of that name makes the write fail whatever rights the test runs with, which a
    // read-only file would not do.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Config.ini"))); // no file can be written there
    inDialog<Tf_option>(w.btn_option, [&](Tf_option& d) {
        typePort(d, QStringLiteral("40300"));
        EXPECT_TRUE(d.isVisible());
    });
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
    EXPECT_TRUE(messages.asked[0].text.contains(folder.file(QStringLiteral("Config.ini")))) << messages.asked[0].text.toStdString();
    // The settings are written before the server is touched, so a failed write leaves it running
    // on its old port.
    EXPECT_TRUE(calls->isEmpty()); // no restart
}

// The password dialog on the login's data module; afterwards the login window checks.
class PasswordTest : public LoginFixture {
protected:
    // Tells whether the login window accepts this password for admin. The local message script
    // catches what a refusal says, and the result is read before the window is let go, so one test
    // can call this repeatedly.
    bool logsIn(const QString& password)
    {
        ScriptedMessages quiet;
        Tf_login& f = openLogin();
        f.cxTextEdit1->setText(QStringLiteral("admin"));
        f.cxTextEdit2->setText(password);
        f.btn_ok->click();
        const bool in = f.result() == QDialog::Accepted;
        login.reset();
        return in;
    }
};

TEST_F(PasswordTest, AskedFirstRefusedEmptyAndStoredAsTheLoginChecksIt)
{
    // Shows that the old password works at first; its refusal at the end is then due to the
    // change.
    ASSERT_TRUE(logsIn(QStringLiteral("Secret1")));
    Tf_modiypass d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("管理员密码修改"));
    EXPECT_EQ(d.size(), QSize(248, 126));
    EXPECT_EQ(d.Edit2->geometry(), QRect(80, 27, 121, 21));
    EXPECT_EQ(d.Edit2->echoMode(), QLineEdit::Normal);
    d.show();
    {
        // A separate script in each block starts with an empty record, so texts() holds just the
        // messages of that click.
        ScriptedMessages messages{ui::MsgResult::No};
        d.Edit2->setText(QStringLiteral("new"));
        d.Button1->click();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("是否确定要修改密码？")});
        EXPECT_EQ(messages.asked[0].buttons, ui::MsgButtons::YesNo);
        EXPECT_TRUE(d.isVisible());
    }
    {
        ScriptedMessages messages{ui::MsgResult::Yes};
        d.Edit2->clear();
        d.Button1->click();
        // The order matters: the question comes first, and the empty password is refused only
        // after the Yes.
        EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("是否确定要修改密码？"), QStringLiteral("密码不能为空!")}));
        EXPECT_TRUE(d.isVisible());
    }
    {
        ScriptedMessages messages{ui::MsgResult::Yes};
        d.Edit2->setText(QStringLiteral(" ")); // one space is a password
        d.Button1->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    // The stored value is the digest of exactly one space, so the dialog does not trim what was
    // typed.
    EXPECT_EQ(DataModule1->FDConnection1.scalar(QStringLiteral("select 密码 from 管理员 where 名称='admin'")).toString(),
              MD5String(QStringLiteral(" ")));
    EXPECT_FALSE(logsIn(QStringLiteral("Secret1")));
    EXPECT_TRUE(logsIn(QStringLiteral(" ")));
    // The second user's name contains a quote and is therefore passed as a parameter.
    EXPECT_EQ(DataModule1->FDConnection1.scalar(QStringLiteral("select 密码 from 管理员 where 名称=?"), {QStringLiteral("o'neil")}).toString(),
              MD5String(QStringLiteral("pw"))); // only admin's row changes
}

} // namespace
