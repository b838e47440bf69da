/*
 * Gives a table view its common look, sorting, column menu and row-number strip, and translates
 * between grid rows and dataset rows. AttachDataset puts a sorting proxy between view and model,
 * so a row on the screen and a row of the dataset are different numbers once a header is clicked;
 * CurrentRow, SelectedRows and FocusRow do the mapping for callers. Columns left out of the menu
 * are remembered in a property on the view. The strip is an IndicatorHeader, which paints its
 * cells and the corner above them through TMyCxGrid::DrawIndicatorCell.
 */
#include "ui/GridSetup.h"

#include "ui/DatasetModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStyleOptionHeader>
#include <QTableView>

namespace ui {

void ConfigureGrid(QTableView* view, const GridOptions& options)
{
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A value cut short keeps its start and its end: numbers of one school share their first
    // digits ("2024…0117"), and cut at the end every row read the same.
    view->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = view->horizontalHeader();
    header->setFixedHeight(30);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionsMovable(options.columnsMovable);
    header->setHighlightSections(false);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built anew for each request, so it shows the captions, order and visibility of
    // that moment. The view is the connection's context, which ends the connection with the view.
    QObject::connect(header, &QHeaderView::customContextMenuRequested, view, [view, header](const QPoint& pos) {
        QMenu menu(view);
        menu.setObjectName(QStringLiteral("columnMenu"));
        QAbstractItemModel* model = view->model();
        for (int c : CustomisableColumns(view)) {
            QAction* a = menu.addAction(model ? model->headerData(c, Qt::Horizontal).toString() : QString::number(c));
            a->setCheckable(true);
            // The tick is set before toggled is connected; the other way round, filling the menu
            // would already call setSectionHidden.
            a->setChecked(!header->isSectionHidden(c));
            QObject::connect(a, &QAction::toggled, view, [header, c](bool on) { header->setSectionHidden(c, !on); });
        }
        menu.exec(header->mapToGlobal(pos));
    });
}

void SetColumnCustomisable(QTableView* view, int column, bool offered)
{
    QVariantList excluded = view->property("ravlinExcludedColumns").toList();
    // Taking the column out first keeps it in the list at most once, however often this is called.
    // The number is the logical one, so dragging a column does not change which one is meant.
    excluded.removeAll(column);
    if (!offered)
        excluded.append(column);
    view->setProperty("ravlinExcludedColumns", excluded);
}

QList<int> CustomisableColumns(const QTableView* view)
{
    const QVariantList excluded = view->property("ravlinExcludedColumns").toList();
    const QHeaderView* header = view->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!excluded.contains(logical))
            columns << logical;
    }
    return columns;
}

DatasetModel* AttachDataset(QTableView* view, Dataset* dataset)
{
    auto* model = new DatasetModel(dataset, view);
    auto* proxy = new QSortFilterProxyModel(view);
    // Sorting compares raw values, not the formatted text: as text, "100%" would come before
    // "95%".
    proxy->setSortRole(DatasetModel::RawValueRole);
    proxy->setSourceModel(model);
    view->setModel(proxy);
    // Turning sorting on sorts at once by the header's current section, so the reset to column -1
    // must come after it.
    view->setSortingEnabled(true);
    view->sortByColumn(-1, Qt::AscendingOrder); // keep the statement's order until a header is clicked
    return model;
}

namespace {
// Works with or without a proxy: a view set directly on its model has the same rows as the source,
// and the index goes back unchanged.
QModelIndex toSource(const QTableView* view, const QModelIndex& index)
{
    if (const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(view->model()))
        return proxy->mapToSource(index);
    return index;
}
} // namespace

int CurrentRow(const QTableView* view)
{
    const QModelIndex current = view->currentIndex();
    return current.isValid() ? toSource(view, current).row() : -1;
}

QList<int> SelectedRows(const QTableView* view)
{
    QList<int> rows;
    if (!view->selectionModel())
        return rows;
    // By ranges: a row counts when any of its cells is selected (hidden columns may not be).
    QSet<int> seen;
    for (const QItemSelectionRange& range : view->selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            // Ranges are in grid rows and each is mapped by itself, since neighbours on the screen
            // need not be neighbours in the dataset: grid rows 2 and 3 may give 7 and 4. One row
            // can lie in several ranges, so the set keeps it from being listed twice.
            const int row = toSource(view, view->model()->index(r, range.left())).row();
            if (!seen.contains(row)) {
                seen.insert(row);
                rows << row;
            }
        }
    }
    return rows;
}

void FocusRow(QTableView* view, int row)
{
    QModelIndex index = view->model()->index(row, 0);
    // Through a proxy the row must be looked up in the source and mapped back, or the grid row of
    // the same number would be focused. A row that does not exist gives an invalid index, and the
    // focus stays where it was.
    if (const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(view->model()))
        index = proxy->mapFromSource(proxy->sourceModel()->index(row, 0));
    if (!index.isValid())
        return;
    view->setCurrentIndex(index);
    view->scrollTo(index);
}

} // namespace ui

// Draws one cell of the strip as the style draws a header: first the section's background, then
// the label one pixel further in, so the text keeps off the border. Row numbers are set to the
// right, the heading in the centre. The painter is saved and restored because the bold font would
// otherwise carry over to whatever is drawn next.
void TMyCxGrid::DrawIndicatorCell(QPainter* painter, const QRect& bounds, const QString& text, bool header, bool bold,
                                  const QWidget* widget)
{
    QStyleOptionHeader option;
    option.rect = bounds;
    option.text = text;
    option.textAlignment = header ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter);
    option.state = QStyle::State_Enabled | QStyle::State_Raised;
    option.position = QStyleOptionHeader::Middle;
    option.palette = widget ? widget->palette() : QApplication::palette();
    // These two colours come from the application, so a palette set on the grid alone does not
    // recolour the strip.
    option.palette.setColor(QPalette::Button, QApplication::palette().color(QPalette::Button));
    option.palette.setColor(QPalette::ButtonText, QApplication::palette().color(QPalette::WindowText));
    painter->save();
    QFont font = painter->font();
    font.setBold(bold);
    painter->setFont(font);
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_HeaderSection, &option, painter, widget);
    QStyleOptionHeader label = option;
    label.rect = bounds.adjusted(1, 1, -1, -1);
    style->drawControl(QStyle::CE_HeaderLabel, &label, painter, widget);
    painter->restore();
}

// The whole text must match: "0" is blanked, while "10" and "0%" stay.
void TMyCxGrid::GetDisplayText(QString& AText)
{
    if (AText == QLatin1String("0") || AText == QLatin1String("%"))
        AText.clear();
}

IndicatorHeader::IndicatorHeader(QTableView* view) : QHeaderView(Qt::Vertical, view), m_view(view)
{
    setObjectName(QStringLiteral("indicator"));
    setFixedWidth(35);
    setSectionsClickable(false);
    setSectionResizeMode(QHeaderView::Fixed);
}

bool IndicatorHeader::rowBold(int logicalIndex) const
{
    // The index is a row of the view's own model, the proxy's where there is one, not a dataset
    // row. The row counts as selected when all its columns are, unlike in SelectedRows, where one
    // cell is enough.
    return m_view->selectionModel() && m_view->selectionModel()->isRowSelected(logicalIndex, QModelIndex());
}

// The view calls this again when a new model brings a new selection model, so the repaint follows
// the current one. Boldness is worked out only while painting; without the update, numbers could
// keep their old weight.
void IndicatorHeader::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QHeaderView::setSelectionModel(selectionModel);
    if (selectionModel)
        connect(selectionModel, &QItemSelectionModel::selectionChanged, this, [this] { viewport()->update(); });
}

void IndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    TMyCxGrid::DrawIndicatorCell(painter, rect, rowText(logicalIndex), false, rowBold(logicalIndex), this);
}

bool IndicatorHeader::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true stops the button from painting itself over the cell just drawn. Other events
    // go to the base class.
    if (event->type() == QEvent::Paint) {
        auto* corner = static_cast<QWidget*>(watched);
        QPainter painter(corner);
        TMyCxGrid::DrawIndicatorCell(&painter, corner->rect(), QStringLiteral("序号"), true, false, corner);
        return true;
    }
    return QHeaderView::eventFilter(watched, event);
}

void InitGridIndicator(QTableView* view)
{
    auto* header = new IndicatorHeader(view);
    view->setVerticalHeader(header);
    header->show();
    // The corner above the strip is a button that belongs to the view, not to the header, so the
    // header can draw there only by filtering its events.
    if (auto* corner = view->findChild<QAbstractButton*>())
        corner->installEventFilter(header);
    if (view->selectionModel())
        header->setSelectionModel(view->selectionModel());
}
