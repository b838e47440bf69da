/*
 * Builds the sign-in dialog in code, opens the data of the program folder and checks a name and
 * password against 管理员. The constructor makes the controls, then FormCreate settles the folder,
 * applies the branding and creates the global DataModule1. The password check and the main window
 * both use that object, so this dialog has to be constructed before either runs. A match records
 * the name and accepts the dialog; a mismatch or an empty box leaves it open. Having no title bar,
 * the window is moved through an event filter.
 */
#include "app/w_login.h"

#include "app/Invigilation.h"
#include "util/ConsoleUser.h"
#include "ui/ConsoleApplication.h"

#include "app/Branding.h"
#include "data/DataModule.h"
#include "ui/MessageBox.h"
#include "util/Common.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>

namespace {

// The size comes from the text and the font of this moment, so a caller that changes the font must
// call adjustSize again, as createControls does for Label1.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->move(left, top);
    l->adjustSize();
    return l;
}

QLabel* picture(QWidget* parent, const char* name, const QString& resource, int top)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(0, top, 450, 81);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setPixmap(QPixmap(resource));
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, top, 75, 25);
    b->setAutoDefault(false); // Enter belongs to the text boxes
    b->setDefault(false);
    return b;
}

} // namespace

Tf_login::Tf_login(const QString& programFolder) : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("f_login"));
    setWindowTitle(QStringLiteral("登陆"));
    setFixedSize(450, 320);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    // The controls must exist first: the branding in FormCreate hides two labels and may replace
    // the upper picture.
    createControls();
    FormCreate(programFolder);
}

Tf_login::~Tf_login() = default;

void Tf_login::createControls()
{
    cxImage1 = picture(this, "cxImage1", QStringLiteral(":/images/login_top.png"), 0);
    cxImage2 = picture(this, "cxImage2", QStringLiteral(":/images/login_bottom.png"), 320 - 81);

    Label1 = label(this, "Label1", QStringLiteral("控制台"), 182, 87);
    QFont big = Label1->font();
    big.setPixelSize(24);
    Label1->setFont(big);
    Label1->adjustSize();

    cxGroupBox1 = new QFrame(this);
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    cxGroupBox1->setFrameShape(QFrame::NoFrame);
    cxGroupBox1->setGeometry(48, 127, 361, 98);

    cxLabel1 = label(cxGroupBox1, "cxLabel1", QStringLiteral("管理员："), 86, 24);
    cxLabel1->setToolTip(QStringLiteral("管理员模式：输入Admin 进入\n测试模式：    输入 考生号 进入"));
    cxLabel2 = label(cxGroupBox1, "cxLabel2", QStringLiteral("密    码："), 86, 51);

    // A child of the dialog, while the password box is a child of the frame: 48 + 134 = 182 gives
    // both the same left edge. It lies over the frame's area and stays visible because it is
    // created after the frame and so stacked above it.
    cxTextEdit1 = new QLineEdit(this);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit1->setGeometry(182, 151, 121, 21);
    cxTextEdit2 = new QLineEdit(cxGroupBox1);
    cxTextEdit2->setObjectName(QStringLiteral("cxTextEdit2"));
    cxTextEdit2->setGeometry(134, 50, 121, 21);
    cxTextEdit2->setEchoMode(QLineEdit::Password);

    btn_ok = button(this, "btn_ok", QStringLiteral("确定"), 125, 240);
    btn_exit = button(this, "btn_exit", QStringLiteral("取消"), 228, 240);

    cxLabel7 = label(this, "cxLabel7", QStringLiteral("官网"), 339, 291);
    cxLabel7->setCursor(Qt::PointingHandCursor);
    QPalette link = cxLabel7->palette();
    link.setColor(QPalette::WindowText, link.color(QPalette::Link));
    cxLabel7->setPalette(link);
    cxLabel6 = label(this, "cxLabel6", QStringLiteral("ver 1.18.1"), 373, 291);

    // The lower band starts at 320 - 81 = 239 and the buttons (240) and the bottom labels (291)
    // lie on it, so the bands go beneath their siblings.
    cxImage1->lower();
    cxImage2->lower();
    setTabOrder(cxTextEdit1, cxTextEdit2);
    setTabOrder(cxTextEdit2, btn_ok);
    setTabOrder(btn_ok, btn_exit);

    // cxTextEdit1KeyPress, cxTextEdit2KeyPress
    connect(cxTextEdit1, &QLineEdit::returnPressed, cxTextEdit2, [this] { cxTextEdit2->setFocus(); });
    connect(cxTextEdit2, &QLineEdit::returnPressed, btn_ok, &QPushButton::click);
    connect(btn_ok, &QPushButton::clicked, this, &Tf_login::btn_okClick);
    connect(btn_exit, &QPushButton::clicked, this, &Tf_login::btn_exitClick);
    // The window's own background and the "控制台" label move it too: a frameless window has
    // nothing else to take hold of between the bands.
    for (QWidget* w : {static_cast<QWidget*>(cxImage1), static_cast<QWidget*>(cxImage2), static_cast<QWidget*>(cxGroupBox1),
                       static_cast<QWidget*>(cxLabel7), static_cast<QWidget*>(Label1), static_cast<QWidget*>(this)})
        w->installEventFilter(this);
}

void Tf_login::FormCreate(const QString& programFolder)
{
    // File names are appended to the folder as plain text, so the closing slash is needed: without
    // it "D:/exam" would give "D:/examOem.ini".
    QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    m_oemIni = std::make_unique<IniFile>(folder + QStringLiteral("Oem.ini"));
    applyBranding(folder);
    DataModule1 = new TDataModule1(folder, &ConsoleApplication::ShowException);
}

void Tf_login::applyBranding(const QString& programFolder)
{
    m_isOem = branding::IsOem(*m_oemIni);
    cxLabel7->setVisible(!m_isOem);
    cxLabel6->setVisible(!m_isOem);
    const QString logo = branding::LogoFile(programFolder);
    // The logo does not depend on m_isOem. A file that is absent or cannot be read as a picture
    // leaves the built-in band in place.
    if (QFile::exists(logo)) {
        const QPixmap pixmap(logo);
        if (!pixmap.isNull())
            cxImage1->setPixmap(pixmap); // natural size, clipped to the band
    }
}

void Tf_login::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    cxTextEdit1->setFocus();
    cxTextEdit1->selectAll();
}

bool Tf_login::event(QEvent* event)
{
    // A private message with wParam 1 closes the dialog as the cancel button does. The type is
    // tested first because the cast holds for that type only.
    if (event->type() == TPrivateMessageEvent::kType && static_cast<TPrivateMessageEvent*>(event)->wParam() == 1)
        btn_exit->click();
    return QDialog::event(event);
}

bool Tf_login::eventFilter(QObject* watched, QEvent* event)
{
    // The link is handled before the drag code, so pressing it never starts a move.
    if (watched == cxLabel7) {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            cxLabel7Click();
        return QDialog::eventFilter(watched, event);
    }
    // cxImage1MouseDown: the bands and the panel move the window as a title bar would.
    // The event is a mouse event only in the mouse cases below.
    auto mouse = [event] { return static_cast<QMouseEvent*>(event); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse()->button() == Qt::LeftButton) {
            // The window system is asked to do the move; when it declines, the dialog follows the
            // mouse itself through m_dragging.
            if (windowHandle() && windowHandle()->startSystemMove())
                return true;
            m_dragging = true;
            // Kept in screen coordinates, since local ones shift as the window moves. Pressed at
            // (500, 400) with the frame at (300, 300), the offset is (200, 100); a mouse at (510,
            // 405) then puts the window at (310, 305).
            m_dragOffset = mouse()->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_dragging) {
            move(mouse()->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void Tf_login::btn_okClick()
{
    const QString name = cxTextEdit1->text();
    const QString password = cxTextEdit2->text();
    if (name.isEmpty()) {
        ui::info(QStringLiteral("请输入用户名"), this);
        cxTextEdit1->setFocus();
        return;
    }
    if (password.isEmpty()) {
        ui::info(QStringLiteral("请输入密码"), this);
        cxTextEdit2->setFocus();
        return;
    }
    Dataset& q = *DataModule1->FDQuery_tmp;
    DataModule1->OpenFDQuery2(q, QStringLiteral("select 密码 from 管理员 where 名称=?"), {name});
    // A name without a row has no record to read from; it leaves an empty value and goes through
    // the same comparison as a known name.
    const QString stored = q.isEmpty() ? QString() : q.value(QStringLiteral("密码")).toString();
    if (MD5String(password) == stored) {
        // Set before accept(), so the name is in place when the caller of the dialog goes on.
        consoleuser::Set(name); // 操作记录 says who acted
        accept();
        return;
    }
    ui::info(QStringLiteral("密码错误"), this);
}

void Tf_login::btn_exitClick()
{
    reject();
}

void Tf_login::cxLabel7Click()
{
    QDesktopServices::openUrl(QUrl(branding::WebSite(DataModule1 ? DataModule1->ConfigIni.get() : nullptr)));
}
