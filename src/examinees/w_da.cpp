/*
 * Builds the examinee register window and turns its buttons, menu and double clicks into calls on
 * ExamineeRegister, whose dataset the grid shows. The handlers share one course: settle unsaved
 * changes where the action needs it, ask for confirmation, check for a refusal, then call the
 * register. settlePending is the common gate for closing, refreshing, deleting all and resetting
 * practice. An import runs on this same thread and processes events as it goes, so m_importing
 * keeps the window from closing under it.
 */
#include "examinees/w_da.h"

#include "data/DataModule.h"
#include "examinees/ExamineeRegister.h"
#include "examinees/W_Ksda_Edit.h"
#include "ui/CommandIcons.h"
#include "ui/DatasetModel.h"
#include "ui/FileDialogs.h"
#include "ui/GridExport.h"
#include "ui/GridSetup.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>

namespace {

// Imports above this many rows show their progress.
constexpr int kProgressFromRows = 1000;
// In milliseconds; handed to Import along with the progress callback.
constexpr qint64 kPumpIntervalMs = 15;

QToolButton* toolButton(QWidget* bar, const char* name, const QString& caption, ui::Command picture)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setIcon(ui::CommandIcon(picture));
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // The height fills the panel exactly: 57 less the layout's margins of 2 above and below is 53.
    button->setFixedSize(62, 53);
    return button;
}

} // namespace

// DataModule1 is dereferenced here, so it must exist before the window is made. The register is
// created ahead of the body because the grid is attached to its dataset there.
Tf_da::Tf_da(QWidget* parent) : QDialog(parent), m_register(new ExamineeRegister(*DataModule1, this))
{
    setObjectName(QStringLiteral("f_da"));
    setWindowTitle(QStringLiteral("考生档案"));
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Panel1"));
    bar->setGeometry(0, 0, 742, 57);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    btn_da_add = toolButton(bar, "btn_da_add", QStringLiteral("添加"), ui::Command::Add);
    btn_da_del = toolButton(bar, "btn_da_del", QStringLiteral("删除"), ui::Command::Delete);
    btn_da_alldel = toolButton(bar, "btn_da_alldel", QStringLiteral("全部删除"), ui::Command::DeleteAll);
    btn_da_save = toolButton(bar, "btn_da_save", QStringLiteral("保存"), ui::Command::Save);
    btn_ref_da = toolButton(bar, "btn_ref_da", QStringLiteral("刷新"), ui::Command::Refresh);
    btn_da_dr = toolButton(bar, "btn_da_dr", QStringLiteral("导入"), ui::Command::Import);
    btn_da_dc = toolButton(bar, "btn_da_dc", QStringLiteral("导出"), ui::Command::Export);
    for (QToolButton* b : {btn_da_add, btn_da_del, btn_da_alldel, btn_da_save, btn_ref_da})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(btn_da_dr);
    row->addWidget(btn_da_dc);

    tvgrid1 = new QTableView(this);
    tvgrid1->setObjectName(QStringLiteral("tvgrid1"));
    tvgrid1->setGeometry(0, 57, 742, 434);
    ui::ConfigureGrid(tvgrid1);
    DatasetModel* model = ui::AttachDataset(tvgrid1, m_register->FDQuery_da);
    for (const GridColumn& c : ExamineeRegister::kColumns)
        model->setCaption(QString::fromUtf16(c.field), c.Caption());
    tvgrid1->horizontalHeader()->setStretchLastSection(true);
    InitGridIndicator(tvgrid1);
    // Connected before FormShow opens the register, so a reset raised by the first load arranges
    // the columns too.
    connect(m_register->FDQuery_da, &Dataset::reset, this, &Tf_da::arrangeColumns);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("重置当前考生"));
    N1->setObjectName(QStringLiteral("N1"));
    PopupMenu1->addSeparator();
    N2 = PopupMenu1->addAction(QStringLiteral("重置所有考生"));
    N2->setObjectName(QStringLiteral("N2"));
    tvgrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position relative to its viewport, not to the whole widget with
    // its headers, so the viewport has to do the mapping.
    connect(tvgrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(tvgrid1->viewport()->mapToGlobal(pos)); });

    // Created after the grid, so it lies above it; (742 - 502) / 2 = 120 centres it.
    pb_import = new QProgressBar(this);
    pb_import->setObjectName(QStringLiteral("pb_import"));
    pb_import->setGeometry(120, 250, 502, 22);
    pb_import->hide();

    connect(btn_da_add, &QToolButton::clicked, this, &Tf_da::btn_da_addClick);
    connect(btn_da_del, &QToolButton::clicked, this, &Tf_da::btn_da_delClick);
    connect(btn_da_alldel, &QToolButton::clicked, this, &Tf_da::btn_da_alldelClick);
    connect(btn_da_save, &QToolButton::clicked, this, &Tf_da::btn_da_saveClick);
    connect(btn_ref_da, &QToolButton::clicked, this, &Tf_da::btn_ref_daClick);
    connect(btn_da_dr, &QToolButton::clicked, this, &Tf_da::btn_da_drClick);
    connect(btn_da_dc, &QToolButton::clicked, this, &Tf_da::btn_da_dcClick);
    connect(N1, &QAction::triggered, this, &Tf_da::N1Click);
    connect(N2, &QAction::triggered, this, &Tf_da::N2Click);
    connect(tvgrid1, &QTableView::doubleClicked, this, &Tf_da::tvgrid1DblClick);
    resize(742, 491);
    ui::SetFixedDialogFrame(this);
    ui::CentreOn(this, ui::TopOwner(parent));
}

// Hides every field first, then shows those listed in kColumns in that order. Fields outside the
// list stay in the dataset and can still be read by name.
void Tf_da::arrangeColumns()
{
    const Dataset& ds = *m_register->FDQuery_da;
    QHeaderView* header = tvgrid1->horizontalHeader();
    for (int c = 0; c < ds.fieldCount(); ++c)
        tvgrid1->setColumnHidden(c, true);
    // The widths as designed, scaled to the grid's width so that no column runs off it.
    int designed = 0;
    for (const GridColumn& c : ExamineeRegister::kColumns)
        designed += c.width;
    // What is left for the columns after the row header, the scroll bar and a small margin. With
    // 1000 designed and 700 available, a width of 100 becomes 70; if there is room to spare, the
    // scale stays at 1.
    const int available = tvgrid1->width() - tvgrid1->verticalHeader()->width() - tvgrid1->verticalScrollBar()->sizeHint().width() - 4;
    const double scale = std::min(1.0, double(available) / designed);
    int place = 0;
    for (const GridColumn& c : ExamineeRegister::kColumns) {
        const int logical = ds.fieldIndex(QString::fromUtf16(c.field));
        if (logical < 0)
            continue;
        tvgrid1->setColumnHidden(logical, false);
        // logical is the field's place in the dataset, place its position on screen. Each move
        // shifts the sections in between, so visualIndex is asked anew every time. A field that is
        // not in the dataset does not use up a place.
        header->moveSection(header->visualIndex(logical), place++);
        tvgrid1->setColumnWidth(logical, int(c.width * scale));
    }
}

void Tf_da::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Opening the register on those would reload the list under the user's work.
    if (!event->spontaneous())
        FormShow();
}

void Tf_da::FormShow()
{
    m_register->Open();
}

// Returns true at once when nothing is pending, so callers can use it without checking first.
// Dismissing the question counts as Cancel.
bool Tf_da::settlePending()
{
    if (!m_register->Pending())
        return true;
    switch (ui::ask(QStringLiteral("有未保存的修改，是否保存？"), ui::MsgButtons::YesNoCancel, ui::MsgIcon::Question, this)) {
    case ui::MsgResult::Yes:
        save();
        return !m_register->Pending(); // refused rows keep the window open
    // Nothing is discarded at this point; the answer only lets the caller go on.
    case ui::MsgResult::No:
        return true;
    default:
        return false;
    }
}

// Esc comes here directly, without a close event, so the question has to be asked on this path as
// well.
void Tf_da::reject()
{
    if (m_importing)
        return;
    if (m_closingSettled || settlePending())
        QDialog::reject();
}

void Tf_da::closeEvent(QCloseEvent* event)
{
    // The import is tested first, so that no question appears in the middle of one.
    if (m_importing || !settlePending()) {
        event->ignore();
        return;
    }
    m_closingSettled = true; // QDialog::closeEvent calls reject()
    QDialog::closeEvent(event);
    // Cleared again so that the next closing of the same window asks anew.
    m_closingSettled = false;
}

void Tf_da::btn_da_addClick()
{
    TF_Ksda_Edit dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The password field, cxTextEdit4, comes before the identity-card field, cxTextEdit3. Edit is
    // given the same order; swapping the two would store each in the other's place.
    const examineeimport::Row examinee{dialog.cxTextEdit1->text(), dialog.cxTextEdit2->text(), dialog.cxTextEdit4->text(),
                                       dialog.cxTextEdit3->text()};
    if (!m_register->Add(examinee)) {
        ui::showMessage(ui::kNoticeTitle, QStringLiteral("考生号 %1 已经存在不能输入").arg(examinee.number), ui::MsgIcon::Error,
                        ui::MsgButtons::Ok, this);
        return;
    }
    // Counts on Add putting the new examinee last; rows are numbered from 0.
    ui::FocusRow(tvgrid1, m_register->FDQuery_da->recordCount() - 1);
}

void Tf_da::tvgrid1DblClick()
{
    Dataset& ds = *m_register->FDQuery_da;
    TF_Ksda_Edit dialog(this);
    dialog.cxTextEdit1->setEnabled(false); // edit mode: the number stays
    const int row = ui::CurrentRow(tvgrid1);
    if (row >= 0) {
        // value() reads the current record, so the dataset is moved to the clicked row before the
        // fields are filled.
        ds.setRecNo(row);
        dialog.cxTextEdit1->setText(ds.value(QStringLiteral("考生号")).toString());
        dialog.cxTextEdit2->setText(ds.value(QStringLiteral("姓名")).toString());
        dialog.cxTextEdit4->setText(ds.value(QStringLiteral("密码")).toString());
        dialog.cxTextEdit3->setText(ds.value(QStringLiteral("身份证号")).toString());
    }
    // Without a current row the dialog still opens, empty, and its input is ignored.
    if (dialog.exec() != QDialog::Accepted || row < 0)
        return;
    m_register->Edit(row, {QString(), dialog.cxTextEdit2->text(), dialog.cxTextEdit4->text(), dialog.cxTextEdit3->text()});
}

void Tf_da::btn_da_delClick()
{
    if (m_register->FDQuery_da->isEmpty())
        return;
    if (ui::ask(QStringLiteral("是否要删除当前考生，并删除所有记录？"), ui::MsgButtons::YesNo, ui::MsgIcon::Information, this)
        != ui::MsgResult::Yes)
        return;
    // Selected rows take precedence; the current row is used only when nothing is selected.
    QList<int> rows = ui::SelectedRows(tvgrid1);
    if (rows.isEmpty() && ui::CurrentRow(tvgrid1) >= 0)
        rows << ui::CurrentRow(tvgrid1);
    if (rows.isEmpty())
        return;
    // A refusal applies to the whole request: if one is returned, none of the rows is deleted.
    if (const auto refusal = m_register->DeleteRefusal(rows)) {
        ui::info(*refusal, this);
        return;
    }
    m_register->Delete(rows);
}

void Tf_da::btn_da_alldelClick()
{
    if (!settlePending()) // the list is read again afterwards: pending work would go unasked
        return;
    if (ui::ask(QStringLiteral("是否要删除所有考生，并删除所有记录？"), ui::MsgButtons::YesNoCancel, ui::MsgIcon::Information, this)
        != ui::MsgResult::Yes)
        return;
    if (const auto refusal = m_register->DeleteAllRefusal()) {
        ui::info(*refusal, this);
        return;
    }
    m_register->DeleteAll();
}

// Reports the outcome but returns none; settlePending looks at Pending() afterwards to learn
// whether refused changes remain.
void Tf_da::save()
{
    // One entry for each refused change, an empty list when all were written. The message gives
    // the full count but lists at most 20: for 25 refusals it shows 20 lines and an ellipsis.
    const QStringList refused = m_register->Save();
    if (refused.isEmpty()) {
        ui::info(QStringLiteral("保存成功"), this);
        return;
    }
    // The rest is written; what the database refused is listed and stays to be corrected.
    ui::showMessage(ui::kNoticeTitle,
                    QStringLiteral("保存成功\n以下 %1 条修改未能保存，仍在待保存的列表中：\n").arg(refused.size())
                        + refused.mid(0, 20).join(u'\n') + (refused.size() > 20 ? QStringLiteral("\n……") : QString()),
                    ui::MsgIcon::Warning, ui::MsgButtons::Ok, this);
}

void Tf_da::btn_da_saveClick()
{
    save();
}

void Tf_da::btn_ref_daClick()
{
    if (settlePending())
        m_register->Refresh();
}

void Tf_da::N1Click()
{
    // The cheap checks come first, so the user is not asked about saving when there is no row to
    // reset.
    const int row = ui::CurrentRow(tvgrid1);
    if (m_register->FDQuery_da->isEmpty() || row < 0 || !settlePending())
        return;
    if (ui::ask(QStringLiteral("是否确定要重置当前考生练习次数和学时"), ui::MsgButtons::YesNo, ui::MsgIcon::Error, this)
        != ui::MsgResult::Yes)
        return;
    m_register->ResetPractice(row);
}

void Tf_da::N2Click()
{
    if (!settlePending())
        return;
    if (ui::ask(QStringLiteral("是否确定要重置所有的考生练习次数和学时"), ui::MsgButtons::YesNo, ui::MsgIcon::Error, this)
        != ui::MsgResult::Yes)
        return;
    m_register->ResetAllPractice();
}

void Tf_da::btn_da_drClick()
{
    // Captions and patterns alternate, divided by "|"; the first pair offers all three file types
    // together.
    const ui::FileAnswer answer = ui::askOpenFileName(
        QStringLiteral("考生名单 (*.xls;*.xlsx;*.csv)|*.xls;*.xlsx;*.csv|*.xls|*.xls|*.xlsx|*.xlsx|*.csv|*.csv"), this);
    if (answer.accepted)
        ImportFile(answer.fileName);
}

void Tf_da::ImportFile(const QString& fileName)
{
    // Declared outside the try block because the sheet is needed again after the import, to fill
    // in identity-card numbers. A read failure returns before the window is disabled, so there is
    // nothing to restore.
    workbook::Sheet sheet;
    try {
        sheet = workbook::ReadFirstSheet(fileName);
    } catch (const workbook::Error& e) {
        ui::showMessage(ui::kNoticeTitle, QString::fromUtf8(e.what()), ui::MsgIcon::Warning, ui::MsgButtons::Ok, this);
        return;
    }
    const bool showProgress = sheet.lastRow() > kProgressFromRows;
    // Disabling the window stops input, but a close request can still arrive through
    // processEvents; closeEvent and reject turn it away by this flag.
    m_importing = true;
    setEnabled(false); // nothing else runs while rows come in; the window still repaints
    pb_import->setEnabled(true);
    pb_import->setVisible(showProgress);
    // Restores the window on every way out, including an exception from Import. It lives to the
    // end of the function, so the window also stays disabled during the messages that follow.
    struct Done {
        Tf_da* w;
        ~Done()
        {
            w->m_importing = false;
            w->setEnabled(true);
            w->pb_import->hide();
        }
    } done{this};
    const ExamineeRegister::ImportReport report = m_register->Import(sheet, [&](int doneRows, int total) {
        pb_import->setRange(0, total);
        pb_import->setValue(doneRows);
        QCoreApplication::processEvents();
    }, std::chrono::milliseconds(kPumpIntervalMs));
    if (report.headerOnly)
        return;
    ui::info(ExamineeRegister::ImportMessage(report), this);
    // The way back after identity-card numbers were left out: the sheet fixed and read again.
    if (report.idsToFill > 0 &&
        ui::showMessage(ui::kNoticeTitle,
                        QStringLiteral("表中有 %1 名考生已在档案中，但档案里没有他们的身份证号。是否用表中的身份证号补全？").arg(report.idsToFill),
                        ui::MsgIcon::Question, ui::MsgButtons::YesNo, this) == ui::MsgResult::Yes) {
        // Works on the sheet already in memory. The numbers filled in are pending changes until
        // the user saves.
        const int filled = m_register->FillIdsFrom(sheet);
        ui::info(QStringLiteral("已补全 %1 名考生的身份证号，保存后生效。").arg(filled), this);
    }
}

void Tf_da::btn_da_dcClick()
{
    ExportGridToExcel(tvgrid1);
}
