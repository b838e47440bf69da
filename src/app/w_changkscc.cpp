/*
 * Lets the operator pick an exam slot and accepts only when the box holds some text. The caller
 * hands in the remembered name and slot before exec; when the dialog is shown, the slot list is
 * reopened and that pair selected again. Acceptance doesn't prove that the text names a slot, so
 * the caller resolves it afterwards.
 */
#include "app/w_changkscc.h"

#include "data/DataModule.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"
#include "ui/SlotLookup.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

Tf_changkscc::Tf_changkscc(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_changkscc"));
    setWindowTitle(QStringLiteral("选择考试场次"));
    setFixedSize(434, 115);
    cxLookupComboBox1 = new QComboBox(this);
    cxLookupComboBox1->setObjectName(QStringLiteral("cxLookupComboBox1"));
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(248, 72, 75, 25);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(329, 72, 75, 25);
    Button1->setDefault(true); // Enter in the box confirms
    Button2->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &Tf_changkscc::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tf_changkscc::Button2Click);
    // DataModule1 must exist before this dialog is built, since its slot dataset is dereferenced
    // here.
    SetupSlotLookup(cxLookupComboBox1, *DataModule1->FDQry_kscc); // FormCreate
    cxLookupComboBox1->setGeometry(27, 32, 377, 22);
    ui::SetFixedDialogFrame(this);
}

void Tf_changkscc::SetText(const QString& text, int slotId)
{
    m_text = text;
    m_slotId = slotId;
    cxLookupComboBox1->setEditText(text);
}

void Tf_changkscc::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window;
    // reloading then would discard the operator's current pick.
    if (event->spontaneous())
        return;
    DataModule1->OpenFDQry_kscc(true);
    // Reopening the list resets the box: the remembered slot goes back in.
    SelectSlot(cxLookupComboBox1, m_slotId, m_text);
}

void Tf_changkscc::Button1Click()
{
    if (cxLookupComboBox1->currentText().isEmpty()) {
        ui::info(QStringLiteral("请选择一个场试场次"), this);
        return;
    }
    accept();
}

void Tf_changkscc::Button2Click()
{
    reject();
}
