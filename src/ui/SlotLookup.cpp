#include "ui/SlotLookup.h"

#include "data/DataModule.h"
#include "ui/DatasetModel.h"

#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLayout>
#include <QSizeGrip>
#include <QTableView>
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
    if (created >= 0)
        view->setColumnWidth(created, 60);
    if (name >= 0 && created >= 0)
        view->horizontalHeader()->moveSection(view->horizontalHeader()->visualIndex(name), 0);
}

} // namespace

void SetupSlotLookup(QComboBox* box)
{
    auto* model = new DatasetModel(DataModule1->FDQry_kscc, box);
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
    box->setMaxVisibleItems(12);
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
    }
    box->completer()->setCompletionMode(QCompleter::InlineCompletion);
    box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
}

int SelectedSlotId(const QComboBox* box)
{
    const int row = box->findText(box->currentText(), Qt::MatchExactly);
    const auto* model = qobject_cast<const DatasetModel*>(box->model());
    if (row < 0 || !model || box->currentText().isEmpty())
        throw std::runtime_error(QStringLiteral("'%1' 不是可选的考试场次").arg(box->currentText()).toStdString());
    const int key = model->dataset()->fieldIndex(QStringLiteral("_id"));
    return model->dataset()->value(row, key).toInt();
}
