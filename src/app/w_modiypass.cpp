/*
 * Asks for a new administrator password and stores it through adminsettings. The constructor
 * places the controls at fixed positions and connects the two buttons. OK goes through a
 * confirmation and a check for empty text before the password is written, and the dialog closes as
 * accepted after that; Cancel closes it with nothing written.
 */
#include "app/w_modiypass.h"

#include "app/AdminSettings.h"
#include "data/DataModule.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Tf_modiypass::Tf_modiypass(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_modiypass"));
    setWindowTitle(QStringLiteral("管理员密码修改"));
    Label2 = ui::Place(new QLabel(QStringLiteral("新密码"), this), "Label2", QRect(38, 31, 40, 16));
    Label2->adjustSize(); // as wide and high as its text
    Edit2 = ui::Place(new QLineEdit(this), "Edit2", QRect(80, 27, 121, 21)); // shown as typed
    Button1 = ui::Place(new QPushButton(QStringLiteral("确定"), this), "Button1", QRect(41, 63, 75, 25));
    Button1->setDefault(true);
    Button2 = ui::Place(new QPushButton(QStringLiteral("取消"), this), "Button2", QRect(122, 63, 75, 25));
    StatusBar1 = ui::EmptyStatusBar(this, QSize(248, 126));
    resize(248, 126);
    ui::SetFixedDialogFrame(this);
    connect(Button1, &QPushButton::clicked, this, &Tf_modiypass::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tf_modiypass::Button2Click);
}

void Tf_modiypass::Button1Click()
{
    // An answer other than Yes returns to the open dialog with the typed text kept.
    if (ui::ask(QStringLiteral("是否确定要修改密码？"), ui::MsgButtons::YesNo, ui::MsgIcon::Information, this) != ui::MsgResult::Yes)
        return;
    if (Edit2->text().isEmpty()) {
        ui::info(QStringLiteral("密码不能为空!"), this);
        return;
    }
    adminsettings::ChangeAdminPassword(*DataModule1, Edit2->text()); // a failure reaches the general handler
    // Reached when the change has returned normally; an exception from it skips this line and
    // leaves the dialog open.
    accept();
}

void Tf_modiypass::Button2Click()
{
    reject();
}
