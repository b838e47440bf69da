#include "app/w_modiypass.h"

#include "app/AdminSettings.h"
#include "data/DataModule.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

Tf_modiypass::Tf_modiypass(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_modiypass"));
    setWindowTitle(QStringLiteral("管理员密码修改"));
    Label2 = new QLabel(QStringLiteral("新密码"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(38, 31);
    Edit2 = new QLineEdit(this); // shown as typed
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(80, 27, 121, 21);
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(41, 63, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(122, 63, 75, 25);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 126 - 20, 248, 20);
    resize(248, 126);
    ui::SetFixedDialogFrame(this);
    connect(Button1, &QPushButton::clicked, this, &Tf_modiypass::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tf_modiypass::Button2Click);
}

void Tf_modiypass::Button1Click()
{
    if (ui::ask(QStringLiteral("是否确定要修改密码？"), ui::MsgButtons::YesNo, ui::MsgIcon::Information, this) != ui::MsgResult::Yes)
        return;
    if (Edit2->text().isEmpty()) {
        ui::info(QStringLiteral("密码不能为空!"), this);
        return;
    }
    adminsettings::ChangeAdminPassword(*DataModule1, Edit2->text()); // a failure reaches the general handler
    accept();
}

void Tf_modiypass::Button2Click()
{
    reject();
}
