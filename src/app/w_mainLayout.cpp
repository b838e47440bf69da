// The main window's construction: its ribbon of commands, the live grid and the room view's
// page. What the commands do is in w_main.cpp.
#include "app/w_main.h"

#include "app/ExamControl.h"
#include "app/w_modiypass.h"
#include "app/w_room.h"
#include "examinees/w_da.h"
#include "results/w_ccda.h"
#include "results/w_kscj.h"
#include "results/w_lxcj.h"
#include "slots/w_kscc.h"
#include "ui/CommandIcons.h"
#include "ui/Ribbon.h"

#include <QActionGroup>
#include <QFrame>
#include <QMenu>
#include <QToolButton>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Builds the resource path from a bare name, without folder or extension: "start" gives
// ":/images/start.png". The name goes through QLatin1String, so keep it to plain ASCII.
QIcon picture(const char* name)
{
    return QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
}

} // namespace

// Makes the ribbon, its commands and their connections. It has to run before createGrid, which
// puts dxRibbon1 into the window's layout. The lambdas below read Control when a command is
// triggered, not when it is connected, so Control may be set later than this but before the first
// such click.
void TF_main::createRibbon()
{
    dxRibbon1 = new Ribbon(QStringLiteral("工作台"), this);
    RibbonGroup* exam = dxRibbon1->addGroup("groupExam", QStringLiteral("场次考试"));
    btn_chang = exam->addCommand("btn_chang", QStringLiteral("选择场次"), picture("chang"));
    btn_start = exam->addCommand("btn_start", kStartCaption, picture("start"));
    btn_ref = exam->addCommand("btn_ref", QStringLiteral("刷新"), ui::CommandIcon(ui::Command::Refresh));
    RibbonGroup* manage = dxRibbon1->addGroup("groupManage", QStringLiteral("场次管理"));
    btn_ccgl = manage->addCommand("btn_ccgl", QStringLiteral("场次管理"), picture("ccgl"));
    btn_ccda = manage->addCommand("btn_ccda", QStringLiteral("场次档案"), picture("ccda"));
    btn_da = manage->addCommand("btn_da", QStringLiteral("考生档案"), picture("da"));
    btn_lwcj = manage->addCommand("btn_lwcj", QStringLiteral("考试成绩"), picture("lwcj"));
    btn_lxcj = manage->addCommand("btn_lxcj", QStringLiteral("练习成绩"), picture("lxcj"));
    RibbonGroup* settings = dxRibbon1->addGroup("groupSettings", QStringLiteral("系统设置"));
    btn_option = settings->addCommand("btn_option", QStringLiteral("系统设置"), picture("option"));
    btn_pass = settings->addCommand("btn_pass", QStringLiteral("管理员密码"), picture("pass"));
    groupHelp = dxRibbon1->addGroup("groupHelp", QStringLiteral("帮助"));
    btn_help = groupHelp->addCommand("btn_help", QStringLiteral("帮助"), picture("help"));

    // The refresh intervals: five exclusive ticks, none ticked at start.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("btn_ref_menu"));
    // An exclusive group unticks the previous interval when another is chosen, and a click on the
    // ticked one does not untick it.
    auto* intervals = new QActionGroup(this);
    intervals->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    auto item = [&](const char* name, const QString& caption, int seconds) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        // The "no refresh" item carries no data at all. It has its own slot, while the other four
        // pass their action on, with its seconds in data(): 15, 30, 45 or 60.
        if (seconds > 0)
            a->setData(seconds);
        intervals->addAction(a);
        return a;
    };
    btn_timer_1 = item("btn_timer_1", QStringLiteral("无"), 0);
    btn_timer_2 = item("btn_timer_2", QStringLiteral("15秒"), 15);
    btn_timer_3 = item("btn_timer_3", QStringLiteral("30秒"), 30);
    btn_timer_4 = item("btn_timer_4", QStringLiteral("45秒"), 45);
    btn_timer_5 = item("btn_timer_5", QStringLiteral("1分钟"), 60);
    QToolButton* refButton = exam->buttonFor(btn_ref);
    refButton->setMenu(menu);
    // This mode splits the button: its body still triggers btn_ref and refreshes at once, and its
    // arrow opens the interval menu.
    refButton->setPopupMode(QToolButton::MenuButtonPopup);
    // The same index that setStartButton(false) sets, so the property is there before the first
    // call of it.
    btn_start->setProperty("imageIndex", 0);

    connect(btn_chang, &QAction::triggered, this, &TF_main::btn_changClick);
    connect(btn_start, &QAction::triggered, this, &TF_main::btn_startClick);
    connect(btn_ref, &QAction::triggered, this, &TF_main::btn_refClick);
    connect(btn_timer_1, &QAction::triggered, this, &TF_main::btn_timer_1Click);
    // The action is captured by value, because the loop variable is gone when the click comes. The
    // shared slot learns from it which interval was chosen.
    for (QAction* a : {btn_timer_2, btn_timer_3, btn_timer_4, btn_timer_5})
        connect(a, &QAction::triggered, this, [this, a] { btn_timer_5Click(a); });
    connect(btn_help, &QAction::triggered, this, &TF_main::btn_helpClick);
    connect(btn_option, &QAction::triggered, this, &TF_main::btn_optionClick);
    connect(btn_pass, &QAction::triggered, this, [this] {
        Tf_modiypass dialog(this);
        dialog.exec(); // how it closes changes nothing here
    });
    connect(btn_ccgl, &QAction::triggered, this, [this] {
        Tf_kscc window(this);
        window.exec();
    });
    connect(btn_da, &QAction::triggered, this, [this] {
        Tf_da window(this);
        window.exec();
    });
    connect(btn_lwcj, &QAction::triggered, this, [this] {
        Tf_kscj window(this);
        // The current slot has to be handed over before exec, which returns when the window has
        // closed.
        window.PreferredSlot = Control->FKSCC_ID;
        window.exec();
    });
    connect(btn_lxcj, &QAction::triggered, this, [this] {
        Tf_lxcj window(this);
        window.exec();
    });
    connect(btn_ccda, &QAction::triggered, this, [this] {
        Tf_ccda window(this);
        window.PreferredSlot = Control->FKSCC_ID;
        window.exec();
        // The slot id is read again after the window has closed. At -1 the live grid is left as it
        // is.
        if (Control->FKSCC_ID != -1) // a reset there shows in the live grid at once
            refreshGrid();
    });
}

// Puts the ribbon above the two pages and floats the label over them. It needs dxRibbon1 from
// createRibbon, and it creates the tvgrid and RoomView that later code fills.
void TF_main::createGrid()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(dxRibbon1);
    MainPages = new QTabWidget(central);
    MainPages->setObjectName(QStringLiteral("MainPages"));
    MainPages->setDocumentMode(true);
    auto* cxGrid1 = new QFrame(MainPages);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    auto* gridLayout = new QVBoxLayout(cxGrid1);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    tvgrid = new QTableView(cxGrid1);
    tvgrid->setObjectName(QStringLiteral("tvgrid"));
    // The filter sits on the viewport because a scrolling view gets its mouse and tooltip events
    // there. They arrive in TF_main::eventFilter.
    tvgrid->viewport()->installEventFilter(this); // its tooltip tells what the server knows beyond the columns
    gridLayout->addWidget(tvgrid);
    MainPages->addTab(cxGrid1, QStringLiteral("实时成绩"));
    RoomView = new RoomPage(MainPages);
    MainPages->addTab(RoomView, QStringLiteral("考场视图"));
    // The stretch of 1 gives the pages the height that the ribbon leaves free.
    layout->addWidget(MainPages, 1);
    setCentralWidget(central);

    // This label is in no layout: it is a child of the window itself at a fixed place, so resizing
    // the window does not move it.
    cxLabel1 = new QLabel(this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    QFont big = cxLabel1->font();
    big.setPixelSize(24);
    cxLabel1->setFont(big);
    QPalette teal = cxLabel1->palette();
    teal.setColor(QPalette::WindowText, QColor(0, 128, 128));
    cxLabel1->setPalette(teal);
    // The label lies over other widgets, so mouse events have to pass through it to what is
    // beneath.
    cxLabel1->setAttribute(Qt::WA_TransparentForMouseEvents);
    cxLabel1->move(800, 72);
    cxLabel1->resize(600, 30);
    // Keeps the label on top of the central widget, which would otherwise be able to cover it.
    cxLabel1->raise();
}

// Changes how the button looks and neither starts nor ends an exam. Caption, tooltip, picture and
// index have to change together: running gives kEndCaption, "end" and 13, otherwise kStartCaption,
// "start" and 0.
void TF_main::setStartButton(bool running)
{
    btn_start->setText(running ? kEndCaption : kStartCaption);
    btn_start->setToolTip(btn_start->text());
    btn_start->setIcon(picture(running ? "end" : "start"));
    btn_start->setProperty("imageIndex", running ? 13 : 0);
}
