// The invigilator's actions from the console: the desk menu of a room tile and of a live grid
// row, the message to every desk, what reaches the component, and what a refusal shows.
#include "app/Invigilation.h"
#include "util/ConsoleUser.h"
#include "app/MainWindowFixture.h"
#include "app/w_room.h"
#include "results/w_audit.h"

#include <QContextMenuEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

// Answers the input boxes while it lives, from a queue (empty: cancelled).
class ScriptedInput {
public:
    // The parameter hides the member of the same name, so the lambda has to reach the queue
    // through this->answers. The lambda also captures this, so the object must stay at its address
    // until the destructor puts the previous responder back.
    explicit ScriptedInput(std::deque<std::optional<QString>> answers) : answers(std::move(answers))
    {
        m_previous = ui::setInputResponder([this](const ui::InputRequest& r) {
            asked.push_back(r);
            // A request beyond the end of the queue gets the same answer as a scripted nullopt, so
            // a script that is too short looks like a user who cancels. The request is recorded
            // either way, since asked grows before the queue is looked at.
            if (this->answers.empty())
                return std::optional<QString>();
            std::optional<QString> a = this->answers.front();
            this->answers.pop_front();
            return a;
        });
    }
    ~ScriptedInput() { ui::setInputResponder(m_previous); }
    std::deque<std::optional<QString>> answers;
    std::vector<ui::InputRequest> asked;

private:
    ui::InputResponder m_previous;
};

class DeskMenuTest : public MainWindowFixture {
protected:
    // During the exam, 1001 paused with a hand raised, the room view shown.
    TF_main& openWithADesk()
    {
        TF_main& w = openDuringExam();
        // The sessions text is in place before the room page is made current, so whatever the page
        // reads on being shown already holds 1001. Both flags matter to the tests: paused turns
        // the pause item into DeskResume, and handRaised enables DeskHandled.
        recorder->sessions = R"({"liveSlot":1,"sessions":[{"mode":"exam","slotId":1,"rosterId":1,"examineeNumber":"1001","online":true,
            "state":"考试中","paused":true,"handRaised":true}]})";
        w.MainPages->setCurrentWidget(w.RoomView);
        return w;
    }
    // Builds a fresh menu for each call and deletes it, as the caller of DeskMenu owns it. A
    // failed ASSERT leaves only this helper, not the test that called it, so callers check the
    // effect themselves, for example by counting the recorded actions.
    void trigger(TF_main& w, const QString& number, const char* action)
    {
        QMenu* menu = w.DeskMenu(number);
        QAction* a = menu->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
        delete menu;
    }
    // Needs at least one recorded action, since back() on an empty list is undefined.
    QJsonObject lastAction() { return QJsonDocument::fromJson(recorder->actions.back()).object(); }
};

TEST_F(DeskMenuTest, EachMenuItemSendsItsActionWithTheOperator)
{
    TF_main& w = openWithADesk();
    // This name has to come back as the operator of every request below, though no menu item asks
    // for it.
    consoleuser::Set(QStringLiteral("监考甲"));
    struct Case {
        const char* item;
        std::optional<QString> input;
        std::vector<ui::MsgResult> answers;
        const char* action;
        const char* field;
        QJsonValue value;
    };
    // Two rows also pin a conversion: the blanks around the message text are trimmed, and the
    // typed "15" must arrive as the JSON number 15, because a QJsonValue holding the string "15"
    // does not compare equal to it. Only DeskCollect needs a Yes from a message box.
    const Case cases[] = {
        {"DeskMessage", QStringLiteral(" 请安静 "), {}, "message", "text", QStringLiteral("请安静")},
        {"DeskResume", std::nullopt, {}, "resume", nullptr, {}}, // paused: the menu offers 继续
        {"DeskExtend", QStringLiteral("15"), {}, "extend", "minutes", 15},
        {"DeskCollect", std::nullopt, {ui::MsgResult::Yes}, "collect", nullptr, {}},
        {"DeskAllowMove", std::nullopt, {}, "allowMove", nullptr, {}},
        {"DeskUnlock", std::nullopt, {}, "unlock", nullptr, {}},
        {"DeskHandled", std::nullopt, {}, "handled", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Both scripts live for one round, so an answer left unused by one item cannot reach the
        // next.
        ScriptedInput input({c.input});
        ScriptedMessages boxes;
        for (ui::MsgResult a : c.answers)
            boxes.answers.push_back(a);
        const qsizetype before = recorder->actions.size();
        trigger(w, QStringLiteral("1001"), c.item);
        // Exactly one more than before: this rules out an item that sends twice and makes sure
        // lastAction() below reads this item's request, not that of the round before.
        ASSERT_EQ(recorder->actions.size(), before + 1);
        const QJsonObject sent = lastAction();
        EXPECT_EQ(sent.value(QStringLiteral("action")).toString(), QString::fromLatin1(c.action));
        EXPECT_EQ(sent.value(QStringLiteral("examineeNumber")).toString(), QStringLiteral("1001"));
        EXPECT_EQ(sent.value(QStringLiteral("operator")).toString(), QStringLiteral("监考甲"));
        if (c.field) {
            EXPECT_EQ(sent.value(QString::fromLatin1(c.field)), c.value);
        }
        EXPECT_TRUE(w.DeskNote->text().contains(QStringLiteral("1001"))) << w.DeskNote->text().toStdString();
    }
    // The same action starts and ends an exam, so triggering it while one runs ends it.
    w.btn_start->trigger();
}

TEST_F(DeskMenuTest, CancellingAsksNothingOfTheServerAndARefusalIsShown)
{
    TF_main& w = openWithADesk();
    {
        // One nullopt for the message box and one for the minutes box. DeskCollect opens no input
        // box; it is stopped by the No below. After all three the recorder must still be empty.
        ScriptedInput input({std::nullopt, std::nullopt});
        trigger(w, QStringLiteral("1001"), "DeskMessage");
        trigger(w, QStringLiteral("1001"), "DeskExtend");
        ScriptedMessages boxes{ui::MsgResult::No};
        trigger(w, QStringLiteral("1001"), "DeskCollect");
        EXPECT_TRUE(recorder->actions.isEmpty());
    }
    // The error text of the answer must reach the user word for word, in a single box and without
    // the status number.
    recorder->deskAnswer = R"({"error":"该考生已交卷","status":409})";
    ScriptedMessages boxes;
    trigger(w, QStringLiteral("1001"), "DeskAllowMove");
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("该考生已交卷")});
    // Not paused, no hand: the menu offers 暂停 and no 已处理.
    QMenu* menu = w.DeskMenu(QStringLiteral("1002"));
    // The stubbed sessions hold no entry for 1002, so nothing marks it as paused or with a hand
    // raised. DeskPause then takes the place of DeskResume, while DeskHandled stays in the menu
    // but is disabled.
    EXPECT_NE(menu->findChild<QAction*>(QStringLiteral("DeskPause")), nullptr);
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("DeskHandled"))->isEnabled());
    delete menu;
    w.btn_start->trigger();
}

TEST_F(DeskMenuTest, AMessageToEveryDeskAndTheMenusOfTheTilesAndTheGrid)
{
    TF_main& w = openWithADesk();
    // The answer lists two actions although the stubbed sessions hold only 1001. The note must
    // therefore say 2, which shows that it counts the server's answer and not the desks on screen.
    recorder->deskAnswer = R"({"ok":true,"actions":[{"examineeNumber":"1001","auditId":1},{"examineeNumber":"1002","auditId":2}]})";
    {
        ScriptedInput input({QStringLiteral("还有十分钟")});
        w.RoomView->RoomMessageAll->click();
    }
    const QJsonObject sent = lastAction();
    EXPECT_TRUE(sent.value(QStringLiteral("all")).toBool());
    EXPECT_EQ(sent.value(QStringLiteral("text")).toString(), QStringLiteral("还有十分钟"));
    EXPECT_EQ(w.DeskNote->text(), QStringLiteral("消息已发给 2 名考生"));

    // A right click on a tile, and on a grid row, opens the menu of that examinee.
    for (QWidget* where : {static_cast<QWidget*>(w.RoomView->Tiles), w.tvgrid->viewport()}) {
        // Both points belong to the first entry, tile 0 and grid row 0, which is examinee 1001.
        // They are in the coordinates of the widget that gets the event, for the grid its viewport
        // and not the table itself.
        const QPoint at = where == w.RoomView->Tiles ? w.RoomView->Tiles->TileRect(0).center()
                                                     : w.tvgrid->visualRect(w.tvgrid->model()->index(0, 1)).center();
        if (where != w.RoomView->Tiles)
            w.MainPages->setCurrentIndex(0);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, where->mapToGlobal(at));
        // The menu has to open without blocking: if it ran its own loop, sendEvent would not
        // return and the checks below would not be reached while it is open.
        QApplication::sendEvent(where, &click);
        QApplication::processEvents();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QStringLiteral("DeskMenu"));
        EXPECT_TRUE(menu->actions().front()->text().startsWith(QStringLiteral("1001"))) << menu->actions().front()->text().toStdString();
        // Closed and processed before the next round, or activePopupWidget() could still return
        // this menu and the grid's check would pass on the tile's menu.
        menu->close();
        QApplication::processEvents();
    }
    w.btn_start->trigger();
}

TEST_F(DeskMenuTest, TheRecordOfActionsShowsTheSlotsRows)
{
    TF_main& w = openWithADesk();
    // The third row has _ccid 2 while the live slot is 1, so of the three rows two are expected in
    // the log. The null in the second row stands for an action with no confirmation time.
    for (const char* row : {"('2027-01-02 09:00:00','监考甲',1,1,'1001','a-1','暂停','','2027-01-02 09:00:01')",
                            "('2027-01-02 09:01:00','监考甲',1,2,'1002','','发送消息','请安静',null)",
                            "('2027-01-02 09:02:00','监考乙',2,1,'1001','','延时','5',null)"})
        DataModule1->ExecSql(QStringLiteral("insert into 操作记录 (时间,操作员,_ccid,_ksid,考生号,尝试号,操作,值,确认时间) values ") + QString::fromUtf8(row));
    w.RoomView->RoomAuditLog->click();
    auto* log = w.findChild<Tf_audit*>();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->windowTitle(), QStringLiteral("操作记录"));
    const QAbstractItemModel* m = log->tvgrid1->model();
    ASSERT_EQ(m->rowCount(), 2) << "the live slot's, not another's";
    QStringList shown;
    // Hidden columns are left out of the comparison, so the ids and 尝试号 must not be visible. 姓名 is
    // not among the inserted columns, so the log has to add it to the row by itself.
    for (int c = 0; c < m->columnCount(); ++c)
        if (!log->tvgrid1->isColumnHidden(c))
            shown << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(shown.join(u','), QStringLiteral("时间,操作员,考生号,姓名,操作,值,确认时间"));
    log->close();
    w.btn_start->trigger();
}

TEST_F(DeskMenuTest, WithoutAnExamTheMenuActsOnNobody)
{
    TF_main& w = open();
    QMenu* menu = w.DeskMenu(QStringLiteral("1001"));
    // Entries without an object name, such as separators and headings, are passed over; each named
    // item must be there but disabled.
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && !a->objectName().isEmpty()) {
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        }
    delete menu;
}

TEST(InvigilationRequest, TheOutcomeSaysWhatWasDoneOrRefused)
{
    using invigilation::Action;
    const invigilation::Request one{Action::Extend, QStringLiteral("1001"), false, {}, 5, QStringLiteral("甲")};
    // Compared byte for byte: the keys stand in alphabetical order without spaces, and the false
    // flag and the empty text of the request leave no trace in the JSON.
    EXPECT_EQ(invigilation::RequestJson(one), QByteArray(R"({"action":"extend","examineeNumber":"1001","minutes":5,"operator":"甲"})"));
    struct Case {
        QByteArray answer;
        bool done;
        const char16_t* message;
    };
    // One row per kind of answer: a success, whose message is built from the request's number and
    // action; a refusal, whose error text is passed on; an empty answer, read as a component
    // without these actions; and text that is not JSON.
    const Case cases[] = {
        {R"({"ok":true,"actions":[{"examineeNumber":"1001","auditId":3}]})", true, u"已对考生 1001 执行“延时”"},
        {R"({"error":"当前没有正在进行的考试","status":409})", false, u"当前没有正在进行的考试"},
        {"", false, u"考试服务器组件不支持监考操作"},
        {"not json", false, u"考试服务器的答复无法识别"},
    };
    for (const Case& c : cases) {
        const invigilation::Outcome o = invigilation::OutcomeOf(one, c.answer);
        EXPECT_EQ(o.done, c.done);
        EXPECT_EQ(o.message, QString::fromUtf16(c.message));
    }
}

} // namespace
