// The main window's invigilation: the menu of a desk (a room tile's, a live grid row's), the
// message to every desk, and the window of what was done.
#include "app/w_main.h"

#include "app/ExamControl.h"
#include "app/Invigilation.h"
#include "util/ConsoleUser.h"
#include "app/w_room.h"
#include "data/DataModule.h"
#include "results/w_audit.h"
#include "ui/MessageBox.h"

#include <QMenu>
#include <QLabel>
#include <QTimer>
#include <QTableView>

namespace {

// Both message prompts pass this same limit, and the trimming that follows can only shorten the
// text.
constexpr int kMessageLength = 500;
constexpr int kMaxExtendMinutes = 120;

} // namespace

// A linear search by number. The pointer leads into the seats the tiles hold, so use it at once
// and don't keep it: the next SetRoom replaces them. Null means the number is not among the tiles
// now shown, and callers must allow for that.
const room::Seat* TF_main::seatOf(const QString& number) const
{
    for (const room::Seat& s : RoomView->Tiles->Room().seats)
        if (s.number == number)
            return &s;
    return nullptr;
}

// The state is read once, while the menu is built. A number without a tile still gets a menu:
// headed by the number alone, offering pause rather than resume, with the raised-hand item
// disabled.
QMenu* TF_main::DeskMenu(const QString& number)
{
    using invigilation::Action;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("DeskMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const room::Seat* seat = seatOf(number);
    const bool paused = seat && seat->paused;
    const auto add = [&](const char* name, const QString& caption, Action action) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        // The action and number are captured by value because the item fires after this function
        // has returned, when the seat pointer may no longer hold.
        connect(a, &QAction::triggered, this, [this, action, number] { actOnDesk(action, number); });
        return a;
    };
    menu->addSection(seat ? QStringLiteral("%1 %2").arg(number, seat->name) : number);
    add("DeskMessage", QStringLiteral("发送消息…"), Action::Message);
    add(paused ? "DeskResume" : "DeskPause", paused ? QStringLiteral("继续") : QStringLiteral("暂停"), paused ? Action::Resume : Action::Pause);
    add("DeskExtend", QStringLiteral("延时…"), Action::Extend);
    add("DeskCollect", QStringLiteral("收卷…"), Action::Collect);
    add("DeskAllowMove", QStringLiteral("允许换机"), Action::AllowMove);
    add("DeskUnlock", QStringLiteral("解除锁定"), Action::Unlock);
    add("DeskHandled", QStringLiteral("已处理（举手）"), Action::Handled)->setEnabled(seat && seat->handRaised);
    menu->addSeparator();
    QAction* all = menu->addAction(QStringLiteral("发送消息给全部考生…"));
    all->setObjectName(QStringLiteral("DeskMessageAll"));
    connect(all, &QAction::triggered, this, &TF_main::messageAll);
    // The heading made by addSection counts as a separator, so it is skipped here along with the
    // real one.
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && ExamKSCC_ID < 0)
            a->setEnabled(false); // no exam: nobody to act on
    return menu;
}

// Collects what the action still needs, then hands over to act. Message, Extend and Collect ask
// first, and backing out of the prompt sends nothing; the other actions go straight through.
void TF_main::actOnDesk(invigilation::Action action, const QString& number)
{
    using invigilation::Action;
    invigilation::Request request{action, number, false, {}, 0, consoleuser::Name()};
    const QString who = QStringLiteral("考生 %1").arg(number);
    if (action == Action::Message) {
        const std::optional<QString> text = ui::askText(QStringLiteral("发送消息"), QStringLiteral("发给%1的消息：").arg(who), kMessageLength, this);
        if (!text || text->trimmed().isEmpty())
            return;
        request.text = text->trimmed();
    } else if (action == Action::Extend) {
        const std::optional<int> minutes = ui::askNumber(QStringLiteral("延时"), QStringLiteral("为%1延长的分钟数：").arg(who), 1, kMaxExtendMinutes, 5, this);
        if (!minutes)
            return;
        request.minutes = *minutes;
    } else if (action == Action::Collect &&
               ui::ask(QStringLiteral("确定现在收卷吗？%1的考试将立即交卷。").arg(who), ui::MsgButtons::YesNo, ui::MsgIcon::Question, this) !=
                   ui::MsgResult::Yes) {
        // Reached only for Collect with an answer other than Yes. For other actions the && stops
        // before the question is asked.
        return;
    }
    act(request);
}

void TF_main::messageAll()
{
    const std::optional<QString> text = ui::askText(QStringLiteral("发送消息"), QStringLiteral("发给全部正在考试的考生的消息："), kMessageLength, this);
    if (!text || text->trimmed().isEmpty())
        return;
    act({invigilation::Action::Message, {}, true, text->trimmed(), 0, consoleuser::Name()});
}

void TF_main::act(const invigilation::Request& request)
{
    // Checked again although the menu disables its items without an exam: the exam can end while a
    // menu or prompt is open, and messageAll is a public slot. The server is dereferenced just
    // below.
    if (!m_server || ExamKSCC_ID < 0) {
        ui::info(QStringLiteral("当前没有正在进行的考试"), this);
        return;
    }
    const invigilation::Outcome outcome = invigilation::Act(*m_server, request);
    if (!outcome.done) {
        ui::error(outcome.message, this);
        return;
    }
    DeskNote->setText(outcome.message);
    // Starting a running QTimer restarts it, so a note that replaces another gets the full
    // interval.
    DeskNoteTimer->start();
    RefreshRoom();
}

void TF_main::showDeskMenuForGridRow(const QPoint& at)
{
    const QModelIndex index = tvgrid->indexAt(at);
    const QAbstractItemModel* model = tvgrid->model();
    if (!index.isValid() || !model)
        return;
    // The number's column is found by its header text, not by position. Changing that caption in
    // the model without changing it here would leave the grid with no desk menu and no error.
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("考生号")) {
            // indexAt works in viewport coordinates, so the same point must be mapped through the
            // viewport, not the table, whose origin lies outside the headers.
            DeskMenu(model->index(index.row(), c).data().toString())->popup(tvgrid->viewport()->mapToGlobal(at));
            return;
        }
}

void TF_main::showDeskMenuForSeat(int rosterId, const QPoint& globalPos)
{
    // Turns the roster id a tile reports into the number DeskMenu works with. If the seat has left
    // the view meanwhile, no menu opens.
    for (const room::Seat& s : RoomView->Tiles->Room().seats)
        if (s.rosterId == rosterId) {
            DeskMenu(s.number)->popup(globalPos);
            return;
        }
}

void TF_main::showAuditLog()
{
    // The running exam's id if there is one, otherwise the one Control holds, so the log can also
    // be opened when no exam is running.
    auto* window = new Tf_audit(*DataModule1, ExamKSCC_ID >= 0 ? ExamKSCC_ID.load() : Control->FKSCC_ID, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}
