#pragma once
#include <QMainWindow>
#include <functional>
#include <memory>

class DatasetModel;
class ExamControl;
class LiveRoom;
class IRestSvr;
class QAction;
class QLabel;
class QTabWidget;
class QTableView;
class RoomPage;
class QTimer;
class QMenu;
class QPoint;
namespace invigilation {
enum class Action;
struct Request;
}
namespace room {
struct Seat;
}
class Ribbon;
class RibbonGroup;

using RestSvrLoader = std::function<std::unique_ptr<IRestSvr>(const QString& programFolder)>;

// The main console window: choose a slot, start and end its exam, watch the live roster.
class TF_main : public QMainWindow {
    Q_OBJECT
    // The start button's two captions: which it shows says whether an exam runs.
    static inline const QString kStartCaption = QStringLiteral("开始考试");
    static inline const QString kEndCaption = QStringLiteral("结束考试");

public:
    explicit TF_main(const QString& programFolder, RestSvrLoader loader = {}, QWidget* parent = nullptr);
    ~TF_main() override;

    static QString ChosenSlotName; // remembered between openings of the choose-slot dialog

    Ribbon* dxRibbon1;
    RibbonGroup* groupHelp;
    QAction* btn_chang;
    QAction* btn_start;
    QAction* btn_ref;
    QAction* btn_ccgl;
    QAction* btn_ccda;
    QAction* btn_da;
    QAction* btn_lwcj;
    QAction* btn_lxcj;
    QAction* btn_option;
    QAction* btn_pass;
    QAction* btn_help;
    QAction* btn_timer_1;
    QAction* btn_timer_2;
    QAction* btn_timer_3;
    QAction* btn_timer_4;
    QAction* btn_timer_5;
    QLabel* cxLabel1;
    QTableView* tvgrid;
    DatasetModel* FDQuery1Model;
    QLabel* StatusPanels[2];
    QLabel* BrowserAddress; // where the desks' browsers find the typing page
    QLabel* DeskNote;       // what the last action on a desk did
    QTimer* DeskNoteTimer;
    QTimer* Timer1;
    QTimer* Timer_ref;
    QTabWidget* MainPages; // the live grid and the room view
    RoomPage* RoomView;
    QTimer* Timer_room;    // the room view's own refresh, every 2 s while it is shown
    ExamControl* Control;
    LiveRoom* Live = nullptr; // the component's sessions, as it tells their changes

    // The eight commands an exam disables.
    QList<QAction*> ManagementCommands() const;

public slots:
    void Timer1Timer();
    void Timer_refTimer();
    void btn_changClick();
    void btn_startClick();
    void btn_refClick();
    void btn_timer_1Click();
    void btn_timer_5Click(QAction* item);
    void btn_helpClick();
    void btn_optionClick(); // options confirmed: the server restarts on the new port
    void RefreshRoom();     // the room view from the server's sessions and the live roster
    // A desk's menu (a room tile's, a live grid row's): the invigilator's actions on it, built
    // and not shown (the caller pops it up; it goes when closed).
    QMenu* DeskMenu(const QString& number);
    void messageAll();
    void showAuditLog();

protected:
    void showEvent(QShowEvent* event) override;   // FormShow
    void closeEvent(QCloseEvent* event) override; // FormCloseQuery, FormClose
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_toldOtherConsole = false; // said once, at the first server start
    void FormCreate(const RestSvrLoader& loader);
    void createRibbon();
    void createGrid();
    void arrangeColumns();
    void setExtraColumnsVisible(bool visible);
    void setStartButton(bool running);
    void refreshGrid();
    void startServer(int port); // CreateServer, SetFdConnection; the status bar and a failure told
    void showSeatInGrid(int rosterId);
    const room::Seat* seatOf(const QString& number) const; // on the room view as last shown
    void actOnDesk(invigilation::Action action, const QString& number);
    void act(const invigilation::Request& request);
    void showDeskMenuForGridRow(const QPoint& at);
    void showDeskMenuForSeat(int rosterId, const QPoint& globalPos);

    QString m_programFolder;
    std::shared_ptr<IRestSvr> m_server;
    bool m_extraColumns = false;
};
