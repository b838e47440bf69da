#include "app/w_option.h"

#include "app/AdminSettings.h"
#include "data/DataModule.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <climits>

namespace {

// An integer box with arrows and no bounds of its own, in which any text may be typed.
class PortBox : public QSpinBox {
public:
    explicit PortBox(QWidget* parent) : QSpinBox(parent) { setRange(INT_MIN, INT_MAX); }
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
    int valueFromText(const QString& text) const override { return adminsettings::PortFromText(text); }
};

} // namespace

Tf_option::Tf_option(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_option"));
    setWindowTitle(QStringLiteral("系统设置"));
    Label1 = ui::Place(new QLabel(QStringLiteral("端口"), this), "Label1", QRect(40, 27, 40, 16));
    Label1->adjustSize(); // as wide and high as its text
    // What it holds beyond the port range is refused on OK, not while typing.
    SpinEdit1 = ui::Place(new PortBox(this), "SpinEdit1", QRect(80, 24, 121, 22));
    Button1 = ui::Place(new QPushButton(QStringLiteral("确定"), this), "Button1", QRect(80, 72, 75, 25));
    Button1->setDefault(true);
    Button2 = ui::Place(new QPushButton(QStringLiteral("取消"), this), "Button2", QRect(161, 72, 75, 25));
    StatusBar1 = ui::EmptyStatusBar(this, QSize(272, 130));
    resize(272, 130);
    ui::SetFixedDialogFrame(this);
    connect(Button1, &QPushButton::clicked, this, &Tf_option::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tf_option::Button2Click);
    SpinEdit1->setValue(adminsettings::ReadPort(*DataModule1)); // FormCreate
}

int Tf_option::Port() const
{
    return m_port;
}

void Tf_option::Button1Click()
{
    const int port = adminsettings::PortFromText(SpinEdit1->text());
    if (const auto refusal = adminsettings::PortRefusal(port)) {
        ui::info(*refusal, this);
        return;
    }
    adminsettings::WritePort(*DataModule1, port); // a refusal reaches the general handler; the dialog stays
    m_port = port;
    accept();
}

void Tf_option::Button2Click()
{
    reject();
}
