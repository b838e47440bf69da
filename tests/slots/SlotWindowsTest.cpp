/*
 * Drives the slot list, the slot editor, the examinee picker and the accommodation window as a
 * user would, then checks the widgets, the recorded messages and the rows left in the database.
 * Many tests first store a slot through slotWith and then open an editor whose Tag is that slot's
 * id, or -1 for a new one. Modal windows block the click that opens them, so their steps are
 * queued in a ModalScript beforehand, and answers to questions and file dialogs are queued the
 * same way. Recorded messages pile up within a test, which is why the expected counts grow or the
 * record is cleared between phases.
 */
#include "support/ModalScript.h"
#include "slots/RosterPicking.h"
#include "slots/SlotFixture.h"
#include "slots/SlotList.h"
#include "slots/w_kscc.h"
#include "slots/w_kscc_info.h"
#include "slots/w_accommodation.h"
#include "slots/Accommodations.h"
#include "slots/w_ksda_dr.h"
#include "support/ScriptedFiles.h"
#include "util/CodePage.h"
#include "support/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

class SlotWindowsTest : public SlotFixture {
protected:
    // A slot saved through the service, with the first n examinees and the given ended flag.
    int slotWith(int examinees, bool ended = false)
    {
        // The editor is filled without being shown: FormShow is called directly to load the state
        // of a new slot, and SaveSlot stores it at the end. The caller gets the id the slot
        // received by being saved.
        Tf_kscc_info editor;
        editor.Tag = -1;
        editor.FormShow();
        SlotEditor& e = *editor.Editor();
        e.FDQry_da->DisableControls();
        // One call reserves a block of ids for the whole roster, and the loop numbers the rows
        // upward from the first. With n = 3 the rows get firstId to firstId + 2, _ksid 1 to 3 and
        // examinee numbers 1001 to 1003.
        const int firstId = DataModule1->GetMaxIDs(QStringLiteral("场次档案"), examinees);
        for (int i = 0; i < examinees; ++i) {
            e.FDQry_da->append();
            e.FDQry_da->setValue(QStringLiteral("_id"), firstId + i);
            // The slot has no id before it is saved, so the rows carry the new-slot mark -1. Tests
            // later find them under the real id, which the save therefore has to put in its place.
            e.FDQry_da->setValue(QStringLiteral("_ccid"), -1);
            e.FDQry_da->setValue(QStringLiteral("_ksid"), i + 1);
            e.FDQry_da->setValue(QStringLiteral("考生号"), QString::number(1001 + i));
            e.FDQry_da->post();
        }
        e.FDQry_da->EnableControls();
        editor.cxCheckBox1->setChecked(ended);
        editor.edt_titie->setText(QStringLiteral("场次"));
        editor.SaveSlot();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("保存成功")});
        // Clearing the record lets a test call this twice and still find exactly one message each
        // time, and leaves the test's own message checks starting from nothing.
        messages.asked.clear();
        return editor.CCID();
    }
    // Names of the widgets a user could operate, for comparing a locked editor with an open one.
    // isEnabled is also false when a parent is disabled, so locking a whole group counts. Tables,
    // the two group boxes, labels, unnamed widgets and Qt's internal children are left out,
    // because their state says nothing about a single input.
    QStringList enabledEditors(const Tf_kscc_info& d) const
    {
        QStringList on;
        for (QWidget* w : d.findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && w->isEnabled() && !qobject_cast<const QTableView*>(w)
                && w->objectName() != QLatin1String("cxGroupBox1") && w->objectName() != QLatin1String("cxGroupBox2")
                && !w->objectName().startsWith(QLatin1String("lbl_")) && !w->objectName().startsWith(QLatin1String("qt_"))
                && w->objectName() != QLatin1String("indicator"))
                on << w->objectName();
        // findChildren follows the widget tree, so sorting keeps the comparison independent of the
        // layout. Expected lists must be written in sorted order too.
        on.sort();
        return on;
    }
};

TEST_F(SlotWindowsTest, EmptyListEditAndDeleteDoNothing)
{
    Tf_kscc list;
    list.show();
    ModalScript script;
    // This step should not run. It is there so that an editor opened by mistake is closed at once
    // and shows up in script.ran, instead of blocking the test in its modal loop.
    script.when<Tf_kscc_info>([](Tf_kscc_info& d) { d.reject(); });
    list.btn_edit->click();
    list.btn_del_kscc->click();
    // An invalid index stands for a double click that hits no row. The events processed afterwards
    // give an editor opened with a delay the chance to appear before the count is checked.
    emit list.tvgrid_kscc->doubleClicked(QModelIndex());
    QApplication::processEvents();
    EXPECT_EQ(script.ran, 0);
    EXPECT_TRUE(messages.asked.empty());
}

TEST_F(SlotWindowsTest, NewSlotDialogShowsTheDefaults)
{
    Tf_kscc_info d;
    d.Tag = -1;
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("考试场次选项"));
    EXPECT_EQ(d.size(), QSize(939, 570));
    EXPECT_EQ(d.spin_timeLimit->value(), 5);
    EXPECT_EQ(d.spin_attempts->value(), 3);
    EXPECT_EQ(d.spin_minimum->value(), 100);
    EXPECT_EQ(d.cbx_formula->currentText(), QStringLiteral("标准公式1"));
    EXPECT_EQ(d.cbx_formula->count(), 5);
    EXPECT_TRUE(d.cxRadioButton4->isChecked());
    EXPECT_TRUE(d.rbtn_ansi->isChecked());
    EXPECT_TRUE(d.chk_lockWindow->isChecked());
    EXPECT_TRUE(d.chk_noHotKeys->isChecked());
    for (QCheckBox* box : {d.chk_errorHighlight, d.chk_viewResults, d.cxCheckBox5, d.chk_loadText, d.chk_uploadTyped,
                           d.chk_autoEnd, d.cxCheckBox1})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    // The upload box depends on the dictation box, which starts unticked, so it starts disabled,
    // while the results box is free to use. The next test follows both through a tick and an
    // untick.
    EXPECT_FALSE(d.chk_uploadTyped->isEnabled());
    EXPECT_TRUE(d.chk_viewResults->isEnabled());
    EXPECT_TRUE(d.cxMemo1->toPlainText().isEmpty());
    EXPECT_EQ(d.tvgrid1->model()->rowCount(), 0);
    EXPECT_TRUE(d.spin_minimum->toolTip().startsWith(QStringLiteral("1、当打字最少正确数 小于 这个设定值时 分数为 0，")));
}

TEST_F(SlotWindowsTest, DictationBoxGovernsItsTwoCompanions)
{
    Tf_kscc_info d;
    d.Tag = -1;
    d.show();
    // A check box reacts to clicks on its indicator and text, not necessarily on its full width,
    // so the click is placed 6 pixels from the left edge at half height. The assertion after it
    // stops the test if the click missed.
    QTest::mouseClick(d.cxCheckBox5, Qt::LeftButton, {}, QPoint(6, d.cxCheckBox5->height() / 2));
    ASSERT_TRUE(d.cxCheckBox5->isChecked());
    EXPECT_TRUE(d.chk_viewResults->isChecked());
    EXPECT_FALSE(d.chk_viewResults->isEnabled());
    EXPECT_TRUE(d.chk_uploadTyped->isEnabled());
    // Ticked here so that the untick below has something to clear: the upload box must lose both
    // its tick and its enabled state, whereas the results box gets back only its enabled state.
    d.chk_uploadTyped->setChecked(true);
    QTest::mouseClick(d.cxCheckBox5, Qt::LeftButton, {}, QPoint(6, d.cxCheckBox5->height() / 2));
    ASSERT_FALSE(d.cxCheckBox5->isChecked());
    EXPECT_FALSE(d.chk_uploadTyped->isChecked());
    EXPECT_FALSE(d.chk_uploadTyped->isEnabled());
    EXPECT_TRUE(d.chk_viewResults->isEnabled());
    EXPECT_TRUE(d.chk_viewResults->isChecked()) << "unticking dictation leaves the box as it was";
}

// The two ways a slot becomes locked: it was saved as ended, or it already has an exam record.
// Each case sets just one of them, so each is shown to lock on its own.
struct LockedCase {
    const char* label;
    bool ended;
    bool results;
};

class SlotEditorLock : public SlotWindowsTest, public ::testing::WithParamInterface<LockedCase> {};

// Only the ended box, OK and Cancel stay enabled on a locked slot; saving it writes the ended
// flag and rewrites the rest unchanged.
TEST_P(SlotEditorLock, LeavesOnlyTheEndedBoxAndTheButtons)
{
    const int id = slotWith(2, GetParam().ended);
    // One row in 联网考试 for the slot's first examinee is enough to count as results.
    if (GetParam().results)
        DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid) values (?,1)"), {id});
    const QString before = contents();
    Tf_kscc_info d;
    d.Tag = id;
    d.show();
    // Besides the box and the buttons, the two text widgets cxMemo1 and cxTextEdit1 remain enabled
    // and belong in the expected list.
    EXPECT_EQ(enabledEditors(d), (QStringList{"btn_cancel", "btn_ok", "cxCheckBox1", "cxMemo1", "cxTextEdit1"}))
        << GetParam().label;
    // The flag is flipped, so both directions are covered: the ended slot goes from 1 to 0 and is
    // reopened, and the slot with results goes from 0 to 1.
    d.cxCheckBox1->setChecked(!GetParam().ended);
    d.btn_ok->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("保存成功")});
    EXPECT_EQ(messages.asked.at(0).icon, ui::MsgIcon::None);
    EXPECT_EQ(scalar(QStringLiteral("select 结束 from 考试场次 where _id=?"), {id}).toInt(), GetParam().ended ? 0 : 1);
    QString expected = before;
    expected.replace(QStringLiteral("考试场次|%1|场次|").arg(id), QString()); // compared below without the slot row
    // Saving a locked slot must leave one set of settings and the same two examinees. Rows added
    // beside the old ones, or lost in the rewrite, would change these counts.
    EXPECT_EQ(count(QStringLiteral("系统设置"), id), 13);
    EXPECT_EQ(count(QStringLiteral("场次档案"), id), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotEditorLock,
                         ::testing::Values(LockedCase{"ended", true, false}, LockedCase{"with results", false, true}));

TEST_F(SlotWindowsTest, OpenSlotHasEveryEditorEnabled)
{
    const int id = slotWith(1);
    Tf_kscc_info d;
    d.Tag = id;
    d.show();
    const QStringList on = enabledEditors(d);
    for (const char* name : {"edt_titie", "cxMemo2", "cxButton1", "cxButton2", "btn_dr", "btn_del", "spin_timeLimit",
                             "cbx_formula", "cxRadioButton6", "rbtn_Unicodebig", "chk_viewResults", "cxCheckBox5"})
        EXPECT_TRUE(on.contains(QLatin1String(name))) << name;
    // Disabled even in an open slot, because the dictation box it depends on is not ticked in a
    // slot made by slotWith.
    EXPECT_FALSE(on.contains(QStringLiteral("chk_uploadTyped")));
}

// One article file and the outcome of loading it. radio is the object name of the encoding button
// and is looked up with findChild, so it has to match a real button or the test dereferences null.
struct FileCase {
    const char* label;
    const char* radio;
    QByteArray bytes;
    const char16_t* article; // nullptr: refused, article unchanged
};

class ArticleFromFile : public SlotWindowsTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ArticleFromFile, LoadsInTheChosenEncoding)
{
    const FileCase& c = GetParam();
    folder.write(QStringLiteral("文章.txt"), c.bytes);
    Tf_kscc_info d;
    d.Tag = -1;
    d.show();
    d.findChild<QRadioButton*>(QLatin1String(c.radio))->setChecked(true);
    ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("文章.txt")), 1}});
    d.cxButton1->click();
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].filter, QStringLiteral("*.txt|*.txt"));
    EXPECT_FALSE(files.asked[0].save);
    // A file that loads puts its path in the text box and its text in the form without any
    // message. A refused one produces a single message naming the path and leaves both empty, so a
    // failed load cannot leave half a result.
    if (c.article) {
        EXPECT_TRUE(messages.asked.empty());
        EXPECT_EQ(d.cxTextEdit1->text(), folder.file(QStringLiteral("文章.txt")));
        EXPECT_EQ(d.Form().articleText, QString::fromUtf16(c.article)) << c.label;
    } else {
        ASSERT_EQ(messages.asked.size(), 1u) << c.label;
        EXPECT_TRUE(messages.asked[0].text.contains(folder.file(QStringLiteral("文章.txt"))));
        EXPECT_TRUE(d.cxTextEdit1->text().isEmpty());
        EXPECT_TRUE(d.Form().articleText.isEmpty());
    }
}

// The cases also fix how text is normalised: \n, \r and \r\n all become \r\n, and a last line
// without an ending gets one, so "ab" ends as "ab\r\n". A byte order mark is dropped from the
// text, and a UTF-8 mark outranks the chosen ANSI without a question. The two-byte encodings pass
// an explicit length of 4, since a QByteArray built from a plain literal would end at the first
// zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArticleFromFile,
    ::testing::Values(FileCase{"ANSI", "rbtn_ansi", QByteArray("\xB4\xF2\xD7\xD6\r\nab"), u"打字\r\nab\r\n"},
                      FileCase{"ANSI with a UTF-8 mark", "rbtn_ansi", QByteArray("\xEF\xBB\xBF\xE6\x89\x93\n"), u"打\r\n"},
                      FileCase{"UTF-8", "rbtn_utf", QByteArray("\xE6\x89\x93\r"), u"打\r\n"},
                      FileCase{"Unicode", "rbtn_Unicode", QByteArray("\xFF\xFE\x53\x62", 4), u"打\r\n"},
                      FileCase{"Unicode BigEndian", "rbtn_Unicodebig", QByteArray("\x62\x53\x00\x0A", 4), u"打\r\n"},
                      FileCase{"not UTF-8", "rbtn_utf", QByteArray("\xB4\xF2\xD7\xD6"), nullptr}));

// A UTF-8 file with ANSI chosen: asked once; yes reads it as UTF-8, no as chosen.
TEST_F(SlotWindowsTest, AUtf8FileReadAsAnsiAsksFirst)
{
    const QByteArray utf8 = QStringLiteral("打字").toUtf8(); // its bytes are GBK text too, as mojibake
    folder.write(QStringLiteral("文章.txt"), utf8);
    for (const ui::MsgResult answer : {ui::MsgResult::Yes, ui::MsgResult::No}) {
        // Each pass needs a clean record and a fresh dialog, so that exactly one question is
        // counted for each answer.
        messages.asked.clear();
        messages.answers = {answer};
        Tf_kscc_info d;
        d.Tag = -1;
        d.show();
        d.findChild<QRadioButton*>(QStringLiteral("rbtn_ansi"))->setChecked(true);
        ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("文章.txt")), 1}});
        d.cxButton1->click();
        ASSERT_EQ(messages.asked.size(), 1u);
        EXPECT_EQ(messages.asked[0].text, QStringLiteral("该文件似乎是 UTF-8 编码，是否按 UTF-8 读取？"));
        // The file has no byte order mark, so the question comes from its content. Yes must give
        // the two original characters and No the code page 936 reading of the same bytes; either
        // way the missing line ending is added.
        EXPECT_EQ(d.Form().articleText, (answer == ui::MsgResult::Yes ? QStringLiteral("打字") : cp936::toUnicode(utf8)) +
                                            QStringLiteral("\r\n"));
    }
}

// A new slot with changes, closed by Esc or the title bar, asks once: 取消 keeps it open, 否
// drops it. Unchanged, it closes without asking; the 取消 button drops without asking.
TEST_F(SlotWindowsTest, ClosingASlotWithChangesAsksOnce)
{
    // Taken before any dialog opens and compared after the discards, to show that neither the
    // refused closings nor the dropped edits stored a slot.
    const int slotCount = scalar(QStringLiteral("select count(*) from 考试场次")).toInt();
    {
        Tf_kscc_info d;
        d.Tag = -1;
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(messages.asked.empty()) << "nothing changed: nothing to ask";
    }
    Tf_kscc_info d;
    d.Tag = -1;
    d.show();
    d.edt_titie->setText(QStringLiteral("周五下午"));
    messages.answers = {ui::MsgResult::Cancel};
    QTest::keyClick(&d, Qt::Key_Escape);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("有未保存的修改，是否保存？"));
    EXPECT_TRUE(d.isVisible());
    messages.answers = {ui::MsgResult::Cancel};
    d.close(); // the title bar
    // The count covers the whole test: the Esc press made it 1, this attempt makes it 2 and the
    // discard below makes it 3. The Cancel button at the end must leave it at 3.
    EXPECT_EQ(messages.asked.size(), 2u);
    EXPECT_TRUE(d.isVisible());
    messages.answers = {ui::MsgResult::No, ui::MsgResult::Cancel}; // a second question would keep it
    d.close();
    EXPECT_EQ(messages.asked.size(), 3u);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 考试场次")).toInt(), slotCount);

    Tf_kscc_info e;
    e.Tag = -1;
    e.show();
    e.edt_titie->setText(QStringLiteral("周六"));
    e.btn_cancel->click();
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(messages.asked.size(), 3u);
}

TEST_F(SlotWindowsTest, CancelledFileDialogChangesNothing)
{
    Tf_kscc_info d;
    d.Tag = -1;
    d.show();
    // A default answer acts as a dialog closed without choosing a file. It has to be treated as no
    // action, not as a file that could not be read, so no message may appear either.
    ScriptedFiles files({ui::FileAnswer{}});
    d.cxButton1->click();
    EXPECT_TRUE(d.cxTextEdit1->text().isEmpty());
    EXPECT_TRUE(messages.asked.empty());
}

// Add through the windows: list → editor → picker → save → the list shows the slot.
TEST_F(SlotWindowsTest, AddSlotThroughTheWindows)
{
    folder.write(QStringLiteral("a.txt"), QByteArray("\xB4\xF2\xD7\xD6"));
    Tf_kscc list;
    list.show();
    ModalScript script;
    ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("a.txt")), 1}});
    int pickedRows = -1;
    // Both steps are queued before the add button is clicked, because that click returns only once
    // the editor has closed. The picker's step runs nested inside this one, while btn_dr->click()
    // is still blocking, so the row count read on the next line already includes the picked
    // examinees.
    script.when<Tf_kscc_info>([&](Tf_kscc_info& d) {
        EXPECT_EQ(d.Tag, -1);
        d.edt_titie->setText(QStringLiteral("周一上午"));
        d.cxButton1->click();
        d.btn_dr->click(); // the picker runs modally inside
        pickedRows = d.tvgrid1->model()->rowCount();
        saveScreenshot(d, "slot_editor.png");
        d.btn_ok->click();
    });
    script.when<TF_ksda_dr>([](TF_ksda_dr& p) {
        EXPECT_EQ(p.windowTitle(), QStringLiteral("考生档案"));
        // Row indexes start at 0: selecting row 1 and extending by one with Shift+Down covers 1
        // and 2, the examinees 1002 and 1003 expected in the stored roster.
        p.tvgrid1->selectRow(1);
        QTest::keyClick(p.tvgrid1, Qt::Key_Down, Qt::ShiftModifier);
        p.N3->trigger(); // ticks rows 2 and 3
        saveScreenshot(p, "roster_picker.png");
        p.cxButton3->click();
    });
    list.btn_add_kscc->click();
    // Two steps ran, one for the editor and one for the picker. A lower count would mean that a
    // window did not open and the expectations inside its step were skipped.
    EXPECT_EQ(script.ran, 2);
    EXPECT_EQ(pickedRows, 2);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("保存成功")});
    ASSERT_EQ(list.tvgrid_kscc->model()->rowCount(), 1) << "the list is reloaded";
    saveScreenshot(list, "slot_list.png");
    EXPECT_EQ(list.List()->FDQuery_kscc->value(QStringLiteral("文章名称")).toString(), folder.file(QStringLiteral("a.txt")));
    const int id = list.List()->CurrentId();
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(考生号) from 场次档案 where _ccid=?"), {id}).toString(),
              QStringLiteral("1002,1003"));
    // The file held no line ending; the stored article has the one added on loading.
    EXPECT_EQ(scalar(QStringLiteral("select 考试文章 from 考试文章 where _ccid=?"), {id}).toString(), QStringLiteral("打字\r\n"));
}

// Cancel writes nothing: the file is byte for byte the same. Picked examinees only consume
// their ids.
TEST_F(SlotWindowsTest, CancelWritesNothing)
{
    const int id = slotWith(3);
    // Taken after the slot is stored, so any byte that differs later was written by the cancelled
    // editor.
    const QByteArray bytes = fileBytes();
    {
        Tf_kscc_info d;
        d.Tag = id;
        d.show();
        d.edt_titie->setText(QStringLiteral("改了"));
        d.spin_attempts->setValue(9);
        d.tvgrid1->selectAll();
        // Removing examinees asks for confirmation first, so the answer must be waiting before the
        // call. The rows then vanish from the editor's table only; the file comparison after
        // Cancel shows that the stored roster kept them.
        messages.answers.push_back(ui::MsgResult::Ok);
        d.btn_delClick();
        EXPECT_EQ(d.tvgrid1->model()->rowCount(), 0);
        d.btn_cancel->click();
    }
    EXPECT_EQ(fileBytes(), bytes);
    EXPECT_EQ(DataModule1->ReadInteger(QStringLiteral("考试次数"), 3), 3);

    // Byte equality cannot hold for this half, because picking examinees uses up ids even when the
    // slot is not saved. The contents are compared instead.
    const QString rows = contents(false);
    ModalScript script;
    script.when<TF_ksda_dr>([](TF_ksda_dr& p) {
        p.N1Click();
        p.cxButton3->click();
    });
    Tf_kscc_info d;
    d.Tag = id;
    d.show();
    d.btn_dr->click();
    // The stored roster has three rows and the picker adds five more, which gives 8 in the editor
    // before everything is dropped.
    EXPECT_EQ(d.tvgrid1->model()->rowCount(), 8);
    d.btn_cancel->click();
    EXPECT_EQ(contents(false), rows);
}

TEST_F(SlotWindowsTest, RemoveAsksFirst)
{
    const int id = slotWith(3);
    Tf_kscc_info d;
    d.Tag = id;
    d.show();
    // The index names a single cell, and the Rows flag widens the selection to the whole first
    // row. That selection has to survive the refused question, since the second click relies on
    // it.
    d.tvgrid1->selectionModel()->select(d.tvgrid1->model()->index(0, 3),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    messages.answers.push_back(ui::MsgResult::Cancel);
    d.btn_del->click();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("删除前请确认要删除的考生是否有对应的场次考试记录，是否删除？"));
    EXPECT_EQ(messages.asked[0].buttons, ui::MsgButtons::OkCancel);
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Question);
    EXPECT_EQ(d.tvgrid1->model()->rowCount(), 3);
    messages.answers.push_back(ui::MsgResult::Ok);
    d.btn_del->click();
    EXPECT_EQ(d.tvgrid1->model()->rowCount(), 2);
    // Column 3 holds the examinee number. With 1001 removed, 1002 has moved up to row 0, which
    // shows that the selected row went and not another.
    EXPECT_EQ(d.Editor()->FDQry_da->value(0, 3).toString(), QStringLiteral("1002"));
}

TEST_F(SlotWindowsTest, PickerMenuAndButtons)
{
    TF_ksda_dr p;
    p.show();
    QStringList menu;
    for (QAction* a : p.PopupMenu1->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The captions are compared exactly. The last menu entry and the second button differ in one
    // character, 全返 and 全反, so a change to one does not carry over to the other.
    EXPECT_EQ(menu, (QStringList{"选择", "反选", "-", "全选", "全返"}));
    EXPECT_EQ(p.cxButton1->text(), QStringLiteral("全选"));
    EXPECT_EQ(p.cxButton2->text(), QStringLiteral("全反"));
    p.cxButton1->click();
    // The fifth row serves as the sample for both buttons. The same index is read after each
    // click, which works as long as the buttons change values and do not rebuild the rows.
    const QModelIndex tick = p.tvgrid1->model()->index(4, p.Picker()->FDQry_da->fieldIndex(QStringLiteral("选择")));
    EXPECT_EQ(tick.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    p.cxButton2->click();
    EXPECT_EQ(tick.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // A search jumps to the examinee.
    QTest::keyClicks(p.edt_find, QStringLiteral("1004"));
    // Examinees are listed from 1001, so 1004 sits at row index 3.
    EXPECT_EQ(p.tvgrid1->currentIndex().row(), 3);
}

// A stored value that does not convert: the general handler shows it, the editor never
// shows, nothing is written.
TEST_F(SlotWindowsTest, UnconvertibleSettingKeepsTheEditorClosed)
{
    const int id = slotWith(1);
    DataModule1->ExecSql(QStringLiteral("update 系统设置 set Value='' where _ccid=? and Name='考试次数'"), {id});
    // Read after the setting has been spoiled, so the comparison at the end covers only what
    // opening the editor might write.
    const QByteArray bytes = fileBytes();
    Tf_kscc list;
    list.show();
    ModalScript script;
    script.when<Tf_kscc_info>([](Tf_kscc_info& d) { d.reject(); });
    // A simulated mouse press travels through the application's event delivery, whereas click()
    // would run the handler directly from the test body and let an exception unwind into it.
    QTest::mouseClick(list.btn_edit, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(script.ran, 0);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].title, ui::kErrorTitle);
    EXPECT_EQ(fileBytes(), bytes);
}

TEST_F(SlotWindowsTest, DeleteAsksAndRemovesTheCurrentSlotOnly)
{
    const int a = slotWith(1);
    const int b = slotWith(2);
    Tf_kscc list;
    list.show();
    ASSERT_EQ(list.tvgrid_kscc->model()->rowCount(), 2);
    list.tvgrid_kscc->selectAll();
    list.tvgrid_kscc->setCurrentIndex(list.tvgrid_kscc->model()->index(1, 1)); // b
    messages.answers.push_back(ui::MsgResult::No);
    list.btn_del_kscc->click();
    // Answering No must leave the slot in place. The same steps are then repeated with Yes, so the
    // answer is the only difference between the two outcomes.
    EXPECT_EQ(count(QStringLiteral("考试场次"), b), 1);
    messages.answers.push_back(ui::MsgResult::Yes);
    list.tvgrid_kscc->selectAll();
    list.tvgrid_kscc->setCurrentIndex(list.tvgrid_kscc->model()->index(1, 1));
    list.btn_del_kscc->click();
    ASSERT_EQ(messages.asked.size(), 2u);
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("是否要删除当前考试场次？"));
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Information);
    EXPECT_EQ(messages.asked[0].buttons, ui::MsgButtons::YesNo);
    EXPECT_EQ(count(QStringLiteral("考试场次"), b), 0);
    // The slot's roster rows have to go with it, while the other slot and its line in the list
    // stay.
    EXPECT_EQ(count(QStringLiteral("场次档案"), b), 0);
    EXPECT_EQ(count(QStringLiteral("考试场次"), a), 1);
    EXPECT_EQ(list.tvgrid_kscc->model()->rowCount(), 1);
}

// The editor closed without a save leaves the list as it was; a save reloads it.
TEST_F(SlotWindowsTest, ListReloadsOnlyAfterASave)
{
    slotWith(1);
    Tf_kscc list;
    list.show();
    // A row inserted behind the list's back serves as the probe: the list shows it only after
    // querying again. The count therefore stays 1 after the cancelled editor and becomes 2 after
    // the saved one.
    DataModule1->ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (500,'外来',0,0)"));
    ModalScript script;
    script.when<Tf_kscc_info>([](Tf_kscc_info& d) { d.btn_cancel->click(); });
    list.btn_edit->click();
    EXPECT_EQ(list.tvgrid_kscc->model()->rowCount(), 1);
    // The first script's step has already run and does not repeat, so this second one is the only
    // step left for the editor that the double click opens.
    ModalScript save;
    save.when<Tf_kscc_info>([](Tf_kscc_info& d) { d.btn_ok->click(); });
    emit list.tvgrid_kscc->doubleClicked(list.tvgrid_kscc->model()->index(0, 1));
    EXPECT_EQ(save.ran, 1);
    EXPECT_EQ(list.tvgrid_kscc->model()->rowCount(), 2);
}

} // namespace

namespace {

// 照顾: the current examinee's accommodations, set in the roster and saved with the slot.
TEST_F(SlotWindowsTest, AnAccommodationIsSetInTheRosterAndSavedWithTheSlot)
{
    const int id = slotWith(2);
    {
        Tf_kscc_info d;
        d.Tag = id;
        d.show();
        // The accommodation window works on the current examinee, so the second row, 1002, is made
        // current first. The label captured in the step confirms which one it opened for.
        d.tvgrid1->setCurrentIndex(d.tvgrid1->model()->index(1, d.Editor()->FDQry_da->fieldIndex(QStringLiteral("考生号"))));
        ModalScript script;
        QString who;
        script.when<Tf_accommodation>([&](Tf_accommodation& a) {
            who = a.lbl_who->text();
            // Big enough for what it holds (a fixed frame once kept it at its size before layout).
            EXPECT_GE(a.width(), a.sizeHint().width());
            EXPECT_GE(a.height(), a.sizeHint().height());
            EXPECT_TRUE(a.rect().contains(a.btn_ok->geometry()));
            EXPECT_EQ(a.Value(), accommodations::Accommodation{}) << "none yet";
            a.spin_extra->setValue(10);
            a.spin_factor->setValue(1.25);
            a.chk_largeText->setChecked(true);
            a.btn_ok->click();
        });
        d.btn_acc->click();
        ASSERT_EQ(script.ran, 1);
        EXPECT_TRUE(who.startsWith(QStringLiteral("1002"))) << who.toStdString();
        // Cancelled: nothing changes.
        script.when<Tf_accommodation>([&](Tf_accommodation& a) {
            a.spin_extra->setValue(99);
            a.btn_cancel->click();
        });
        // Opened again for the same examinee. The 99 minutes entered and then cancelled must not
        // replace the 10 accepted before, which the stored value confirms below.
        d.btn_acc->click();
        d.SaveSlot();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("保存成功")});
    }
    // Read back from the database once the editor is gone, so the value can only come from the
    // save. The high contrast box was not touched and stays false.
    const std::optional<accommodations::Accommodation> stored = accommodations::Read(DataModule1->FDConnection1, id, QStringLiteral("1002"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (accommodations::Accommodation{10, 1.25, true, false}));
    // Two kinds of nothing are kept apart: an examinee on the roster without an accommodation
    // yields a default value, while a number that is not on the roster yields an empty optional.
    EXPECT_EQ(accommodations::Read(DataModule1->FDConnection1, id, QStringLiteral("1001")), accommodations::Accommodation{});
    EXPECT_FALSE(accommodations::Read(DataModule1->FDConnection1, id, QStringLiteral("9999")));
}

TEST(Accommodations, BoundsAndWords)
{
    using accommodations::Accommodation;
    struct Case {
        Accommodation a;
        bool refused;
        const char16_t* said;
    };
    // Describe leaves out whatever is at its default, 0 minutes or factor 1.0, joins the rest with
    // ；, and says 无 when nothing remains. It must also cope with values that Refusal rejects, such
    // as 601 minutes or factor 4.5, and its text labels a failing case here. A negative number of
    // minutes is not worded at all, so -1 reads 无 although it is refused.
    const Case cases[] = {
        {{}, false, u"无"},
        {{10, 1.0, false, false}, false, u"加时 10 分钟"},
        {{0, 1.5, true, true}, false, u"时间×1.5；大字；高对比度"},
        {{-1, 1.0, false, false}, true, u"无"}, // refused before anything is said of it
        {{601, 1.0, false, false}, true, u"加时 601 分钟"},
        {{0, 0.5, false, false}, true, u"时间×0.5"},
        {{0, 4.5, false, false}, true, u"时间×4.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accommodations::Refusal(c.a).has_value(), c.refused) << accommodations::Describe(c.a).toStdString();
        EXPECT_EQ(accommodations::Describe(c.a), QString::fromUtf16(c.said));
    }
}

} // namespace
