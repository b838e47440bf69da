/*
 * Lets the user edit one exam slot, moving its values between the widgets and a SlotForm while the
 * SlotEditor loads, saves and holds the roster. exec() or the first show leads through FormShow to
 * LoadSlot, which fills the widgets, applies the dictation rule and the lock, and keeps a
 * snapshot. Form() reads the widgets back, both for saving and for finding unsaved changes against
 * that snapshot. Roster changes go straight to the editor's dataset and are checked separately
 * through its pending updates. Tag must be set before the dialog is first run or shown, because
 * loading happens once.
 */
#include "slots/w_kscc_info.h"

#include "slots/w_accommodation.h"

#include "data/DataModule.h"
#include "data/Dataset.h"
#include "slots/ArticleFile.h"
#include "slots/w_Randomstr.h"
#include "slots/w_ksda_dr.h"
#include "ui/Controls.h"
#include "ui/DatasetModel.h"
#include "ui/FileDialogs.h"
#include "ui/GridSetup.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableView>

using namespace slotsettings;

namespace {

const QString kMinimumHint = QStringLiteral(
    "1、当打字最少正确数 小于 这个设定值时 分数为 0，\r\n2、当打字最少正确数 大于 这个设定值时，分数使用公式计算。");

// No layout sizes these labels, so adjustSize fits them to their text; without it a long caption
// would be cut off at the default widget size.
QLabel* label(QWidget* parent, const QString& text, int x, int y)
{
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QLabel* redLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    QLabel* l = label(parent, text, x, y);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(QStringLiteral("color: red;"));
    return l;
}

// Setting a number outside 0 to kMaxCount clamps it, and Form() then returns the clamped number.
QSpinBox* spin(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* s = ui::Place(new QSpinBox(parent), name, geometry);
    s->setRange(0, slotsettings::kMaxCount);
    return s;
}

} // namespace

// The editor is made before the build calls because buildRosterSide attaches its roster to the
// grid. It is a child of the dialog and is deleted with it. DataModule1 is dereferenced here, so
// it must be set before a dialog is constructed.
Tf_kscc_info::Tf_kscc_info(QWidget* parent) : QDialog(parent), m_editor(new SlotEditor(*DataModule1, this))
{
    setObjectName(QStringLiteral("f_kscc_info"));
    setWindowTitle(QStringLiteral("考试场次选项"));
    // This has to run before buildArticleGroup, which ends in setForm and so writes to the name,
    // remarks and ended widgets created here.
    buildSlotGroup();
    buildArticleGroup();
    buildRosterSide();
    btn_ok = ui::Place(new QPushButton(QStringLiteral("确定"), this), "btn_ok", QRect(770, 536, 75, 25));
    btn_cancel = ui::Place(new QPushButton(QStringLiteral("取消"), this), "btn_cancel", QRect(853, 536, 75, 25));
    // Push buttons in a QDialog are auto-default unless told otherwise; with that off, Enter in a
    // text field cannot save or discard the slot through these two.
    btn_ok->setAutoDefault(false);
    btn_cancel->setAutoDefault(false);
    connect(btn_ok, &QPushButton::clicked, this, &Tf_kscc_info::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &Tf_kscc_info::btn_cancelClick);
    resize(939, 570);
    ui::SetFixedDialogFrame(this);
}

void Tf_kscc_info::buildSlotGroup()
{
    auto* group = ui::Place(new QGroupBox(QStringLiteral("考试场次"), this), "cxGroupBox1", QRect(8, 4, 552, 150));
    label(group, QStringLiteral("场次名称："), 16, 28);
    edt_titie = ui::Place(new QLineEdit(group), "edt_titie", QRect(100, 24, 436, 22));
    label(group, QStringLiteral("备注："), 16, 56);
    cxMemo2 = ui::Place(new QPlainTextEdit(group), "cxMemo2", QRect(100, 54, 436, 62));
    cxCheckBox1 = ui::Place(new QCheckBox(QStringLiteral("结束"), group), "cxCheckBox1", QRect(100, 122, 120, 20));
}

void Tf_kscc_info::buildArticleGroup()
{
    auto* group = ui::Place(new QGroupBox(QStringLiteral("考试文章及设置"), this), "cxGroupBox2", QRect(8, 158, 552, 404));
    label(group, QStringLiteral("测试文本文件："), 16, 26);
    cxTextEdit1 = ui::Place(new QLineEdit(group), "cxTextEdit1", QRect(112, 22, 318, 22));
    cxTextEdit1->setReadOnly(true);
    cxButton1 = ui::Place(new QPushButton(QStringLiteral("..."), group), "cxButton1", QRect(434, 21, 30, 24));
    cxButton2 = ui::Place(new QPushButton(QStringLiteral("随机文字"), group), "cxButton2", QRect(468, 21, 72, 24));
    label(group, QStringLiteral("文件编码："), 16, 54);
    rbtn_utf = ui::Place(new QRadioButton(QStringLiteral("UTF-8"), group), "rbtn_utf", QRect(112, 52, 70, 20));
    rbtn_ansi = ui::Place(new QRadioButton(QStringLiteral("ANSI"), group), "rbtn_ansi", QRect(186, 52, 64, 20));
    rbtn_Unicode = ui::Place(new QRadioButton(QStringLiteral("Unicode"), group), "rbtn_Unicode", QRect(254, 52, 84, 20));
    rbtn_Unicodebig = ui::Place(new QRadioButton(QStringLiteral("Unicode BigEndian"), group), "rbtn_Unicodebig",
                                QRect(342, 52, 150, 20));
    // Radio buttons with the same parent exclude one another. The encoding and unit buttons all
    // sit in this group box, so without a button group for each set, picking a unit would clear
    // the encoding.
    auto* encodings = new QButtonGroup(group);
    for (QRadioButton* b : {rbtn_utf, rbtn_ansi, rbtn_Unicode, rbtn_Unicodebig})
        encodings->addButton(b);
    // The encoding is not part of SlotForm: loading a slot leaves this choice alone, and
    // cxButton1Click reads it when a file is picked.
    rbtn_ansi->setChecked(true);
    cxMemo1 = ui::Place(new QPlainTextEdit(group), "cxMemo1", QRect(16, 78, 524, 104));
    cxMemo1->setReadOnly(true);

    chk_errorHighlight = ui::Place(new QCheckBox(QStringLiteral("考试模式时错误字不高亮提示"), group), "chk_errorHighlight",
                                   QRect(16, 190, 250, 20));
    chk_viewResults = ui::Place(new QCheckBox(QStringLiteral("考试模式时不能查看成绩"), group), "chk_viewResults",
                                QRect(16, 214, 250, 20));
    cxCheckBox5 = ui::Place(new QCheckBox(QStringLiteral("不显示对照文本(听打)"), group), "cxCheckBox5",
                            QRect(16, 238, 250, 20));
    chk_uploadTyped = ui::Place(new QCheckBox(QStringLiteral("上传考生测试文本"), group), "chk_uploadTyped",
                                QRect(16, 262, 250, 20));
    chk_lockWindow = ui::Place(new QCheckBox(QStringLiteral("考试时界面锁定"), group), "chk_lockWindow",
                               QRect(280, 190, 150, 20));
    chk_noHotKeys = ui::Place(new QCheckBox(QStringLiteral("考试时禁用热键"), group), "chk_noHotKeys",
                              QRect(280, 214, 150, 20));
    chk_loadText = ui::Place(new QCheckBox(QStringLiteral("开始考试加载文本"), group), "chk_loadText",
                             QRect(280, 238, 150, 20));
    chk_autoEnd = ui::Place(new QCheckBox(QStringLiteral("打完字数自动结束"), group), "chk_autoEnd",
                            QRect(280, 262, 140, 20));
    redLabel(group, "lbl_autoEndNote", QStringLiteral("(听打模式时请慎用)"), 420, 264);

    label(group, QStringLiteral("测试限制最长时间："), 16, 296);
    spin_timeLimit = spin(group, "spin_timeLimit", QRect(146, 292, 64, 22));
    label(group, QStringLiteral("分钟"), 214, 296);
    label(group, QStringLiteral("同一考号多次考试次数："), 280, 296);
    spin_attempts = spin(group, "spin_attempts", QRect(440, 292, 64, 22));
    QLabel* minimumLabel = label(group, QStringLiteral("最少正确数："), 16, 326);
    spin_minimum = spin(group, "spin_minimum", QRect(146, 322, 64, 22));
    minimumLabel->setToolTip(kMinimumHint);
    spin_minimum->setToolTip(kMinimumHint);
    label(group, QStringLiteral("分数公式："), 280, 326);
    cbx_formula = ui::Place(new QComboBox(group), "cbx_formula", QRect(352, 322, 152, 22));
    // The settings hold the zero-based index, not the number in the caption: choosing 标准公式2 gives
    // formula 1.
    for (int i = 1; i <= 5; ++i)
        cbx_formula->addItem(QStringLiteral("标准公式%1").arg(i));

    cxRadioButton4 = ui::Place(new QRadioButton(QStringLiteral("中文（全角）"), group), "cxRadioButton4",
                               QRect(16, 354, 120, 20));
    cxRadioButton5 = ui::Place(new QRadioButton(QStringLiteral("英文（半角）"), group), "cxRadioButton5",
                               QRect(146, 354, 120, 20));
    cxRadioButton6 = ui::Place(new QRadioButton(QStringLiteral("文本默认"), group), "cxRadioButton6",
                               QRect(280, 354, 120, 20));
    // The button ids are the unit constants themselves, so setForm can find a button by the stored
    // unit and Form() can return the checked id as it is.
    m_units = new QButtonGroup(group);
    m_units->addButton(cxRadioButton4, FullWidth);
    m_units->addButton(cxRadioButton5, HalfWidth);
    m_units->addButton(cxRadioButton6, AsInText);
    cxRadioButton4->setChecked(true);
    redLabel(group, "lbl_unitNote", QStringLiteral("选择中文或英文后系统将会强制使用对应的度量"), 16, 380);

    setForm(SlotForm{}); // a new slot's defaults until LoadSlot
    connect(cxButton1, &QPushButton::clicked, this, &Tf_kscc_info::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &Tf_kscc_info::cxButton2Click);
    // Connected to clicked and not toggled, so setChecked in setForm does not run the rule halfway
    // through filling the widgets; LoadSlot calls the handler itself afterwards.
    connect(cxCheckBox5, &QCheckBox::clicked, this, &Tf_kscc_info::cxCheckBox5Click);
}

void Tf_kscc_info::buildRosterSide()
{
    btn_dr = ui::Place(new QPushButton(QStringLiteral("导入"), this), "btn_dr", QRect(568, 10, 75, 25));
    btn_del = ui::Place(new QPushButton(QStringLiteral("删除"), this), "btn_del", QRect(649, 10, 75, 25));
    btn_acc = ui::Place(new QPushButton(QStringLiteral("照顾…"), this), "btn_acc", QRect(730, 10, 75, 25));
    btn_acc->setToolTip(QStringLiteral("当前考生的加时、时间倍数、大字和高对比度"));
    tvgrid1 = ui::Place(new QTableView(this), "tvgrid1", QRect(568, 42, 363, 486));
    ui::ConfigureGrid(tvgrid1);
    ui::AttachDataset(tvgrid1, m_editor->FDQry_da);
    // btn_accClick passes the grid's row number directly to the roster, so the grid and the
    // dataset must keep the same row order.
    tvgrid1->setSortingEnabled(false);
    tvgrid1->horizontalHeader()->setStretchLastSection(true);
    InitGridIndicator(tvgrid1);
    // The examinee's number, name and card number, and the accommodations.
    connect(m_editor->FDQry_da, &Dataset::reset, this, [this] {
        const QStringList shown{QStringLiteral("考生号"), QStringLiteral("姓名"), QStringLiteral("身份证号"), QStringLiteral("加时分钟"),
                                QStringLiteral("时间倍数"), QStringLiteral("大字"), QStringLiteral("高对比度")};
        const QStringList& fields = m_editor->FDQry_da->fieldNames();
        for (int c = 0; c < fields.size(); ++c)
            tvgrid1->setColumnHidden(c, !shown.contains(fields[c], Qt::CaseInsensitive));
    });
    connect(btn_dr, &QPushButton::clicked, this, &Tf_kscc_info::btn_drClick);
    connect(btn_del, &QPushButton::clicked, this, &Tf_kscc_info::btn_delClick);
    connect(btn_acc, &QPushButton::clicked, this, &Tf_kscc_info::btn_accClick);
}

int Tf_kscc_info::exec()
{
    // This also sets m_shown, so the show event raised by QDialog::exec finds nothing left to
    // load.
    FormShow();
    return QDialog::exec();
}

void Tf_kscc_info::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. The program's own show() must load the slot if exec() was not used.
    if (!event->spontaneous())
        FormShow();
}

void Tf_kscc_info::FormShow()
{
    if (m_shown)
        return;
    // Set before loading, so a load that throws is not repeated by a later show.
    m_shown = true;
    LoadSlot();
}

// The order matters. setForm changes the boxes without emitting clicked, so the dictation rule is
// run by hand. LockEditing follows because the rule enables boxes that a locked slot must keep
// disabled. The snapshot comes last, so what the rule changed does not count as the user's edit.
void Tf_kscc_info::LoadSlot()
{
    const SlotForm form = m_editor->LoadSlot(Tag);
    setForm(form);
    cxCheckBox5Click();
    LockEditing(m_editor->Locked());
    // Read back from the widgets instead of copying the loaded form, because widgets alter values:
    // remarks stored with CR LF come back with LF, and spin boxes clamp. Comparing with the loaded
    // form would then report changes nobody made.
    m_shownForm = Form();
}

void Tf_kscc_info::reject()
{
    // The roster is not part of SlotForm, so its pending updates are tested as well. Before the
    // first load there is no snapshot to compare with, and the dialog closes without asking.
    const bool changed = m_shown && (Form() != m_shownForm || m_editor->FDQry_da->updatesPending());
    if (!changed) {
        QDialog::reject();
        return;
    }
    switch (ui::ask(QStringLiteral("有未保存的修改，是否保存？"), ui::MsgButtons::YesNoCancel, ui::MsgIcon::Question, this)) {
    case ui::MsgResult::Yes:
        SaveSlot(); // closes once saved; a refused save keeps the dialog open
        break;
    case ui::MsgResult::No:
        QDialog::reject();
        break;
    // Cancel, or any other answer, returns to the open dialog with the edits intact.
    default:
        break;
    }
}

void Tf_kscc_info::setForm(const SlotForm& form)
{
    const SlotSettings& s = form.settings;
    chk_errorHighlight->setChecked(s.errorHighlight);
    chk_viewResults->setChecked(s.viewResults);
    cxCheckBox5->setChecked(s.dictation);
    chk_lockWindow->setChecked(s.lockWindow);
    chk_noHotKeys->setChecked(s.noHotKeys);
    chk_loadText->setChecked(s.loadTextAtStart);
    chk_uploadTyped->setChecked(s.uploadTyped);
    chk_autoEnd->setChecked(s.autoEnd);
    cbx_formula->setCurrentIndex(s.formula);
    spin_minimum->setValue(s.minimumCorrect);
    spin_timeLimit->setValue(s.timeLimit);
    spin_attempts->setValue(s.attempts);
    // button() returns null for a unit that has no button; the choice made earlier then stays
    // checked.
    if (QAbstractButton* unit = m_units->button(s.unit))
        unit->setChecked(true);
    showArticle(form.articleName, form.articleText);
    edt_titie->setText(form.name);
    cxMemo2->setPlainText(form.remarks);
    cxCheckBox1->setChecked(form.ended);
}

SlotForm Tf_kscc_info::Form() const
{
    SlotForm form;
    form.name = edt_titie->text();
    form.remarks = cxMemo2->toPlainText();
    form.ended = cxCheckBox1->isChecked();
    form.articleName = cxTextEdit1->text();
    // Taken from the member and not from the memo, whose toPlainText would turn each CR LF into a
    // single LF.
    form.articleText = m_articleText;
    SlotSettings& s = form.settings;
    s.errorHighlight = chk_errorHighlight->isChecked();
    s.viewResults = chk_viewResults->isChecked();
    s.dictation = cxCheckBox5->isChecked();
    s.timeLimit = spin_timeLimit->value();
    s.attempts = spin_attempts->value();
    s.lockWindow = chk_lockWindow->isChecked();
    s.noHotKeys = chk_noHotKeys->isChecked();
    s.loadTextAtStart = chk_loadText->isChecked();
    s.uploadTyped = chk_uploadTyped->isChecked();
    s.autoEnd = chk_autoEnd->isChecked();
    s.formula = cbx_formula->currentIndex();
    s.minimumCorrect = spin_minimum->value();
    // checkedId is -1 when no button is checked; anything not positive is stored as NoUnit.
    s.unit = m_units->checkedId() > 0 ? m_units->checkedId() : NoUnit;
    return form;
}

// The one place that sets m_articleText, so the name, the stored text and the read-only preview
// change together. New article sources should go through it too.
void Tf_kscc_info::showArticle(const QString& name, const QString& text)
{
    cxTextEdit1->setText(name);
    m_articleText = text;
    // The memo shows lines; the article keeps its CR LF exactly as it will be stored.
    cxMemo1->setPlainText(text);
}

// Applies the dictation rule on a temporary SlotSettings, so the rule itself stays in that class.
// Three values go in, two come back, and the enabled states of those two boxes follow. The
// remaining fields of the temporary keep their defaults and are not copied to the widgets.
void Tf_kscc_info::cxCheckBox5Click()
{
    SlotSettings s;
    s.dictation = cxCheckBox5->isChecked();
    s.viewResults = chk_viewResults->isChecked();
    s.uploadTyped = chk_uploadTyped->isChecked();
    s.ApplyDictationRule();
    chk_viewResults->setChecked(s.viewResults);
    chk_uploadTyped->setChecked(s.uploadTyped);
    chk_viewResults->setEnabled(s.ViewResultsEditable());
    chk_uploadTyped->setEnabled(s.UploadEditable());
}

void Tf_kscc_info::LockEditing(bool locked)
{
    const bool on = !locked;
    // The element type is spelled out because the pointers are of different widget classes and no
    // common type would be deduced. The ended box and btn_ok are not in the list, so on a locked
    // slot the flag can still be changed and submitted.
    for (QWidget* w : std::initializer_list<QWidget*>{
             chk_viewResults, chk_errorHighlight, cxCheckBox5, chk_lockWindow, chk_noHotKeys, chk_loadText, chk_autoEnd,
             spin_timeLimit, spin_attempts, spin_minimum, rbtn_utf, rbtn_ansi, rbtn_Unicode, rbtn_Unicodebig,
             cxButton1, cxButton2, btn_dr, btn_del, btn_acc, cxRadioButton4, cxRadioButton5, cxRadioButton6, edt_titie, cxMemo2,
             cbx_formula})
        w->setEnabled(on);
    if (locked) {
        // The loop leaves this box out, so it is switched off here.
        chk_uploadTyped->setEnabled(false);
    } else {
        // The two boxes the dictation rule governs keep what it gives them.
        chk_viewResults->setEnabled(!cxCheckBox5->isChecked());
        // With dictation ticked the upload box can be edited and the results box cannot; unticked,
        // it is the other way round.
        chk_uploadTyped->setEnabled(cxCheckBox5->isChecked());
    }
}

void Tf_kscc_info::cxButton1Click()
{
    const ui::FileAnswer answer = ui::askOpenFileName(QStringLiteral("*.txt|*.txt"), this);
    if (!answer.accepted)
        return;
    // ANSI applies when none of the other three buttons is checked.
    article::Encoding encoding = article::Encoding::Ansi;
    if (rbtn_utf->isChecked())
        encoding = article::Encoding::Utf8;
    else if (rbtn_Unicode->isChecked())
        encoding = article::Encoding::Utf16LE;
    else if (rbtn_Unicodebig->isChecked())
        encoding = article::Encoding::Utf16BE;
    QString text;
    try {
        const QByteArray bytes = article::ReadBytes(answer.fileName);
        // The question appears just when ANSI is selected and the bytes look like UTF-8. A yes
        // changes the encoding for this one read; the radio button stays on ANSI, so the next such
        // file asks again.
        if (encoding == article::Encoding::Ansi && article::LooksLikeUtf8(bytes) &&
            ui::ask(QStringLiteral("该文件似乎是 UTF-8 编码，是否按 UTF-8 读取？"), ui::MsgButtons::YesNo, ui::MsgIcon::Question, this) ==
                ui::MsgResult::Yes)
            encoding = article::Encoding::Utf8;
        text = article::TextOf(answer.fileName, bytes, encoding);
    } catch (const article::FileError& e) {
        ui::showMessage(ui::kNoticeTitle, QString::fromUtf8(e.what()), ui::MsgIcon::Warning, ui::MsgButtons::Ok, this);
        // The previous article stays in place, since showArticle is reached after a complete read
        // and conversion.
        return;
    }
    showArticle(answer.fileName, text);
}

void Tf_kscc_info::cxButton2Click()
{
    Tf_Randomstr generator(this); // a word library that cannot be used stops here, with its name
    // No file lies behind this text, so a fixed caption takes the place of the path.
    if (generator.exec() == QDialog::Accepted)
        showArticle(QStringLiteral("随机生成"), generator.TestStr);
}

void Tf_kscc_info::btn_drClick()
{
    TF_ksda_dr picker(this);
    picker.Tag = m_editor->CCID;
    // The picker works on the editor's own roster object, not a copy, so what it adds is already
    // there when exec returns.
    picker.FDQry_Boot = m_editor->FDQry_da;
    picker.exec(); // how it closes changes nothing here
}

void Tf_kscc_info::btn_delClick()
{
    // The prompt asks the user to check for exam records of these examinees; this method does not
    // look for them. Closing the box counts as a refusal.
    if (ui::ask(QStringLiteral("删除前请确认要删除的考生是否有对应的场次考试记录，是否删除？"), ui::MsgButtons::OkCancel,
                ui::MsgIcon::Question, this)
        != ui::MsgResult::Ok)
        return;
    m_editor->RemoveRosterRows(ui::SelectedRows(tvgrid1));
}

void Tf_kscc_info::SaveSlot()
{
    // A SlotSaveError keeps the dialog open with the edits intact so the user can correct and
    // retry. Other exceptions pass on to the caller without accepting. On success accept()
    // bypasses reject(), so no question about unsaved changes follows.
    try {
        m_editor->SaveSlot(Form());
    } catch (const SlotSaveError& e) {
        ui::info(QStringLiteral("保存失败! ") + QString::fromUtf8(e.what()), this);
        return;
    }
    ui::showMessage(ui::kNoticeTitle, QStringLiteral("保存成功"), ui::MsgIcon::None, ui::MsgButtons::Ok, this);
    accept();
}

void Tf_kscc_info::btn_okClick()
{
    SaveSlot();
}

void Tf_kscc_info::btn_cancelClick()
{
    // The class name is needed: a plain reject() would call the override above and ask about
    // saving.
    QDialog::reject(); // the button says what it does: nothing is kept
}

void Tf_kscc_info::btn_accClick()
{
    // Works on the current row and not the selection, so with several rows selected a single
    // examinee is edited.
    const QModelIndex current = tvgrid1->currentIndex();
    if (!current.isValid()) {
        ui::info(QStringLiteral("请先选择考生"), this);
        return;
    }
    const int row = current.row();
    const Dataset& roster = *m_editor->FDQry_da;
    const QString who = roster.value(row, roster.fieldIndex(QStringLiteral("考生号"))).toString() + u' ' +
                        roster.value(row, roster.fieldIndex(QStringLiteral("姓名"))).toString();
    Tf_accommodation dialog(who, m_editor->AccommodationAt(row), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A returned text means the change was refused. The dialog has closed by then, so the values
    // must be entered again.
    if (const auto refusal = m_editor->SetAccommodation(row, dialog.Value()))
        ui::error(*refusal, this);
}
