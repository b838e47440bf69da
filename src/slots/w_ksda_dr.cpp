/*
 * Lets the user tick examinees in a register and add the ticked ones to another dataset, the
 * roster in FDQry_Boot. The RosterPicker m_picker holds the register and does the ticking,
 * searching and adding; this class turns clicks, menu entries and typed text into row numbers for
 * it. The caller sets Tag and FDQry_Boot before the import button is used, and the register is
 * opened once, on the first show.
 */
#include "slots/w_ksda_dr.h"

#include "data/DataModule.h"
#include "slots/RosterPicking.h"
#include "ui/Controls.h"
#include "ui/DatasetModel.h"
#include "ui/GridSetup.h"
#include "ui/WindowFrame.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

namespace {
// Field name of the tick. The check column, the column order and the click handler all look it up
// by this text, so it has to match the dataset's field.
const QString kChosen = QStringLiteral("选择");
} // namespace

TF_ksda_dr::TF_ksda_dr(QWidget* parent) : QDialog(parent), m_picker(new RosterPicker(*DataModule1, this))
{
    setObjectName(QStringLiteral("f_ksda_dr"));
    setWindowTitle(QStringLiteral("考生档案"));
    auto* findLabel = new QLabel(QStringLiteral("查找考生号或姓名："), this);
    findLabel->setGeometry(8, 10, 120, 20);
    edt_find = ui::Place(new QLineEdit(this), "edt_find", QRect(130, 8, 200, 22));
    edt_find->setClearButtonEnabled(true);
    tvgrid1 = ui::Place(new QTableView(this), "tvgrid1", QRect(8, 36, 604, 384));
    ui::ConfigureGrid(tvgrid1);
    DatasetModel* model = ui::AttachDataset(tvgrid1, m_picker->FDQry_da);
    model->setCheckColumn(kChosen);
    tvgrid1->setSortingEnabled(false);
    tvgrid1->horizontalHeader()->setStretchLastSection(true);
    InitGridIndicator(tvgrid1);
    connect(m_picker->FDQry_da, &Dataset::reset, this, [this] {
        // 选择 first, then the examinee's number, name and card number; nothing else.
        const QStringList shown{kChosen, QStringLiteral("考生号"), QStringLiteral("姓名"), QStringLiteral("身份证号")};
        const QStringList& fields = m_picker->FDQry_da->fieldNames();
        QHeaderView* header = tvgrid1->horizontalHeader();
        for (int c = 0; c < fields.size(); ++c)
            tvgrid1->setColumnHidden(c, !shown.contains(fields[c], Qt::CaseInsensitive));
        // Moves the shown columns to the front in list order. Each move shifts other columns, so
        // visualIndex is asked afresh every time. With 姓名, 考生号, 选择, the first pass brings 选择 from
        // 2 to 0 and the second 考生号 from 2 to 1. A field that is absent gives -1 and is passed
        // over.
        for (int i = 0; i < shown.size(); ++i) {
            const int logical = m_picker->FDQry_da->fieldIndex(shown[i]);
            if (logical >= 0)
                header->moveSection(header->visualIndex(logical), i);
        }
        if (const int tick = m_picker->FDQry_da->fieldIndex(kChosen); tick >= 0)
            tvgrid1->setColumnWidth(tick, 48);
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N3 = PopupMenu1->addAction(QStringLiteral("选择"));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = PopupMenu1->addAction(QStringLiteral("反选"));
    N4->setObjectName(QStringLiteral("N4"));
    PopupMenu1->addSeparator();
    N1 = PopupMenu1->addAction(QStringLiteral("全选"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("全返"));
    N2->setObjectName(QStringLiteral("N2"));
    tvgrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position relative to its viewport, so the viewport does the
    // mapping; mapping from the grid itself would shift the menu by the header's size.
    connect(tvgrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(tvgrid1->viewport()->mapToGlobal(pos)); });

    cxButton1 = ui::Place(new QPushButton(QStringLiteral("全选"), this), "cxButton1", QRect(8, 430, 75, 25));
    cxButton2 = ui::Place(new QPushButton(QStringLiteral("全反"), this), "cxButton2", QRect(89, 430, 75, 25));
    cxButton3 = ui::Place(new QPushButton(QStringLiteral("导入"), this), "cxButton3", QRect(537, 430, 75, 25));
    // Keeps Enter in the search field for finding the next match; an auto-default button would be
    // pressed by it as well.
    for (QPushButton* b : {cxButton1, cxButton2, cxButton3})
        b->setAutoDefault(false);

    connect(N1, &QAction::triggered, this, &TF_ksda_dr::N1Click);
    connect(N2, &QAction::triggered, this, &TF_ksda_dr::N2Click);
    connect(N3, &QAction::triggered, this, &TF_ksda_dr::N3Click);
    connect(N4, &QAction::triggered, this, &TF_ksda_dr::N4Click);
    connect(cxButton1, &QPushButton::clicked, this, &TF_ksda_dr::N1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TF_ksda_dr::N2Click);
    connect(cxButton3, &QPushButton::clicked, this, &TF_ksda_dr::cxButton3Click);
    connect(edt_find, &QLineEdit::textEdited, this, [this] { findNext(false); });
    connect(edt_find, &QLineEdit::returnPressed, this, [this] { findNext(true); });
    // The tick column is the one a click changes.
    connect(tvgrid1, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == m_picker->FDQry_da->fieldIndex(kChosen))
            toggleTick(ui::CurrentRow(tvgrid1));
    });
    resize(620, 464);
    ui::SetFixedDialogFrame(this);
}

void TF_ksda_dr::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// exec() is not overridden here, so the first showEvent is what opens the register; later shows
// keep the ticks already made.
void TF_ksda_dr::FormShow()
{
    if (m_shown)
        return;
    m_shown = true;
    m_picker->Open();
}

// A value of 1 becomes 0 and anything else, an empty field included, becomes 1. The change goes
// through the same call as the menu entries, as a list of one row.
void TF_ksda_dr::toggleTick(int row)
{
    if (row < 0)
        return;
    const int column = m_picker->FDQry_da->fieldIndex(kChosen);
    const int ticked = m_picker->FDQry_da->value(row, column).toInt() == 1 ? 0 : 1;
    m_picker->SetSelectedChosen({row}, ticked);
    ui::FocusRow(tvgrid1, row);
}

// Typing searches from row 0, so a longer text can match the current row again. Enter starts one
// row further on: from row 4 the search begins at 5. A negative result leaves the grid where it
// is.
void TF_ksda_dr::findNext(bool fromNextRow)
{
    const int current = ui::CurrentRow(tvgrid1);
    const int from = fromNextRow ? current + 1 : std::max(current, 0);
    const int row = m_picker->Find(edt_find->text(), fromNextRow ? from : 0);
    if (row >= 0) {
        ui::FocusRow(tvgrid1, row);
        // The row is read back from the grid's current index after FocusRow, not taken from the
        // dataset row that Find returned.
        tvgrid1->selectRow(tvgrid1->currentIndex().row());
    }
}

void TF_ksda_dr::N1Click()
{
    m_picker->SetAllChosen(1);
}

void TF_ksda_dr::N2Click()
{
    m_picker->SetAllChosen(0);
}

// Works on the highlighted rows, which are independent of the ticks; N1Click and N2Click pass no
// rows at all.
void TF_ksda_dr::N3Click()
{
    const QList<int> rows = ui::SelectedRows(tvgrid1);
    m_picker->SetSelectedChosen(rows, 1);
}

void TF_ksda_dr::N4Click()
{
    const QList<int> rows = ui::SelectedRows(tvgrid1);
    m_picker->SetSelectedChosen(rows, 0);
}

void TF_ksda_dr::cxButton3Click()
{
    // The dialog closes in every case, also after an error (the rows added so far stay).
    struct CloseAfter {
        // The destructor runs on return and during unwinding alike, so accept() comes after
        // AddChosen has finished or thrown. With FDQry_Boot null nothing is added and the dialog
        // just closes.
        QDialog* dialog;
        ~CloseAfter() { dialog->accept(); }
    } closeAfter{this};
    if (FDQry_Boot)
        m_picker->AddChosen(*FDQry_Boot, Tag);
}
