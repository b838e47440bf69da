/*
 * Shows the audit log of one slot in a grid, with a slot chooser, a query button and an export.
 * The constructor only builds and connects; data is first read when the window is shown, and a
 * preferred slot is then queried at once. Each query refills FDQuery1, whose reset signal sets the
 * columns again.
 */
#include "results/w_audit.h"

#include "data/DataModule.h"
#include "results/ResultQueries.h"
#include "results/ResultWindow.h"
#include "ui/CommandIcons.h"
#include "ui/GridExport.h"
#include "ui/SlotLookup.h"
#include "ui/WindowFrame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>

Tf_audit::Tf_audit(TDataModule1& dm, int preferredSlot, QWidget* parent) : QDialog(parent), m_dm(dm), m_preferredSlot(preferredSlot)
{
    setObjectName(QStringLiteral("f_audit"));
    setWindowTitle(QStringLiteral("操作记录"));
    FDQuery1 = new Dataset(&dm.FDConnection1, this);
    const resultwindow::Layout layout = resultwindow::Build(this, FDQuery1, nullptr);
    tvgrid1 = layout.grid;
    layout.row->addWidget(new QLabel(QStringLiteral("考试场次"), layout.panel));
    cxLookupComboBox1 = resultwindow::SlotChooser(layout.panel, *dm.FDQry_kscc);
    layout.row->addWidget(cxLookupComboBox1);
    btn_ref_da = resultwindow::QueryButton(layout.panel);
    layout.row->addWidget(btn_ref_da);
    layout.row->addStretch(1);
    btn_da_dc = resultwindow::BigButton(layout.panel, "btn_da_dc", QStringLiteral("导出"), int(ui::Command::Export));
    layout.row->addWidget(btn_da_dc);
    // The fields exist only once the query is open, so the columns are arranged on each reset and
    // not once in the constructor.
    connect(FDQuery1, &Dataset::reset, this, [this] { resultwindow::ArrangeColumns(tvgrid1, *FDQuery1, results::kAuditLogColumns); });
    connect(btn_ref_da, &QPushButton::clicked, this, &Tf_audit::btn_ref_daClick);
    connect(btn_da_dc, &QToolButton::clicked, this, &Tf_audit::btn_da_dcClick);
    resize(990, 540);
    ui::SetSizeableWindowFrame(this);
    ui::CentreOn(this, parent);
}

void Tf_audit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as on restoring a minimised
    // window; they must not reload the list or change the chosen slot.
    if (event->spontaneous())
        return;
    // The slot list has to be open before the preferred slot can be selected in it.
    m_dm.OpenFDQry_kscc(false);
    if (m_preferredSlot > 0) {
        SelectSlot(cxLookupComboBox1, m_preferredSlot, SlotCaption(cxLookupComboBox1, m_preferredSlot));
        btn_ref_daClick(); // the slot at hand: its record at once
    }
}

void Tf_audit::btn_ref_daClick()
{
    // With no slot chosen, the grid keeps the records it shows.
    if (resultwindow::ChosenSlot(cxLookupComboBox1, &m_slotId))
        results::QueryAuditLog(m_dm, *FDQuery1, m_slotId);
}

void Tf_audit::btn_da_dcClick()
{
    ExportGridToExcel(tvgrid1);
}
