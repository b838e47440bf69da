#pragma once
#include <QHeaderView>
#include <QString>

class Dataset;
class DatasetModel;
class QPainter;
class QTableView;

// One look and one behaviour for the console's grids.
namespace ui {

struct GridOptions {
    bool columnsMovable = false;
};

// Read-only, whole-row multi-selection, 30-pixel centred headers, a header menu that ticks
// columns on and off (hidden ones included).
void ConfigureGrid(QTableView* view, const GridOptions& options = {});

// Whether a column is offered in the header's column menu (all are, unless taken out).
void SetColumnCustomisable(QTableView* view, int column, bool offered);
// The columns the header's menu offers, in view order.
QList<int> CustomisableColumns(const QTableView* view);

// Shows the dataset through a sortable proxy; returns the model (for display formats).
DatasetModel* AttachDataset(QTableView* view, Dataset* dataset);

// The dataset row of the grid's focused row; -1 when there is none.
int CurrentRow(const QTableView* view);
// The dataset rows of the selected grid rows, in the order they were selected.
QList<int> SelectedRows(const QTableView* view);
// Focuses and shows the grid row of a dataset row.
void FocusRow(QTableView* view, int row);

} // namespace ui

// The 35-pixel indicator column: "序号" over the 1-based row numbers in display order,
// bold on selected rows.
void InitGridIndicator(QTableView* view);

class TMyCxGrid {
public:
    static void DrawIndicatorCell(QPainter* painter, const QRect& bounds, const QString& text, bool header, bool bold,
                                  const QWidget* widget);
    // Blanks exactly "0" and "%".
    static void GetDisplayText(QString& AText);
};

class IndicatorHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit IndicatorHeader(QTableView* view);

    // What the cell of a row shows: its 1-based place in the display order, bold when selected.
    QString rowText(int logicalIndex) const { return QString::number(visualIndex(logicalIndex) + 1); }
    bool rowBold(int logicalIndex) const;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* m_view;
};
