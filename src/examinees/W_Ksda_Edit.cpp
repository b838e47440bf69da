/*
 * Dialog for entering or changing one examinee. The constructor lays out the controls at fixed
 * positions and loads two options from the configuration; the first show then fills in a proposed
 * number and the default password, unless the number box was disabled beforehand, which marks edit
 * mode. Enter walks through the boxes, and the OK button accepts once none is empty. The dialog
 * stores just the two options itself; the examinee's data stays in the boxes.
 */
#include "examinees/W_Ksda_Edit.h"

#include "data/DataModule.h"
#include "examinees/ExamineeRegister.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

TF_Ksda_Edit::TF_Ksda_Edit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_Ksda_Edit"));
    setWindowTitle(QStringLiteral("考生档案编辑"));
    auto label = [this](const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(16, y, 72, 20);
        // Set flush right, the colons line up whatever the font makes of the captions' spaces.
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    label(QStringLiteral("考生号："), 18);
    label(QStringLiteral("姓    名："), 48);
    label(QStringLiteral("身份证号："), 78);
    label(QStringLiteral("密     码："), 108);
    cxTextEdit1 = ui::Place(new QLineEdit(this), "cxTextEdit1", QRect(88, 16, 100, 22));
    cxTextEdit2 = ui::Place(new QLineEdit(this), "cxTextEdit2", QRect(88, 46, 116, 22));
    cxTextEdit3 = ui::Place(new QLineEdit(this), "cxTextEdit3", QRect(88, 76, 190, 22));
    cxTextEdit4 = ui::Place(new QLineEdit(this), "cxTextEdit4", QRect(88, 106, 100, 22));
    // Taken from the global DataModule1, which must therefore exist before the dialog is created.
    IniFile& config = *DataModule1->ConfigIni;
    cxCheckBox1 = ui::Place(new QCheckBox(QStringLiteral("自动生成"), this), "cxCheckBox1", QRect(194, 17, 94, 20));
    cxCheckBox2 = ui::Place(new QCheckBox(QStringLiteral("默认") + examineeoptions::DefaultPasswordText(config), this),
                            "cxCheckBox2", QRect(194, 107, 94, 20));
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setGeometry(8, 146, 275, 1);
    cxButton1 = ui::Place(new QPushButton(QStringLiteral("确定"), this), "cxButton1", QRect(120, 158, 75, 25));
    cxButton2 = ui::Place(new QPushButton(QStringLiteral("取消"), this), "cxButton2", QRect(201, 158, 75, 25));
    // Buttons in a QDialog are auto-default, so Enter could press one of them; here Enter is for
    // moving between the boxes.
    for (QPushButton* b : {cxButton1, cxButton2})
        b->setAutoDefault(false);
    // Set explicitly because creation order would put the check boxes before the buttons; this way
    // Tab goes from the password straight to 确定.
    setTabOrder(cxTextEdit1, cxTextEdit2);
    setTabOrder(cxTextEdit2, cxTextEdit3);
    setTabOrder(cxTextEdit3, cxTextEdit4);
    setTabOrder(cxTextEdit4, cxButton1);
    setTabOrder(cxButton1, cxButton2);
    setTabOrder(cxButton2, cxCheckBox1);
    setTabOrder(cxCheckBox1, cxCheckBox2);
    // The filter casts whatever it watches to QLineEdit, so install it on line edits only.
    for (QLineEdit* box : {cxTextEdit1, cxTextEdit2, cxTextEdit3, cxTextEdit4})
        box->installEventFilter(this);
    // Uses clicked and not toggled: setChecked below doesn't emit clicked, so loading the options
    // doesn't write them back.
    connect(cxCheckBox1, &QCheckBox::clicked, this, &TF_Ksda_Edit::cxCheckBox1Click);
    connect(cxCheckBox2, &QCheckBox::clicked, this, &TF_Ksda_Edit::cxCheckBox2Click);
    connect(cxButton1, &QPushButton::clicked, this, &TF_Ksda_Edit::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TF_Ksda_Edit::cxButton2Click);
    resize(291, 194);
    ui::SetFixedDialogFrame(this);
    ui::CentreOn(this, ui::TopOwner(parent));
    // FormCreate
    cxCheckBox1->setChecked(examineeoptions::AutoNumber(config));
    cxCheckBox2->setChecked(examineeoptions::DefaultPassword(config));
}

void TF_Ksda_Edit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and are no new opening.
    if (!event->spontaneous())
        FormShow();
}

void TF_Ksda_Edit::FormShow()
{
    // Runs once per dialog object, so showing it again doesn't overwrite what was typed.
    if (m_shown)
        return;
    m_shown = true;
    // The caller has to disable the number box before showing the dialog; otherwise an existing
    // examinee's number and password could be replaced by the defaults.
    if (!cxTextEdit1->isEnabled())
        return; // edit mode
    // A GetMaxID result of 5 proposes 1006. The box stays editable, and whether the number is
    // taken is not checked here.
    if (cxCheckBox1->isChecked())
        cxTextEdit1->setText(QString::number(DataModule1->GetMaxID(QStringLiteral("考生档案")) + 1001));
    if (cxCheckBox2->isChecked()) {
        cxTextEdit4->setText(examineeoptions::DefaultPasswordText(*DataModule1->ConfigIni));
        // A disabled box is also passed over by the Enter cycle.
        cxTextEdit4->setEnabled(false);
    }
}

bool TF_Ksda_Edit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter cycles number → name → card number → password → number.
            const QList<QLineEdit*> cycle{cxTextEdit1, cxTextEdit2, cxTextEdit3, cxTextEdit4};
            const int at = static_cast<int>(cycle.indexOf(static_cast<QLineEdit*>(watched)));
            // Steps over disabled boxes and wraps round. From the card number (index 2) with
            // number and password disabled, steps 1 and 2 find indexes 3 and 0 disabled, and step
            // 3 reaches index 1, the name. The last step returns to the starting box, so the loop
            // ends even when no other is enabled.
            for (int step = 1; step <= cycle.size(); ++step) {
                QLineEdit* next = cycle[(at + step) % cycle.size()];
                if (next->isEnabled()) {
                    next->setFocus();
                    break;
                }
            }
            // Consumes the key even if the focus stays put, so the dialog never sees Enter from a
            // box.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_Ksda_Edit::cxCheckBox1Click()
{
    examineeoptions::SetAutoNumber(*DataModule1->ConfigIni, cxCheckBox1->isChecked());
}

// Stores the choice without touching the password box; FormShow applies it when a new dialog is
// first shown.
void TF_Ksda_Edit::cxCheckBox2Click()
{
    examineeoptions::SetDefaultPassword(*DataModule1->ConfigIni, cxCheckBox2->isChecked());
}

void TF_Ksda_Edit::cxButton1Click()
{
    const std::pair<QLineEdit*, const char16_t*> checks[] = {{cxTextEdit1, u"请输入考生号"},
                                                             {cxTextEdit2, u"请输入姓名"},
                                                             {cxTextEdit3, u"请输入身份证号"},
                                                             {cxTextEdit4, u"请输入密码"}};
    // Goes from top to bottom and stops at the first empty box, so the user gets one message at a
    // time and lands in the box concerned. The test is for emptiness alone: a single space passes.
    for (const auto& [box, message] : checks) {
        if (box->text().isEmpty()) {
            ui::showMessage(ui::kNoticeTitle, QString::fromUtf16(message), ui::MsgIcon::Error, ui::MsgButtons::Ok, this);
            box->setFocus();
            return;
        }
    }
    accept();
}

void TF_Ksda_Edit::cxButton2Click()
{
    reject();
}
