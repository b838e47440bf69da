#pragma once
#include "data/DatasetTable.h"

#include <QString>

class QComboBox;
class QHBoxLayout;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;
class Dataset;
class DatasetModel;

// What the review windows share: a 57-high top panel and the grid under it.
namespace resultwindow {

struct Layout {
    QWidget* panel;
    QHBoxLayout* row; // add the panel's controls here; addStretch before the right-edge ones
    QTableView* grid;
};

// The window's panel and grid filling a client area of this size; the grid shows the dataset
// (no moving of columns, no sorting: the statement's order).
Layout Build(QWidget* window, Dataset* dataset, DatasetModel** model);
// A 62 × 53 button with its picture above the caption.
QToolButton* BigButton(QWidget* panel, const char* name, const QString& caption, int command, int width = 62);
QPushButton* QueryButton(QWidget* panel);
// The slot chooser, 290 wide, over the data module's slot list.
QComboBox* SlotChooser(QWidget* panel, Dataset& slotList);
// Columns in this order with these widths; every other field hidden.
void ArrangeColumns(QTableView* grid, const Dataset& dataset, std::span<const GridColumn> columns);
// Makes the grid's current row the dataset's current record; false (nothing to act on) when
// the dataset is closed or empty or no row is current. Gives the row.
bool TakeCurrentRow(QTableView* grid, Dataset& dataset, int* row = nullptr);
// The chooser's slot, or nothing after "考试场次不能为空" (focus back to the chooser).
bool ChosenSlot(QComboBox* chooser, qint64* slotId);

} // namespace resultwindow
