/*
 * Edits the file of other text, one entry per line, and the random rate kept in the configuration.
 * The constructor loads both, with m_loading holding back writes until the controls are filled.
 * From then on the two are saved at different moments: a new rate is written as soon as it is
 * picked, the text only on OK. Cancel therefore drops the text changes but not the rate.
 */
#include "slots/w_OtherTxt.h"

#include "data/DataModule.h"
#include "ui/Controls.h"
#include "ui/WindowFrame.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

Tf_OtherTxt::Tf_OtherTxt(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_OtherTxt"));
    setWindowTitle(QStringLiteral("编辑其它文本   （每个字符或可多个字符一行，每次随机出现整行）"));
    mmo1 = ui::Place(new QPlainTextEdit(this), "mmo1", QRect(10, 10, 480, 300));
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* rateLabel = new QLabel(QStringLiteral("随机率"), this);
    rateLabel->setGeometry(10, 324, 44, 20);
    cbb1 = ui::Place(new QComboBox(this), "cbb1", QRect(56, 322, 64, 23));
    cbb1->setEditable(true); // shows whatever rate Config.ini holds, listed or not
    cbb1->lineEdit()->setReadOnly(true);
    cbb1->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : {"20", "18", "16", "14", "12", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"})
        cbb1->addItem(QLatin1String(item));
    // The filter sits on the combo box and on its inner line edit, because either of them can
    // receive the key press.
    cbb1->installEventFilter(this);
    cbb1->lineEdit()->installEventFilter(this);
    lbl2 = ui::Place(new QLabel(QStringLiteral("当 随机率 值越小时，出现次数越多"), this), "lbl2", QRect(130, 324, 240, 20));
    lbl2->setStyleSheet(QStringLiteral("color: red;"));
    btn1 = ui::Place(new QPushButton(QStringLiteral("确定"), this), "btn1", QRect(334, 356, 75, 25));
    btn2 = ui::Place(new QPushButton(QStringLiteral("取消"), this), "btn2", QRect(415, 356, 75, 25));
    for (QPushButton* b : {btn1, btn2})
        b->setAutoDefault(false);
    connect(btn1, &QPushButton::clicked, this, &Tf_OtherTxt::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &Tf_OtherTxt::btn2Click);
    connect(cbb1, &QComboBox::currentTextChanged, this, &Tf_OtherTxt::cbb1Change);
    resize(500, 390);
    ui::SetFixedDialogFrame(this);

    // FormCreate
    otherpath = DataModule1->ProgramFolder() + othertext::kFileName;
    const othertext::File file = othertext::Load(otherpath);
    if (file.exists) {
        // Kept so that OK writes the file back in the encoding it was read in; without a file the
        // member's default, Ansi, applies.
        m_encoding = file.encoding;
        mmo1->setPlainText(file.lines.join(u'\n'));
    }
    cbb1->setEditText(QString::number(othertext::ReadRate(*DataModule1->ConfigIni)));
    // Must come after setEditText, which fires currentTextChanged: with the flag already cleared,
    // merely opening the window would write the rate back.
    m_loading = false;
}

// Only key presses whose text starts with a printable character are swallowed. Arrow keys carry no
// text, and Enter or Backspace carry a control character, so these go on to the default handling.
bool Tf_OtherTxt::eventFilter(QObject* watched, QEvent* event)
{
    // Typed characters are dropped: the rate is picked from the list. Navigation keys still
    // move through the list.
    if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->text().isEmpty()
        && static_cast<QKeyEvent*>(event)->text().at(0).isPrint())
        return true;
    return QDialog::eventFilter(watched, event);
}

void Tf_OtherTxt::cbb1Change()
{
    if (!m_loading)
        othertext::WriteRate(*DataModule1->ConfigIni, cbb1->currentText());
}

void Tf_OtherTxt::btn1Click()
{
    // Saved before accept(), so if Save throws, the dialog is not closed as accepted.
    othertext::Save(otherpath, othertext::SplitLines(mmo1->toPlainText()), m_encoding);
    accept();
}

void Tf_OtherTxt::btn2Click()
{
    reject();
}
