#include "app/w_option.h"

#include "app/AdminSettings.h"
#include "data/DataModule.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"
#include "util/ServerSettings.h"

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
    // A room behind one address (a NAT, a proxy) needs about six connections per browser.
    Label2 = ui::Place(new QLabel(QStringLiteral("每地址连接数"), this), "Label2", QRect(0, 59, 76, 16));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SpinEdit2 = ui::Place(new QSpinBox(this), "SpinEdit2", QRect(80, 56, 121, 22));
    SpinEdit2->setRange(serversettings::kMinConnectionsPerAddress, serversettings::kMaxConnectionsPerAddress);
    SpinEdit2->setToolTip(QStringLiteral("一个地址（如学校网络的出口）最多同时打开的连接；每台考生机的浏览器约用 6 个"));
    Label2->setBuddy(SpinEdit2);
    Label3 = ui::Place(new QLabel(QStringLiteral("换机不计时"), this), "Label3", QRect(0, 91, 76, 16));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SpinEdit3 = ui::Place(new QSpinBox(this), "SpinEdit3", QRect(80, 88, 121, 22));
    SpinEdit3->setRange(0, serversettings::kMaxResumeCreditMinutes);
    SpinEdit3->setSuffix(QStringLiteral(" 分钟"));
    SpinEdit3->setToolTip(QStringLiteral("考生机故障后在另一台机继续时，两次之间最多这么长的时间不计入考试用时"));
    Label3->setBuddy(SpinEdit3);
    Button1 = ui::Place(new QPushButton(QStringLiteral("确定"), this), "Button1", QRect(80, 132, 75, 25));
    Button1->setDefault(true);
    Button2 = ui::Place(new QPushButton(QStringLiteral("取消"), this), "Button2", QRect(161, 132, 75, 25));
    StatusBar1 = ui::EmptyStatusBar(this, QSize(272, 190));
    resize(272, 190);
    ui::SetFixedDialogFrame(this);
    connect(Button1, &QPushButton::clicked, this, &Tf_option::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tf_option::Button2Click);
    SpinEdit1->setValue(adminsettings::ReadPort(*DataModule1)); // FormCreate
    SpinEdit2->setValue(adminsettings::ReadConnectionsPerAddress(*DataModule1));
    SpinEdit3->setValue(adminsettings::ReadResumeCreditMinutes(*DataModule1));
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
    adminsettings::WriteConnectionsPerAddress(*DataModule1, SpinEdit2->value());
    adminsettings::WriteResumeCreditMinutes(*DataModule1, SpinEdit3->value());
    m_port = port;
    accept();
}

void Tf_option::Button2Click()
{
    reject();
}
