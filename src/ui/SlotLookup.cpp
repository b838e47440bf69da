#include "ui/SlotLookup.h"

#include "data/Dataset.h"
#include "ui/DatasetModel.h"

#include <QComboBox>
#include <QEvent>
#include <QCompleter>
#include <QHeaderView>
#include <QBoxLayout>
#include <QLayout>
#include <QSizeGrip>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <stdexcept>

namespace {

// Keeps the two visible columns as the list's columns whenever the slot list is reopened.
void showTwoColumns(QTableView* view, const DatasetModel* model)
{
    const Dataset* ds = model->dataset();
    const int name = ds->fieldIndex(QStringLiteral("场次名称"));
    const int created = ds->fieldIndex(QStringLiteral("创建时间"));
    for (int c = 0; c < model->columnCount(); ++c)
        view->setColumnHidden(c, c != name && c != created);
    if (name >= 0)
        view->setColumnWidth(name, 150);
    if (created >= 0) { // at least 60, and wide enough to read the time that tells two slots apart
        view->resizeColumnToContents(created);
        view->setColumnWidth(created, std::max(60, view->columnWidth(created)));
    }
    if (name >= 0 && created >= 0)
        view->horizontalHeader()->moveSection(view->horizontalHeader()->visualIndex(name), 0);
}

constexpr int kListRows = 12;

// Sizes the drop-down each time it opens: the header, up to 12 rows (fewer when the list is
// shorter) and the grip, and wide enough for both columns.
class PopupSizer : public QObject {
public:
    PopupSizer(QComboBox* box, QTableView* view, QWidget* popup) : QObject(popup), m_box(box), m_view(view), m_popup(popup) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Fitted when shown, and again when the combo box moves it back to its own size.
        if (watched == m_popup && (event->type() == QEvent::Show || (event->type() == QEvent::Resize && m_popup->isVisible() && !m_fitting)))
            fit();
        return false;
    }

private:
    void fit()
    {
        const int rows = std::clamp(m_box->count(), 1, kListRows);
        const int rowHeight = m_view->verticalHeader()->defaultSectionSize();
        const int viewHeight = m_view->horizontalHeader()->sizeHint().height() + rows * rowHeight + 2 * m_view->frameWidth();
        int viewWidth = 2 * m_view->frameWidth();
        for (int c = 0; c < m_view->model()->columnCount(); ++c)
            if (!m_view->isColumnHidden(c))
                viewWidth += m_view->columnWidth(c);
        if (m_box->count() > kListRows)
            viewWidth += m_view->verticalScrollBar()->sizeHint().width();
        // Whatever else the drop-down holds (its frame, the grip) keeps the room it has.
        if (QLayout* layout = m_popup->layout())
            layout->activate();
        QRect g = m_popup->geometry();
        g.setHeight(g.height() - m_view->height() + viewHeight);
        g.setWidth(std::max(g.width(), g.width() - m_view->width() + viewWidth));
        if (g == m_popup->geometry())
            return;
        m_fitting = true;
        m_popup->setGeometry(g);
        m_fitting = false;
    }

    QComboBox* m_box;
    QTableView* m_view;
    QWidget* m_popup;
    bool m_fitting = false;
};

} // namespace

void SetupSlotLookup(QComboBox* box, Dataset& slotList)
{
    auto* model = new DatasetModel(&slotList, box);
    auto* view = new QTableView(box);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setVisible(true); // the list header
    view->horizontalHeader()->setStretchLastSection(true);
    view->setMinimumWidth(150 + 60 + 20); // the drop-down is as wide as its two columns at least
    box->setEditable(true); // typing selects by incremental search
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setModel(model);
    box->setView(view);
    box->setMaxVisibleItems(kListRows);
    auto apply = [box, view, model] {
        const int name = model->dataset()->fieldIndex(QStringLiteral("场次名称"));
        if (name >= 0)
            box->setModelColumn(name);
        showTwoColumns(view, model);
    };
    QObject::connect(model, &QAbstractItemModel::modelReset, box, apply);
    apply();
    // The drop-down sizes itself to its columns; a grip in its corner lets the user make it larger.
    if (QWidget* popup = view->parentWidget(); popup && popup->layout()) {
        auto* grip = new QSizeGrip(popup);
        grip->setObjectName(QStringLiteral("lookupSizeGrip"));
        popup->layout()->addWidget(grip);
        popup->layout()->setAlignment(grip, Qt::AlignRight | Qt::AlignBottom);
        if (auto* box = qobject_cast<QBoxLayout*>(popup->layout()))
            box->setStretchFactor(view, 1); // the list takes the room, not the grip
        popup->installEventFilter(new PopupSizer(box, view, popup));
    }
    box->completer()->setCompletionMode(QCompleter::InlineCompletion);
    box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
}

namespace {

const Dataset* slotsOf(const QComboBox* box)
{
    const auto* model = qobject_cast<const DatasetModel*>(box->model());
    return model ? model->dataset() : nullptr;
}

int rowOfKey(const Dataset* ds, int slotId)
{
    const int key = ds->fieldIndex(QStringLiteral("_id"));
    for (int row = 0; row < ds->recordCount(); ++row)
        if (ds->value(row, key).toInt() == slotId)
            return row;
    return -1;
}

} // namespace

int SelectedSlotId(const QComboBox* box)
{
    const Dataset* ds = slotsOf(box);
    const QString text = box->currentText();
    int row = box->currentIndex();
    if (row < 0 || box->itemText(row) != text)
        row = box->findText(text, Qt::MatchExactly); // typed: the first row of that name
    if (row < 0 || !ds || text.isEmpty())
        throw std::runtime_error(QStringLiteral("'%1' 不是可选的考试场次").arg(text).toStdString());
    return ds->value(row, ds->fieldIndex(QStringLiteral("_id"))).toInt();
}

void SelectSlot(QComboBox* box, int slotId, const QString& text)
{
    const Dataset* ds = slotsOf(box);
    int row = ds ? rowOfKey(ds, slotId) : -1;
    if (row < 0 || box->itemText(row) != text)
        row = box->findText(text, Qt::MatchExactly);
    if (row >= 0)
        box->setCurrentIndex(row);
    box->setEditText(text);
}

QString SlotCaption(const QComboBox* box, int slotId)
{
    const Dataset* ds = slotsOf(box);
    const int row = ds ? rowOfKey(ds, slotId) : -1;
    if (row < 0)
        return box->currentText();
    const QString name = box->itemText(row);
    int sameName = 0;
    for (int r = 0; r < box->count(); ++r)
        sameName += box->itemText(r) == name ? 1 : 0;
    if (sameName < 2)
        return name;
    const QString created = ds->value(row, ds->fieldIndex(QStringLiteral("创建时间"))).toString();
    return QStringLiteral("%1（创建于 %2）").arg(name, created.isEmpty() ? QStringLiteral("未知时间") : created);
}
