#include "slots/w_Randomstr.h"

#include "data/DataModule.h"
#include "slots/OtherText.h"
#include "slots/w_OtherTxt.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <climits>

namespace {

// The window's events are handled at least this often while a generation runs; handling them
// after every entry would cost more than the entries.
constexpr qint64 kPumpIntervalMs = 15;

} // namespace

Tf_Randomstr::Tf_Randomstr(QWidget* parent, std::uint64_t seed) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_Randomstr"));
    setWindowTitle(QStringLiteral("随机生成文章"));
    // FormCreate: the word library first, so that a missing one keeps the window from opening.
    DataModule1->Openfdcon_fontlib();
    m_generator = std::make_unique<randomtext::Generator>(DataModule1->fdcon_fontlib, seed);

    chk1 = ui::Place(new QCheckBox(QStringLiteral("单字"), this), "chk1", QRect(12, 12, 56, 20));
    chk2 = ui::Place(new QCheckBox(QStringLiteral("双字"), this), "chk2", QRect(72, 12, 56, 20));
    chk3 = ui::Place(new QCheckBox(QStringLiteral("成语"), this), "chk3", QRect(132, 12, 56, 20));
    chk4 = ui::Place(new QCheckBox(QStringLiteral("诗词"), this), "chk4", QRect(192, 12, 56, 20));
    chk5 = ui::Place(new QCheckBox(QStringLiteral("其它"), this), "chk5", QRect(252, 12, 56, 20));
    chk1->setChecked(true);
    auto* lengthLabel = new QLabel(QStringLiteral("字数"), this);
    lengthLabel->setGeometry(322, 13, 32, 18);
    se1 = ui::Place(new QSpinBox(this), "se1", QRect(356, 10, 86, 23));
    se1->setRange(INT_MIN, INT_MAX); // no bounds of its own: 0 or less generates nothing
    se1->setValue(1000);
    btn生成 = ui::Place(new QPushButton(QStringLiteral("生成"), this), "btn生成", QRect(455, 9, 75, 25));
    mmo1 = ui::Place(new QPlainTextEdit(this), "mmo1", QRect(12, 44, 518, 330));
    mmo1->setReadOnly(true);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pb1 = ui::Place(new QProgressBar(this), "pb1", QRect(40, 198, 462, 22));
    pb1->hide();
    btn3 = ui::Place(new QPushButton(QStringLiteral("编辑其它"), this), "btn3", QRect(12, 388, 75, 25));
    btn1 = ui::Place(new QPushButton(QStringLiteral("确定"), this), "btn1", QRect(374, 388, 75, 25));
    btn2 = ui::Place(new QPushButton(QStringLiteral("取消"), this), "btn2", QRect(455, 388, 75, 25));
    for (QPushButton* b : {btn生成, btn3, btn1, btn2})
        b->setAutoDefault(false);
    connect(btn生成, &QPushButton::clicked, this, &Tf_Randomstr::btn生成Click);
    connect(btn1, &QPushButton::clicked, this, &Tf_Randomstr::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &Tf_Randomstr::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &Tf_Randomstr::btn3Click);
    resize(542, 425);
    ui::SetFixedDialogFrame(this);
    ui::CentreOn(this, ui::TopOwner(parent));
}

Tf_Randomstr::~Tf_Randomstr() = default;

void Tf_Randomstr::setGenerating(bool on)
{
    m_generating = on;
    m_stopAsked = false;
    // While it runs only the stop button answers: a second generation or a close in the middle
    // would act on a half-made article.
    for (QWidget* w : std::initializer_list<QWidget*>{chk1, chk2, chk3, chk4, chk5, se1, btn3, btn1, btn2})
        w->setEnabled(!on);
    btn生成->setText(on ? QStringLiteral("停止") : QStringLiteral("生成"));
    pb1->setVisible(on);
}

void Tf_Randomstr::btn生成Click()
{
    if (m_generating) {
        m_stopAsked = true;
        return;
    }
    TestStr.clear();
    randomtext::Request request;
    request.ticked = {chk1->isChecked(), chk2->isChecked(), chk3->isChecked(), chk4->isChecked(), chk5->isChecked()};
    request.target = se1->value();
    request.rate = othertext::ReadRate(*DataModule1->ConfigIni);
    const QString otherPath = DataModule1->ProgramFolder() + othertext::kFileName;
    if (const othertext::File file = othertext::Load(otherPath); file.exists)
        OtherTxt = file.lines;
    request.otherLines = OtherTxt;
    // A request that can never reach its length is refused before anything is drawn.
    if (const auto refusal = randomtext::Refusal(request)) {
        ui::info(*refusal, this);
        return;
    }
    pb1->setRange(0, std::max(request.target, 0));
    pb1->setValue(0);
    setGenerating(true);
    struct Done { // on every way out, an exception's too
        Tf_Randomstr* w;
        ~Done()
        {
            if (w->m_generating)
                w->setGenerating(false);
        }
    } done{this};
    QElapsedTimer sincePump;
    sincePump.start();
    const randomtext::Result result = m_generator->Generate(request, [&](int total) {
        if (sincePump.elapsed() >= kPumpIntervalMs) {
            pb1->setValue(std::min(total, pb1->maximum()));
            QCoreApplication::processEvents();
            sincePump.restart();
        }
        return !m_stopAsked;
    });
    const bool stoppedByUser = m_stopAsked;
    setGenerating(false); // before the closing message, or the strip would show behind it
    TestStr = result.text;
    mmo1->setPlainText(TestStr);
    if (result.stopped && !stoppedByUser)
        ui::info(QStringLiteral("字库和其它文本中长时间取不到能计数的内容，生成已停止。"), this);
    ui::info(QStringLiteral("实际生成 %1 个字（含符号）").arg(result.total), this);
}

void Tf_Randomstr::btn1Click()
{
    if (mmo1->toPlainText().isEmpty()
        && ui::ask(QStringLiteral("未生成文章，还是要退出吗"), ui::MsgButtons::OkCancel, ui::MsgIcon::Information, this)
               != ui::MsgResult::Ok)
        return;
    accept();
}

void Tf_Randomstr::btn2Click()
{
    reject();
}

void Tf_Randomstr::btn3Click()
{
    Tf_OtherTxt editor(this);
    editor.exec(); // its changes count from the next "生成"
}

void Tf_Randomstr::reject()
{
    if (!m_generating)
        QDialog::reject();
}

void Tf_Randomstr::closeEvent(QCloseEvent* event)
{
    if (m_generating)
        event->ignore();
    else
        QDialog::closeEvent(event);
}
