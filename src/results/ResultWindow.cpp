/*
 * Builds the parts the review windows have in common: the top panel with its controls, the grid
 * bound to a dataset, and the checks made before acting on a slot or a row. Build comes first, as
 * the other controls are placed in the panel and row it returns. ArrangeColumns needs an open
 * dataset, because it looks up the fields by name. Widgets are owned by their Qt parents, so
 * callers hold plain pointers.
 */
#include "results/ResultWindow.h"

#include "data/Dataset.h"
#include "ui/CommandIcons.h"
#include "ui/DatasetModel.h"
#include "ui/GridSetup.h"
#include "ui/MessageBox.h"
#include "ui/SlotLookup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace resultwindow {

Layout Build(QWidget* window, Dataset* dataset, DatasetModel** model)
{
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* panel = new QWidget(window);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(57);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 2, 2, 2);
    auto* grid = new QTableView(window);
    grid->setObjectName(QStringLiteral("tvgrid1"));
    ui::ConfigureGrid(grid);
    DatasetModel* m = ui::AttachDataset(grid, dataset);
    m->setCheckColumn(QStringLiteral("结束")); // a tick box, as in 场次管理, not "0" and "1"
    grid->setSortingEnabled(false);
    InitGridIndicator(grid);
    column->addWidget(panel);
    column->addWidget(grid);
    // Callers that do not need the model pass nullptr.
    if (model)
        *model = m;
    return {panel, row, grid};
}

// command is a ui::Command passed as a plain int; the cast below does not check its range.
QToolButton* BigButton(QWidget* panel, const char* name, const QString& caption, int command, int width)
{
    auto* button = new QToolButton(panel);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setIcon(ui::CommandIcon(static_cast<ui::Command>(command)));
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFixedSize(width, 53);
    return button;
}

QPushButton* QueryButton(QWidget* panel)
{
    auto* button = new QPushButton(QStringLiteral("查询"), panel);
    button->setObjectName(QStringLiteral("btn_ref_da"));
    button->setFixedSize(80, 25);
    return button;
}

QComboBox* SlotChooser(QWidget* panel, Dataset& slotList)
{
    auto* box = new QComboBox(panel);
    box->setObjectName(QStringLiteral("cxLookupComboBox1"));
    SetupSlotLookup(box, slotList);
    box->setFixedWidth(290);
    return box;
}

void ArrangeColumns(QTableView* grid, const Dataset& dataset, std::span<const GridColumn> columns)
{
    QHeaderView* header = grid->horizontalHeader();
    // Everything is hidden first, so fields missing from the list stay hidden, and columns from an
    // earlier call do not linger.
    for (int c = 0; c < dataset.fieldCount(); ++c) {
        grid->setColumnHidden(c, true);
        ui::SetColumnCustomisable(grid, c, false);
    }
    int place = 0;
    for (const GridColumn& c : columns) {
        const int logical = dataset.fieldIndex(QString::fromUtf16(c.field));
        if (logical < 0)
            continue;
        // moveSection takes visual positions, and each move shifts the sections after it, so the
        // position is looked up anew every time. With A, B, C on screen and C, A wanted, C goes
        // from 2 to 0, and A is then already at 1. A listed field the dataset lacks uses up no
        // place.
        header->moveSection(header->visualIndex(logical), place++);
        grid->setColumnWidth(logical, c.width);
        grid->setColumnHidden(logical, !c.shown);
        ui::SetColumnCustomisable(grid, logical, true);
    }
}

// slotId is written only on success; after a refusal it keeps its old value.
bool ChosenSlot(QComboBox* chooser, qint64* slotId)
{
    if (chooser->currentText().isEmpty()) {
        ui::error(QStringLiteral("考试场次不能为空"), chooser->window());
        chooser->setFocus();
        return false;
    }
    *slotId = SelectedSlotId(chooser);
    return true;
}

bool TakeCurrentRow(QTableView* grid, Dataset& dataset, int* row)
{
    const int current = ui::CurrentRow(grid);
    if (!dataset.active() || dataset.isEmpty() || current < 0)
        return false;
    // The grid row serves directly as the record number, which holds because Build switches
    // sorting off.
    dataset.setRecNo(current);
    if (row)
        *row = current;
    return true;
}

} // namespace resultwindow
