/*
 * Runs the console's main window: it loads the exam server component, starts and ends the exam of
 * the chosen slot, and keeps the live grid and the room view current. ExamControl does the work on
 * data and server, LiveRoom tells of changes, and timers refresh besides. Control->FKSCC_ID is the
 * slot chosen, ExamKSCC_ID the one whose exam is running, -1 at the start. A slot must be chosen
 * before an exam can begin, and the management commands are disabled while it runs. Without a
 * component the window still opens, but has no server, online count or seats.
 */
#include "app/w_main.h"

#include "app/Branding.h"
#include "app/ExamControl.h"
#include "app/LiveRoom.h"
#include "app/RestSvrDLL.h"
#include "app/AdminSettings.h"
#include "app/w_changkscc.h"
#include "app/w_modiypass.h"
#include "app/w_option.h"
#include "app/w_room.h"
#include "data/Dataset.h"
#include "data/DataModule.h"
#include "examinees/w_da.h"
#include "results/w_ccda.h"
#include "results/w_kscj.h"
#include "results/w_lxcj.h"
#include "slots/w_kscc.h"
#include "ui/CommandIcons.h"
#include "ui/ConsoleApplication.h"
#include "ui/DatasetModel.h"
#include "ui/GridSetup.h"
#include "ui/MessageBox.h"
#include "ui/Ribbon.h"
#include "ui/SlotLookup.h"
#include "util/Common.h"
#include "util/IniFile.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>
#include <QDesktopServices>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QNetworkInterface>
#include <QMenu>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

QString TF_main::ChosenSlotName;

namespace {

// A null format leaves the field without a display format of its own. The strings are UTF-16
// literals so that the table can be constexpr; they become QString where they are used.
struct Column {
    const char16_t* field;
    int width;
    const char16_t* format;
};

// The live grid's columns in their order, with their widths and display formats.
constexpr Column kColumns[] = {
    {u"姓名", 80, nullptr},      {u"考生号", 80, nullptr},     {u"状态", 80, nullptr},       {u"计算机名", 155, nullptr},
    {u"登陆时间", 158, nullptr}, {u"开始时间", 144, nullptr},  {u"结束时间", 136, nullptr},  {u"总字数", 80, nullptr},
    {u"所用时间", 80, nullptr},  {u"未完成字数", 80, nullptr}, {u"正确字数", 80, nullptr},  {u"错误字数", 80, nullptr},
    {u"多打数", 80, nullptr},    {u"少打数", 80, nullptr},     {u"正确率", 80, u"0%"},       {u"正确速度", 80, u"0/分钟"},
    {u"分数", 86, u"0.##分"},    {u"分数公式", 80, nullptr},   {u"标记", 200, nullptr}, // the journal's hints, for the invigilator
};

} // namespace

TF_main::TF_main(const QString& programFolder, RestSvrLoader loader, QWidget* parent) : QMainWindow(parent)
{
    m_programFolder = programFolder.endsWith(u'/') ? programFolder : programFolder + u'/';
    setObjectName(QStringLiteral("F_main"));
    createRibbon();
    createGrid();
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new QLabel(status);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setFixedWidth(i == 0 ? 200 : 100);
        if (i == 1) { // the count alone would say nothing
            auto* caption = new QLabel(QStringLiteral("在线人数："), status);
            caption->setObjectName(QStringLiteral("StatusOnlineCaption"));
            status->addWidget(caption);
        }
        status->addWidget(StatusPanels[i]);
    }
    BrowserAddress = new QLabel(status);
    BrowserAddress->setObjectName(QStringLiteral("StatusBrowserAddress"));
    BrowserAddress->setTextInteractionFlags(Qt::TextSelectableByMouse); // to copy it for the desks
    status->addWidget(BrowserAddress, 1);
    // What the last action on a desk did, beside the panels (a status message would hide them).
    DeskNote = new QLabel(status);
    DeskNote->setObjectName(QStringLiteral("StatusDeskNote"));
    status->addPermanentWidget(DeskNote);
    DeskNoteTimer = new QTimer(this);
    DeskNoteTimer->setSingleShot(true);
    DeskNoteTimer->setInterval(15000);
    connect(DeskNoteTimer, &QTimer::timeout, DeskNote, &QLabel::clear);
    setStatusBar(status);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer_ref = new QTimer(this);
    Timer_ref->setObjectName(QStringLiteral("Timer_ref"));
    Timer_room = new QTimer(this);
    Timer_room->setObjectName(QStringLiteral("Timer_room"));
    Timer_room->setInterval(2000);
    // A hidden room view is not rebuilt every two seconds. The currentChanged handler below makes
    // up for it by refreshing as soon as the page is opened.
    connect(Timer_room, &QTimer::timeout, this, [this] {
        if (RoomView->isVisible())
            RefreshRoom();
    });
    connect(RoomView->RoomOrder, &QComboBox::currentIndexChanged, this, &TF_main::RefreshRoom);
    connect(RoomView->Tiles, &RoomTiles::seatActivated, this, &TF_main::showSeatInGrid);
    connect(RoomView->Tiles, &RoomTiles::seatMenuRequested, this, &TF_main::showDeskMenuForSeat);
    connect(RoomView->RoomFilter, &QComboBox::currentIndexChanged, this, &TF_main::RefreshRoom);
    connect(RoomView->RoomMessageAll, &QPushButton::clicked, this, &TF_main::messageAll);
    connect(RoomView->RoomAuditLog, &QPushButton::clicked, this, &TF_main::showAuditLog);
    tvgrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvgrid, &QWidget::customContextMenuRequested, this, &TF_main::showDeskMenuForGridRow);
    connect(MainPages, &QTabWidget::currentChanged, this, [this](int page) {
        if (MainPages->widget(page) == RoomView)
            RefreshRoom();
    });
    connect(Timer1, &QTimer::timeout, this, &TF_main::Timer1Timer);
    connect(Timer_ref, &QTimer::timeout, this, &TF_main::Timer_refTimer);
    // The restored size: most of the desktop, centred (the window opens maximised).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        resize(desktop.size() * 0.85);
        // rect() must already have the new size here. On a desktop of 1920 by 1040 the window
        // becomes 1632 by 884, and half of that is taken off the desktop's centre.
        move(desktop.center() - rect().center());
    }
    // Last, because it fills the status panels and starts timers made above. An empty loader falls
    // back to LoadRestSvrDLL.
    FormCreate(loader ? loader : RestSvrLoader(&LoadRestSvrDLL));
}

TF_main::~TF_main() = default;

void TF_main::FormCreate(const RestSvrLoader& loader)
{
    const IniFile oem(m_programFolder + QStringLiteral("Oem.ini"));
    const bool isOem = branding::IsOem(oem);
    setWindowTitle(branding::MainTitle(isOem));
    groupHelp->setVisible(!isOem);

    ExamKSCC_ID = -1;
    cxLabel1->clear();
    btn_ref->setEnabled(false);

    // A component that fails to load is reported and leaves m_server null. The window goes on
    // without it, so code that uses m_server directly has to test it first.
    try {
        m_server = std::shared_ptr<IRestSvr>(loader(m_programFolder));
    } catch (const std::exception& e) {
        ConsoleApplication::ShowException(QString::fromUtf8(e.what()));
    }
    Control = new ExamControl(*DataModule1, m_server, this);
    // Told by the component what changed: the room and the grid follow it (their timers stay).
    Live = new LiveRoom(m_server, this);
    connect(Live, &LiveRoom::roomChanged, this, [this] {
        if (RoomView->isVisible())
            RefreshRoom();
    });
    // Results stored while no exam is live do not reload the grid.
    connect(Live, &LiveRoom::resultStored, this, [this] {
        if (ExamKSCC_ID >= 0)
            refreshGrid();
    });
    ui::ConfigureGrid(tvgrid);
    tvgrid->verticalHeader()->hide(); // the live grid has no indicator column
    FDQuery1Model = ui::AttachDataset(tvgrid, Control->FDQuery1);
    for (const Column& c : kColumns)
        if (c.format)
            FDQuery1Model->setDisplayFormat(QString::fromUtf16(c.field), QString::fromUtf16(c.format));
    // Connected before ShowEmptyRoster, so that a reset caused by the first roster already gets
    // its order, widths and hidden columns.
    connect(FDQuery1Model, &QAbstractItemModel::modelReset, this, &TF_main::arrangeColumns);
    Control->ShowEmptyRoster();
    StatusPanels[0]->setText(Control->ServerState());
    Timer_room->start();
    // Timer_room is already running at this point: RefreshRoom then shows that there is no server.
    if (!m_server)
        return; // no server start, no online count

    startServer(adminsettings::ReadPort(*DataModule1));
    std::shared_ptr<IRestSvr> server = m_server;
    // The lambda holds its own shared_ptr, so the component still exists when FreeServer is called
    // through the data module, even if this window has gone by then.
    DataModule1->SetServerRelease([server] { server->FreeServer(); });
    Timer1->start();
}

void TF_main::startServer(int port)
{
    const bool listening = Control->StartServer(port, QStringLiteral("AdminSa"), TDataModule1::ServiceCredential(DataModule1->ProgramFolder()));
    StatusPanels[0]->setText(Control->ServerState());
    // The panel is fixed at 200 pixels, so the tooltip carries the text in full when it does not
    // fit.
    StatusPanels[0]->setToolTip(StatusPanels[0]->text());
    QStringList ipv4;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            ipv4 << a.toString();
    BrowserAddress->setText(Control->BrowserAddressText(ipv4));
    // Another console on the folder is the likely reason, and a port of its own the wrong cure
    // (the port is the folder's, in the shared Config.ini): say so, and nothing of ports.
    if (const auto other = Control->OtherConsoleNote(); other && !m_toldOtherConsole) {
        // Told once per window. On a later start that still finds the other console neither branch
        // runs, because the port message requires that there is no such note.
        m_toldOtherConsole = true;
        ui::info(*other, this);
    } else if (!listening && !other) {
        ui::error(QStringLiteral("考试服务器无法在端口 %1 上启动（该端口可能已被其它程序占用），考生机将无法连接。\n"
                                 "请在“系统设置”中换一个端口。")
                      .arg(port),
                  this);
    }
}

void TF_main::RefreshRoom()
{
    if (!m_server) {
        RoomView->ShowNoServer();
        return;
    }
    // Visibility is not tested here but by the timer and the roomChanged handler; a change of
    // order or filter comes straight through.
    RoomView->ShowRoom(room::BuildRoom(Control->Roster(), Live->Sessions(ExamKSCC_ID), ExamKSCC_ID, RoomView->Order(), RoomView->Filter()),
                       Control->ArticleLength());
}

void TF_main::showSeatInGrid(int rosterId)
{
    MainPages->setCurrentIndex(0);
    const int key = Control->FDQuery1->fieldIndex(QStringLiteral("_id"));
    // Row r of the dataset is taken as row r of the grid, so the two must keep the same order.
    // When no row has the id, the page has changed but the selection stays.
    for (int r = 0; r < tvgrid->model()->rowCount(); ++r)
        if (Control->FDQuery1->value(r, key).toInt() == rosterId) {
            tvgrid->selectRow(r);
            tvgrid->scrollTo(tvgrid->model()->index(r, 0));
            return;
        }
}

void TF_main::btn_optionClick()
{
    Tf_option dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (m_server)
        startServer(dialog.Port()); // the component moves to the new port and keeps its sessions
}

// btn_startClick uses this one list both to disable and to enable again, so a command that must
// not run during an exam needs only to be added here.
QList<QAction*> TF_main::ManagementCommands() const
{
    return {btn_chang, btn_ccgl, btn_ccda, btn_da, btn_lwcj, btn_lxcj, btn_option, btn_pass};
}

// Columns in the grid's order, headed by their field names, with their widths; the key hidden.
void TF_main::arrangeColumns()
{
    const Dataset* ds = Control->FDQuery1;
    QHeaderView* header = tvgrid->horizontalHeader();
    int visual = 0;
    for (const Column& c : kColumns) {
        const int logical = ds->fieldIndex(QString::fromUtf16(c.field));
        if (logical < 0)
            continue;
        // The visual index is read afresh each time because earlier moves shift the rest. With
        // _id, 考生号, 姓名 in the dataset, 姓名 moves from 2 to 0, which pushes 考生号 to 2; it then moves
        // to 1 and _id ends up last. A field the dataset lacks is skipped without using up a
        // position.
        header->moveSection(header->visualIndex(logical), visual++);
        tvgrid->setColumnWidth(logical, c.width);
    }
    const int key = ds->fieldIndex(QStringLiteral("_id"));
    if (key >= 0) {
        // Hidden, not removed: refreshGrid and showSeatInGrid find an examinee's row by this key.
        tvgrid->setColumnHidden(key, true);
        ui::SetColumnCustomisable(tvgrid, key, false);
    }
    setExtraColumnsVisible(m_extraColumns);
}

void TF_main::setExtraColumnsVisible(bool visible)
{
    // Kept even when the fields are absent, so that arrangeColumns can apply the choice after the
    // next model reset.
    m_extraColumns = visible;
    for (const char16_t* field : {u"多打数", u"少打数"}) {
        const int logical = Control->FDQuery1->fieldIndex(QString::fromUtf16(field));
        if (logical < 0)
            continue;
        tvgrid->setColumnHidden(logical, !visible);
        ui::SetColumnCustomisable(tvgrid, logical, visible);
    }
}

void TF_main::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Shows that come from the window system, such as restoring a minimised window, do not compute
    // the sums again.
    if (event->spontaneous())
        return;
    // The callback lets pending events run in between, so clicks and timers may be handled before
    // this call returns.
    MakeUpdateFileMd5(m_programFolder + QStringLiteral("UpdateFile/UpdateClient"), [] { QCoreApplication::processEvents(); });
}

void TF_main::Timer1Timer()
{
    StatusPanels[1]->setText(QString::number(Control->OnlineCount()));
}

void TF_main::Timer_refTimer()
{
    // The button is enabled only during an exam, so the timer may keep ticking outside one without
    // reloading anything.
    if (btn_ref->isEnabled())
        btn_refClick();
}

void TF_main::btn_changClick()
{
    Tf_changkscc dialog(this);
    dialog.SetText(ChosenSlotName, Control->FKSCC_ID);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int slotId = SelectedSlotId(dialog.cxLookupComboBox1); // throws for text that names no slot
    // If ChooseSlot resets the model, arrangeColumns runs while m_extraColumns still has the
    // previous slot's value; the call after this one applies the new value.
    m_extraColumns = Control->ChooseSlot(slotId);
    setExtraColumnsVisible(m_extraColumns);
    ChosenSlotName = dialog.cxLookupComboBox1->currentText();
    cxLabel1->setText(SlotCaption(dialog.cxLookupComboBox1, slotId));
}

void TF_main::btn_startClick()
{
    // The button's caption is the state: with kStartCaption a click begins the exam, with any
    // other text it ends it.
    if (btn_start->text() == kStartCaption) {
        if (Control->FKSCC_ID == -1) {
            ui::info(QStringLiteral("请先选择一个考试场次，再开始考试"), this);
            return;
        }
        // Any answer but Yes, closing the question included, leaves the exam unstarted.
        if (!Control->ServerListening() &&
            ui::ask(QStringLiteral("%1，考生机无法连接本场考试。\n是否仍要开始考试？").arg(Control->ServerState()), ui::MsgButtons::YesNo,
                    ui::MsgIcon::Warning, this) != ui::MsgResult::Yes)
            return;
        // A refusal comes back as text before anything in the window has changed, so returning is
        // enough.
        if (const auto refusal = Control->BeginExam()) {
            ui::error(*refusal, this);
            return;
        }
        ExamKSCC_ID = Control->LiveSlot();
        // Sessions gathered before this exam must not show up as seats of the new one.
        Live->Clear();
        setStartButton(true);
        btn_ref->setEnabled(true);
        btn_timer_2->trigger();
        for (QAction* a : ManagementCommands())
            a->setEnabled(false);
        // States are cleared before the online ones are written, and the grid is read last so that
        // it shows the outcome of both.
        Control->ClearStates();
        Control->UpdateOnLineState();
        refreshGrid();
    } else {
        Control->EndExam();
        ExamKSCC_ID = Control->LiveSlot();
        Live->Clear();
        Control->ClearStatesAtEnd();
        setStartButton(false);
        refreshGrid();
        // Timer_ref is not stopped here; with the button disabled its ticks do nothing until the
        // next exam begins.
        btn_ref->setEnabled(false);
        for (QAction* a : ManagementCommands())
            a->setEnabled(true);
    }
}

void TF_main::btn_refClick()
{
    // A reload by button or timer is skipped while the Tag is 1. Direct calls of refreshGrid do
    // not pass this test.
    if (Control->FDQuery1->Tag == 1)
        return;
    refreshGrid();
}

// Reopens the live roster; the focused row and the scroll position stay where they were.
void TF_main::refreshGrid()
{
    const QModelIndex current = tvgrid->currentIndex();
    // The key is remembered instead of the row number, since the examinee may stand in another row
    // after the reload.
    const int key = Control->FDQuery1->fieldIndex(QStringLiteral("_id"));
    const QVariant focusedKey = current.isValid() && key >= 0
                                    ? tvgrid->model()->index(current.row(), key).data(DatasetModel::RawValueRole)
                                    : QVariant();
    const int column = current.column();
    const int scroll = tvgrid->verticalScrollBar()->value();
    // Qt paints after the handler returns, from the changed rows only: nothing to suspend here
    // (turning updates off and on again would repaint the whole grid).
    Control->RefreshGrid();
    if (focusedKey.isValid() && tvgrid->currentIndex().data(DatasetModel::RawValueRole) != focusedKey) {
        QAbstractItemModel* model = tvgrid->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, key).data(DatasetModel::RawValueRole) == focusedKey) {
                tvgrid->setCurrentIndex(model->index(row, column));
                break;
            }
        // Set after setCurrentIndex, which may itself scroll to the row. It also applies when the
        // examinee's row is no longer there.
        tvgrid->verticalScrollBar()->setValue(scroll);
    }
}

void TF_main::btn_timer_1Click()
{
    Timer_ref->stop();
}

void TF_main::btn_timer_5Click(QAction* item)
{
    Timer_ref->stop();
    // The menu item carries seconds: 5 becomes 5000 milliseconds.
    Timer_ref->setInterval(item->data().toInt() * 1000);
    Timer_ref->start();
}

void TF_main::btn_helpClick()
{
    QDesktopServices::openUrl(QUrl(branding::WebSite(DataModule1 ? DataModule1->ConfigIni.get() : nullptr)));
}

void TF_main::closeEvent(QCloseEvent* event)
{
    if (ui::ask(QStringLiteral("是否确定要退出Ravlin控制台？"), ui::MsgButtons::YesNo, ui::MsgIcon::Question, this) !=
        ui::MsgResult::Yes) {
        event->ignore();
        return;
    }
    // Stopped only once the user has confirmed; after a refusal the automatic refresh goes on.
    Timer_ref->stop(); // FormClose
    event->accept();
}

bool TF_main::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || watched != tvgrid->viewport() || !m_server)
        return QMainWindow::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex at = tvgrid->indexAt(help->pos());
    const QAbstractItemModel* model = tvgrid->model();
    QString note, hints;
    // Columns are found by header text, so their order does not matter. Off the rows the index is
    // invalid, the loop does not run, and the empty note hides a tooltip still showing.
    for (int c = 0; at.isValid() && model && c < model->columnCount(); ++c) {
        const QString header = model->headerData(c, Qt::Horizontal).toString();
        if (header == QStringLiteral("考生号"))
            note = room::SessionNote(Live->Sessions(ExamKSCC_ID), model->index(at.row(), c).data().toString());
        else if (header == QStringLiteral("标记")) // the journal's hints on the stored attempt, whole
            hints = model->index(at.row(), c).data().toString();
    }
    // Each hint gets a line of its own: "A；B" becomes "标记：A" with B indented beneath it, below the
    // session note if there is one.
    if (!hints.isEmpty())
        note = (note.isEmpty() ? QString() : note + u'\n') + QStringLiteral("标记：") + hints.split(QStringLiteral("；")).join(QStringLiteral("\n　"));
    if (note.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), note, tvgrid->viewport());
    // Consumed, so the view does not go on to handle the tooltip itself.
    return true;
}
