/*
 * Shows the roster of one slot and lets the user reset an examinee from the grid's context menu.
 * Showing the window opens the slot list and selects the preferred slot; the query button then
 * loads FDQuery1, whose reset signal lays out the columns. A reset works on the grid's current
 * record and runs the query again afterwards. DataModule1 must exist before the window is built.
 */
#include "results/w_ccda.h"

#include "data/DataModule.h"
#include "ui/SlotLookup.h"
#include "results/ResultQueries.h"
#include "results/ResultWindow.h"
#include "ui/CommandIcons.h"
#include "ui/DatasetModel.h"
#include "ui/GridExport.h"
#include "ui/GridSetup.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>

Tf_ccda::Tf_ccda(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_ccda"));
    setWindowTitle(QStringLiteral("场次档案"));
    FDQuery1 = new Dataset(&DataModule1->FDConnection1, this);
    const resultwindow::Layout layout = resultwindow::Build(this, FDQuery1, nullptr);
    tvgrid1 = layout.grid;
    layout.row->addWidget(new QLabel(QStringLiteral("考试场次"), layout.panel));
    cxLookupComboBox1 = resultwindow::SlotChooser(layout.panel, *DataModule1->FDQry_kscc);
    layout.row->addWidget(cxLookupComboBox1);
    btn_ref_da = resultwindow::QueryButton(layout.panel);
    layout.row->addWidget(btn_ref_da);
    layout.row->addStretch(1);
    btn_da_dc = resultwindow::BigButton(layout.panel, "btn_da_dc", QStringLiteral("导出"), int(ui::Command::Export));
    layout.row->addWidget(btn_da_dc);
    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("重置当前考生"));
    N1->setObjectName(QStringLiteral("N1"));
    tvgrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position is relative to the viewport, not the whole grid, so it is mapped from there.
    connect(tvgrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(tvgrid1->viewport()->mapToGlobal(pos)); });
    // The fields are those of the opened statement, so the layout is applied after each reset, not
    // once here.
    connect(FDQuery1, &Dataset::reset, this, [this] {
        resultwindow::ArrangeColumns(tvgrid1, *FDQuery1, results::kRosterRecordColumns);
    });
    connect(btn_ref_da, &QPushButton::clicked, this, &Tf_ccda::btn_ref_daClick);
    connect(btn_da_dc, &QToolButton::clicked, this, &Tf_ccda::btn_da_dcClick);
    connect(N1, &QAction::triggered, this, &Tf_ccda::N1Click);
    resize(869, 497);
    ui::SetSizeableWindowFrame(this);
    ui::CentreOn(this, parent);
}

void Tf_ccda::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // must not reload the list or change the choice.
    if (!event->spontaneous())
        FormShow();
}

void Tf_ccda::FormShow()
{
    DataModule1->OpenFDQry_kscc(false);
    if (PreferredSlot > 0)
        SelectSlot(cxLookupComboBox1, PreferredSlot, SlotCaption(cxLookupComboBox1, PreferredSlot));
}

void Tf_ccda::btn_ref_daClick()
{
    if (resultwindow::ChosenSlot(cxLookupComboBox1, &m_slotId))
        results::QueryRosterRecords(*DataModule1, *FDQuery1, m_slotId);
}

void Tf_ccda::N1Click()
{
    int row = -1;
    // Besides giving the row, this moves the dataset to it, which the reads by name further down
    // depend on.
    if (!resultwindow::TakeCurrentRow(tvgrid1, *FDQuery1, &row))
        return;
    if (const auto refusal = results::ResetRefusal(*FDQuery1, row)) {
        ui::info(*refusal, this);
        return;
    }
    if (ui::ask(QStringLiteral("是否确定要重置当前考生测试记录"), ui::MsgButtons::YesNo, ui::MsgIcon::Error, this)
        != ui::MsgResult::Yes)
        return;
    // Both ids come from the record, as the chooser may have been changed since the query. In this
    // statement _id is the slot's id.
    results::ResetExaminee(*DataModule1, FDQuery1->value(QStringLiteral("_id")).toLongLong(),
                           FDQuery1->value(QStringLiteral("_ksid")).toLongLong());
    // Reads the roster again so that the count shown reflects the deletion; skipped if the reset
    // throws.
    btn_ref_daClick();
}

void Tf_ccda::btn_da_dcClick()
{
    ExportGridToExcel(tvgrid1);
}
