/*
 * Drives the examinee register window and its edit dialog through their own buttons and menu
 * actions, then checks what the user is shown and what the database holds. Dialogs and questions
 * run inside the click that opens them, so the replies are prepared beforehand: ModalScript
 * handlers work the edit dialog, messages.answers feeds the questions, ScriptedFiles feeds the
 * file chooser, and messages.asked records what came up. Adding and importing change the window's
 * list first, and saving brings the rows into 考生档案, so the tests compare the model's row count
 * with examinees(). The expected counts start from three examinees already in the register.
 */
#include "examinees/RegisterFixture.h"
#include "examinees/SheetFiles.h"
#include "examinees/W_Ksda_Edit.h"
#include "examinees/w_da.h"
#include "support/ModalScript.h"
#include "support/ScriptedFiles.h"
#include "support/CommandPictures.h"
#include "support/Screenshot.h"
#include "util/IniFile.h"

#include <QCheckBox>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

// Adds two shortcuts for the tests below: a complete add through the dialog, and access to the ini
// file that holds the dialog's options.
class RegisterWindowTest : public RegisterFixture {
protected:
    // Adds through the window's "添加" with the dialog's proposal as it comes, or the given texts.
    void addThroughDialog(Tf_da& w, const QStringList& texts = {})
    {
        // The handler has to be registered before btn_da_add is clicked: the dialog opens, is
        // filled and closes within that click.
        ModalScript script;
        script.when<TF_Ksda_Edit>([&](TF_Ksda_Edit& d) {
            // Order matters, as texts are matched by position: number, name, identity card,
            // password. There are four boxes and the loop has no bound of its own, so a caller may
            // pass four texts at most.
            QLineEdit* boxes[] = {d.cxTextEdit1, d.cxTextEdit2, d.cxTextEdit3, d.cxTextEdit4};
            // A null QString() leaves the box as the dialog proposed it, while an empty but
            // non-null string would overwrite it. {QString(), "甲", "证", QString()} therefore keeps
            // the proposed number and password.
            for (int i = 0; i < texts.size(); ++i)
                if (!texts[i].isNull())
                    boxes[i]->setText(texts[i]);
            d.cxButton1->click();
        });
        w.btn_da_add->click();
        EXPECT_EQ(script.ran, 1);
    }
    IniFile& config() { return *DataModule1->ConfigIni; }
};

TEST_F(RegisterWindowTest, ShowsTheColumnsAsShipped)
{
    exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (1,3725)"));
    Tf_da w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("考生档案"));
    EXPECT_EQ(w.size(), QSize(742, 491));
    QStringList headers;
    QHeaderView* header = w.tvgrid1->horizontalHeader();
    // Walks the positions as they appear on screen and maps each to its model column, so a moved
    // column changes the result. Hidden columns are skipped, which lets the model carry more
    // columns than the user sees.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!w.tvgrid1->isColumnHidden(logical))
            headers << w.tvgrid1->model()->headerData(logical, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers, (QStringList{"考生号", "姓名", "密码", "身份证号", "练习次数", "学时"}));
    EXPECT_EQ(w.btn_da_add->size(), QSize(62, 53));
    EXPECT_GT(w.btn_da_dr->x(), w.btn_ref_da->x() + 200) << "import and export sit at the right edge";
    // Separators have no text worth comparing, so they are recorded as "-" and their position is
    // checked along with the captions.
    QStringList menu;
    for (QAction* a : w.PopupMenu1->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, (QStringList{"重置当前考生", "-", "重置所有考生"}));
}

// With no counter row, the first add proposes 1002 and the examinee saved gets _id 2.
TEST_F(RegisterWindowTest, FirstAddProposes1002)
{
    // Both tables are emptied, so neither a stored counter nor an existing examinee can influence
    // the proposal.
    exec(QStringLiteral("delete from 表唯一ID"));
    exec(QStringLiteral("delete from 考生档案"));
    Tf_da w;
    w.show();
    // Filled inside the handler and checked after the click, since the dialog and its boxes belong
    // to the add that is running.
    QString proposed, password;
    bool locked = false;
    ModalScript script;
    script.when<TF_Ksda_Edit>([&](TF_Ksda_Edit& d) {
        saveScreenshot(d, "examinee_edit.png");
        proposed = d.cxTextEdit1->text();
        password = d.cxTextEdit4->text();
        locked = !d.cxTextEdit4->isEnabled();
        d.cxTextEdit2->setText(QStringLiteral("新生"));
        d.cxTextEdit3->setText(QStringLiteral("110"));
        d.cxButton1->click();
    });
    w.btn_da_add->click();
    EXPECT_EQ(proposed, QStringLiteral("1002"));
    EXPECT_EQ(password, QStringLiteral("580429"));
    EXPECT_TRUE(locked);
    // The add alone leaves the examinee pending; the query for _id below finds the row because of
    // this save.
    w.btn_da_save->click();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("保存成功"));
    EXPECT_EQ(scalar(QStringLiteral("select _id from 考生档案 where 考生号='1002'")).toInt(), 2);
}

// 1002 already belongs to one of the three examinees, so the add ends in one error message and the
// list stays at three rows.
TEST_F(RegisterWindowTest, DuplicateNumberIsRefused)
{
    Tf_da w;
    w.show();
    addThroughDialog(w, {QStringLiteral("1002"), QStringLiteral("某"), QStringLiteral("证"), QString()});
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("考生号 1002 已经存在不能输入"));
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Error);
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 3);
}

// Refresh with pending changes asks: No drops them (the id stays used), Cancel keeps them,
// Yes saves them.
TEST_F(RegisterWindowTest, RefreshAsksAboutPendingChanges)
{
    Tf_da w;
    w.show();
    addThroughDialog(w, {QString(), QStringLiteral("甲"), QStringLiteral("证"), QString()});
    ASSERT_EQ(w.tvgrid1->model()->rowCount(), 4);
    // Read after the add but before any save: the add has already moved the counter in the
    // database, although the examinee exists just in the list.
    const int counter = scalar(QStringLiteral("select IdValue from 表唯一ID where Tablename='考生档案'")).toInt();

    // Queued before the click, because the question is put and answered while the click is still
    // running.
    messages.answers.push_back(ui::MsgResult::Cancel);
    w.btn_ref_da->click();
    EXPECT_EQ(messages.asked.back().text, QStringLiteral("有未保存的修改，是否保存？"));
    EXPECT_EQ(messages.asked.back().buttons, ui::MsgButtons::YesNoCancel);
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 4);

    // The pending row goes, so list and table are both back at three. The counter keeps its value,
    // which means the dropped examinee's id is not handed out again.
    messages.answers.push_back(ui::MsgResult::No);
    w.btn_ref_da->click();
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 3);
    EXPECT_EQ(examinees(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select IdValue from 表唯一ID where Tablename='考生档案'")).toInt(), counter);

    addThroughDialog(w, {QString(), QStringLiteral("乙"), QStringLiteral("证"), QString()});
    messages.answers.push_back(ui::MsgResult::Yes);
    w.btn_ref_da->click();
    EXPECT_EQ(examinees(), 4);
    // The row saved now must have an id above the counter noted earlier; an equal id would mean
    // that the dropped examinee's id was reused.
    EXPECT_GT(scalar(QStringLiteral("select _id from 考生档案 where 姓名='乙'")).toInt(), counter) << "no id is used twice";
}

// Cancel must veto the close and keep the pending row, as the second close still has something to
// ask about. Yes saves it, which takes the table from three examinees to four.
TEST_F(RegisterWindowTest, ClosingAsksAboutPendingChanges)
{
    Tf_da w;
    w.show();
    addThroughDialog(w, {QString(), QStringLiteral("甲"), QStringLiteral("证"), QString()});
    messages.answers.push_back(ui::MsgResult::Cancel);
    w.close();
    EXPECT_TRUE(w.isVisible());
    messages.answers.push_back(ui::MsgResult::Yes);
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(examinees(), 4);
}

// Closed by the title bar, answered "否": asked once, closed, the pending examinee dropped.
TEST_F(RegisterWindowTest, ClosingAnsweredNoAsksOnce)
{
    Tf_da w;
    w.show();
    addThroughDialog(w, {QString(), QStringLiteral("甲"), QStringLiteral("证"), QString()});
    // Counted relative to what was asked so far, so messages from the add cannot disturb the
    // check.
    const size_t before = messages.asked.size();
    messages.answers.push_back(ui::MsgResult::No);
    messages.answers.push_back(ui::MsgResult::Cancel); // a second question would keep it open
    w.close();
    EXPECT_EQ(messages.asked.size(), before + 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(examinees(), 3);
}

// What reads the list again (the two resets, delete all) settles pending work first: 取消 keeps
// it, nothing else happens.
TEST_F(RegisterWindowTest, ResetsAskAboutPendingWorkFirst)
{
    Tf_da w;
    w.show();
    addThroughDialog(w, {QString(), QStringLiteral("甲"), QStringLiteral("证"), QString()});
    // The reset of the current examinee needs a current row; without one it could return silently
    // and no question would be recorded.
    w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(0, 0));
    // One loop serves all three commands because Cancel leaves the pending examinee in place, so
    // each round starts from the same four rows.
    for (const std::function<void()>& act : std::vector<std::function<void()>>{
             [&] { w.N1->trigger(); }, [&] { w.N2->trigger(); }, [&] { w.btn_da_alldel->click(); }}) {
        const size_t before = messages.asked.size();
        messages.answers.push_back(ui::MsgResult::Cancel);
        act();
        // Exactly one more question: after Cancel the command must not go on to its own
        // confirmation.
        ASSERT_EQ(messages.asked.size(), before + 1);
        EXPECT_EQ(messages.asked.back().text, QStringLiteral("有未保存的修改，是否保存？"));
        EXPECT_EQ(w.tvgrid1->model()->rowCount(), 4) << "the pending examinee is still listed";
    }
    messages.answers.push_back(ui::MsgResult::Yes); // save, then the reset's own question
    messages.answers.push_back(ui::MsgResult::Yes);
    w.N2->trigger();
    // Four rows in the table show that the first Yes saved the pending examinee before the reset
    // ran.
    EXPECT_EQ(examinees(), 4);
}

// Every command of the toolbar has a picture of its own (删除 and 全部删除 shared one).
TEST_F(RegisterWindowTest, EveryToolbarCommandHasItsOwnPicture)
{
    Tf_da w;
    w.show();
    saveScreenshot(w, "register_window.png");
    const CommandPictures pictures = commandPictures(w);
    EXPECT_TRUE(pictures.lookAlike.isEmpty()) << pictures.lookAlike.join(u' ').toStdString() << " look like another command";
    // Guards the check above, which would also pass if no pictures were found and there was
    // nothing to compare.
    EXPECT_GE(pictures.pictured, 7);
}

// Covers both states of the dialog in edit mode: with a current examinee the number is locked and
// the other boxes can be changed; with an empty list the number is locked and blank, so OK cannot
// succeed.
TEST_F(RegisterWindowTest, EditKeepsTheNumberAndEmptyListOpensALockedDialog)
{
    Tf_da w;
    w.show();
    // Row 1 is the examinee numbered 1002 with _id 2, which the handler and the later query rely
    // on.
    w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(1, 1));
    ModalScript script;
    script.when<TF_Ksda_Edit>([](TF_Ksda_Edit& d) {
        EXPECT_FALSE(d.cxTextEdit1->isEnabled());
        EXPECT_EQ(d.cxTextEdit1->text(), QStringLiteral("1002"));
        EXPECT_EQ(d.cxTextEdit4->text(), QStringLiteral("pw"));
        EXPECT_TRUE(d.cxTextEdit4->isEnabled()) << "no default password in edit mode";
        d.cxTextEdit2->setText(QStringLiteral("改名"));
        d.cxButton1->click();
    });
    // Emits the view's signal directly, which tests the connection to the edit command without
    // depending on where the cell lies on screen.
    emit w.tvgrid1->doubleClicked(w.tvgrid1->currentIndex());
    EXPECT_EQ(script.ran, 1);
    w.btn_da_save->click();
    EXPECT_EQ(scalar(QStringLiteral("select 姓名 from 考生档案 where _id=2")).toString(), QStringLiteral("改名"));

    // The rows are deleted behind the window's back, so the list has to be read again before it is
    // empty.
    exec(QStringLiteral("delete from 考生档案"));
    w.Register()->Refresh();
    // The save above left its own message; clearing makes the refusal below the first and only
    // entry.
    messages.asked.clear();
    ModalScript empty;
    empty.when<TF_Ksda_Edit>([](TF_Ksda_Edit& d) {
        EXPECT_FALSE(d.cxTextEdit1->isEnabled());
        EXPECT_TRUE(d.cxTextEdit1->text().isEmpty());
        // With no number OK is refused and the dialog stays open. The handler must then press
        // cxButton2, or the call that opened the dialog would not return.
        d.cxButton1->click();
        EXPECT_TRUE(d.isVisible());
        d.cxButton2->click();
    });
    // Called as a method, because an empty list has no valid index to send with doubleClicked.
    w.tvgrid1DblClick();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("请输入考生号"));
}

// One press of OK: the four texts typed, the message expected and the object name of the box that
// should then have the focus. The texts are UTF-8 and are converted with fromUtf8 before use.
struct OkCase {
    const char* number;
    const char* name;
    const char* idCard;
    const char* password;
    const char* message; // nullptr: accepted
    const char* focused;
};

class EditDialogOk : public RegisterWindowTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(EditDialogOk, ChecksTheBoxesInOrder)
{
    // Both options are switched off before the dialog is constructed, so it neither fills nor
    // locks a box and the texts come from the case alone.
    config().WriteBool(QStringLiteral("配置"), QStringLiteral("默认密码"), false);
    config().WriteBool(QStringLiteral("配置"), QStringLiteral("自动生成考生号"), false);
    TF_Ksda_Edit d;
    d.show();
    d.cxTextEdit1->setText(QString::fromUtf8(GetParam().number));
    d.cxTextEdit2->setText(QString::fromUtf8(GetParam().name));
    d.cxTextEdit3->setText(QString::fromUtf8(GetParam().idCard));
    d.cxTextEdit4->setText(QString::fromUtf8(GetParam().password));
    d.cxButton1->click();
    if (!GetParam().message) {
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(messages.asked.empty());
        return;
    }
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QString::fromUtf8(GetParam().message));
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Error);
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("提示"));
    EXPECT_TRUE(d.isVisible());
    // Asks the dialog for its own focus child, which is known even when the window is not the
    // active one.
    EXPECT_EQ(d.focusWidget() ? d.focusWidget()->objectName() : QString(),
              QString::fromUtf8(GetParam().focused));
}

// The first empty box decides the message, from top to bottom: with all four empty, it is the
// number that is asked for. The last case puts a single space in each box and is accepted, so the
// check is for empty text and does not trim.
INSTANTIATE_TEST_SUITE_P(Cases, EditDialogOk,
                         ::testing::Values(OkCase{"", "", "", "", "请输入考生号", "cxTextEdit1"},
                                           OkCase{"1", "", "", "", "请输入姓名", "cxTextEdit2"},
                                           OkCase{"1", "a", "", "p", "请输入身份证号", "cxTextEdit3"},
                                           OkCase{"1", "a", "c", "", "请输入密码", "cxTextEdit4"},
                                           OkCase{" ", " ", " ", " ", nullptr, ""}));

// Options are written at once on click and count from the next dialog; with both off the
// boxes start empty and editable.
TEST_F(RegisterWindowTest, OptionsTakeEffectNextTime)
{
    {
        // The inner block destroys this dialog before the next one is built, so what the second
        // shows comes from the stored options.
        TF_Ksda_Edit d;
        d.show();
        EXPECT_EQ(d.cxCheckBox2->text(), QStringLiteral("默认580429"));
        // Clicks near the left edge, where the indicator is. The middle of a check box that is
        // wider than its caption can lie outside the area that reacts to the mouse.
        QTest::mouseClick(d.cxCheckBox1, Qt::LeftButton, {}, QPoint(5, d.cxCheckBox1->height() / 2));
        QTest::mouseClick(d.cxCheckBox2, Qt::LeftButton, {}, QPoint(5, d.cxCheckBox2->height() / 2));
        // Switching the default password off leaves the open dialog as it was: the text stays and
        // the box remains locked.
        EXPECT_EQ(d.cxTextEdit4->text(), QStringLiteral("580429"));
        EXPECT_FALSE(d.cxTextEdit4->isEnabled());
        // Read back while the dialog is still open and before OK or Cancel, so the click itself
        // must have written the value.
        EXPECT_EQ(config().ReadString(QStringLiteral("配置"), QStringLiteral("自动生成考生号"), QString()), QStringLiteral("0"));
        EXPECT_EQ(config().ReadString(QStringLiteral("配置"), QStringLiteral("默认密码"), QString()), QStringLiteral("0"));
    }
    TF_Ksda_Edit next;
    next.show();
    EXPECT_FALSE(next.cxCheckBox1->isChecked());
    EXPECT_TRUE(next.cxTextEdit1->text().isEmpty());
    EXPECT_TRUE(next.cxTextEdit4->text().isEmpty());
    EXPECT_TRUE(next.cxTextEdit4->isEnabled());
}

// Opening the dialog for an add takes a number from the counter, and Cancel does not give it back:
// the first dialog proposes 1005, the second 1006. Gaps in the numbers are therefore expected.
TEST_F(RegisterWindowTest, CancelledAddStillUsesACounterValue)
{
    QStringList proposals;
    for (int i = 0; i < 2; ++i) {
        TF_Ksda_Edit d;
        d.show();
        proposals << d.cxTextEdit1->text();
        d.cxButton2->click();
    }
    EXPECT_EQ(proposals, (QStringList{"1005", "1006"}));
}

// The four captions end at one edge, so their colons line up in any font (their texts pad
// with spaces, which a proportional font does not make as wide as a character).
TEST_F(RegisterWindowTest, TheEditDialogsColonsLineUp)
{
    TF_Ksda_Edit d;
    d.show();
    saveScreenshot(d, "examinee_dialog.png");
    std::set<int> colonEnds;
    int captions = 0;
    for (QLabel* l : d.findChildren<QLabel*>()) {
        // The full-width colon picks out the captions among the dialog's labels; other labels play
        // no part in the comparison.
        if (!l->text().endsWith(QStringLiteral("："))) {
            continue;
        }
        ++captions;
        const int textWidth = l->fontMetrics().horizontalAdvance(l->text());
        // Computes where the drawn text begins inside the label. A right-aligned label at x 10, 80
        // wide with a text of 60, starts at 20 and ends at 10 + 20 + 60 = 90, its right edge,
        // whatever the text's width. Left-aligned it would end at 70 and move with the font.
        const int left = l->alignment().testFlag(Qt::AlignRight) ? l->width() - textWidth : 0;
        colonEnds.insert(l->x() + left + textWidth);
    }
    EXPECT_EQ(captions, 4);
    // A set keeps equal positions once, so a single entry means that all the captions end at the
    // same pixel.
    EXPECT_EQ(colonEnds.size(), 1u);
}

TEST_F(RegisterWindowTest, EnterCyclesAndEscCancels)
{
    // With the default password on, the password box is disabled and cannot take the focus, so the
    // cycle would not pass through it.
    config().WriteBool(QStringLiteral("配置"), QStringLiteral("默认密码"), false);
    TF_Ksda_Edit d;
    d.show();
    // QApplication::focusWidget() is null unless a window of the application is active, and the
    // loop below sends its keys to that widget.
    QApplication::setActiveWindow(&d);
    d.cxTextEdit1->setFocus();
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        // The key goes to whichever box has the focus, so four presses follow the chain once round
        // and end where they began. Enter must not trigger OK on the way, hence the check that the
        // dialog is still visible.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, (QStringList{"cxTextEdit2", "cxTextEdit3", "cxTextEdit4", "cxTextEdit1"}));
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(RegisterWindowTest, DeleteAsksChecksTheRosterAndDeletes)
{
    // Puts the examinee with _id 2 on the roster, which is enough to block a deletion that
    // includes it.
    exec(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid) values (1,1,2)"));
    Tf_da w;
    w.show();
    // With all three selected, one examinee on the roster stops the whole deletion: the table
    // still has three rows, including the two that could have gone.
    w.tvgrid1->selectAll();
    messages.answers.push_back(ui::MsgResult::Yes);
    w.btn_da_del->click();
    ASSERT_EQ(messages.asked.size(), 2u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("是否要删除当前考生，并删除所有记录？"));
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Information);
    EXPECT_EQ(messages.asked[1].text, QStringLiteral("在场次档案中有考生 考生2 的记录，不能删除"));
    EXPECT_EQ(examinees(), 3);
    w.tvgrid1->clearSelection();
    // The third examinee has no roster entry. Its deletion reaches the database at once, as the
    // count drops to two without a save.
    w.tvgrid1->selectRow(2);
    messages.answers.push_back(ui::MsgResult::Yes);
    w.btn_da_del->click();
    EXPECT_EQ(examinees(), 2);
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 2);
}

// With nothing pending, each command goes straight to its own confirmation. No and Cancel leave
// the data alone; Yes on delete all empties both table and list.
TEST_F(RegisterWindowTest, ResetAndDeleteAllAsk)
{
    exec(QStringLiteral("insert into 联网练习 (_ksid,所用时间) values (1,10)"));
    Tf_da w;
    w.show();
    messages.answers.push_back(ui::MsgResult::No);
    w.N2->trigger();
    EXPECT_EQ(messages.asked.back().text, QStringLiteral("是否确定要重置所有的考生练习次数和学时"));
    EXPECT_EQ(messages.asked.back().icon, ui::MsgIcon::Error);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 联网练习")).toInt(), 1);
    messages.answers.push_back(ui::MsgResult::Cancel);
    w.btn_da_alldel->click();
    EXPECT_EQ(messages.asked.back().text, QStringLiteral("是否要删除所有考生，并删除所有记录？"));
    EXPECT_EQ(messages.asked.back().buttons, ui::MsgButtons::YesNoCancel);
    EXPECT_EQ(examinees(), 3);
    messages.answers.push_back(ui::MsgResult::Yes);
    w.btn_da_alldel->click();
    EXPECT_EQ(examinees(), 0);
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 0);
    // Delete and reset-current on an empty list do nothing and ask nothing.
    const size_t asked = messages.asked.size();
    w.btn_da_del->click();
    w.N1->trigger();
    EXPECT_EQ(messages.asked.size(), asked);
}

TEST_F(RegisterWindowTest, ImportThroughTheWindow)
{
    const QString path = folder.file(QStringLiteral("名单.xlsx"));
    std::vector<QVariantList> rows;
    // Numbers 3000 to 4499 as numeric cells, none of them in the register yet. The null password
    // leaves the cell empty, and such an examinee is saved with password "0".
    for (int i = 0; i < 1500; ++i)
        rows.push_back({3000.0 + i, QStringLiteral("学生%1").arg(i), QVariant(), QStringLiteral("证%1").arg(i)});
    // 1001 is already in the register, so this row must be left out and named in the message: 3 +
    // 1500 = 1503 rows, not 1504.
    rows.push_back({1001.0, QStringLiteral("重复"), QStringLiteral("p"), QStringLiteral("c")});
    excel::WriteXlsx(path, ClassList({"考生号", "姓名", "密码", "身份证号"}, rows));
    Tf_da w;
    w.show();
    ScriptedFiles files({ui::FileAnswer{true, path, 1}});
    w.btn_da_dr->click();
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_TRUE(files.asked[0].filter.contains(QStringLiteral("*.xls;*.xlsx;*.csv")));
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(messages.asked[0].text.startsWith(QStringLiteral("档案加载 完成\n其中 1 个考生号与档案或表中前面的行重复，未导入（1001）")))
        << messages.asked[0].text.toStdString();
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 1503) << "the repeat is left out, as the command-line tool does";
    saveScreenshot(w, "register.png");
    // The import must leave the window usable again, with its progress bar hidden.
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.pb_import->isHidden());
    // The imported rows are in the list but not yet in the table, which grows from 3 to 1503 with
    // the save that follows.
    EXPECT_EQ(examinees(), 3);
    w.btn_da_save->click();
    EXPECT_EQ(examinees(), 1503);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考生档案 where 考生号='1001'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 密码 from 考生档案 where 考生号='3000'")).toString(), QStringLiteral("0"));

    // A file that is not a workbook: named in the message, nothing added.
    writeBytes(folder.file(QStringLiteral("假.xls")), "not a workbook");
    // Goes straight to the import, without the file chooser, so no ScriptedFiles answer is needed.
    w.ImportFile(folder.file(QStringLiteral("假.xls")));
    EXPECT_TRUE(messages.asked.back().text.contains(folder.file(QStringLiteral("假.xls"))));
    EXPECT_EQ(w.tvgrid1->model()->rowCount(), 1503);
}

// After an import whose identity-card numbers were left out, the fixed sheet read again offers
// to fill them; taken, they are saved with the register.
TEST_F(RegisterWindowTest, TheFixedSheetOffersToFillTheEmptyIdNumbers)
{
    // The identity number ends in 000, the form an 18-digit number takes once a spreadsheet has
    // kept 15 digits of it. The second file has the same examinee with the full number.
    writeBytes(folder.file(QStringLiteral("a.csv")), "考生号,姓名,密码,身份证号\r\n3001,周一,p1,110101199003071000\r\n");
    writeBytes(folder.file(QStringLiteral("b.csv")), "考生号,姓名,密码,身份证号\r\n3001,周一,p1,\"110101199003071234\"\r\n");
    Tf_da w;
    w.show();
    w.ImportFile(folder.file(QStringLiteral("a.csv")));
    // Saved first, so that the second import meets 3001 as an existing examinee with an empty
    // identity number, not as a new row.
    w.btn_da_save->click();
    messages.asked.clear();
    // One answer for each of the three messages, in order; the Yes has to be second, where the
    // offer to fill the numbers comes up.
    messages.answers = {ui::MsgResult::Ok, ui::MsgResult::Yes, ui::MsgResult::Ok};
    w.ImportFile(folder.file(QStringLiteral("b.csv")));
    ASSERT_EQ(messages.asked.size(), 3u);
    EXPECT_TRUE(messages.asked[1].text.contains(QStringLiteral("是否用表中的身份证号补全"))) << messages.asked[1].text.toStdString();
    w.btn_da_save->click();
    EXPECT_EQ(scalar(QStringLiteral("select 身份证号 from 考生档案 where 考生号='3001'")).toString(), QStringLiteral("110101199003071234"));
}

} // namespace
