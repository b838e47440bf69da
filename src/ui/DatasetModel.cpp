/*
 * Answers an item view's questions about a Dataset role by role, and turns the Dataset's signals
 * into the notifications a view needs. No cells are cached: counts and values are read from the
 * Dataset at each call, so it must stay alive while the model is in use. Captions, formats and
 * tick-box flags are looked up by lower-cased field name, so they hold when a reset moves a field
 * to another column.
 */
#include "ui/DatasetModel.h"

#include "data/Dataset.h"
#include "ui/DisplayFormat.h"

DatasetModel::DatasetModel(Dataset* dataset, QObject* parent) : QAbstractTableModel(parent), m_dataset(dataset)
{
    // beginResetModel must run before the Dataset changes and endResetModel after it, or views
    // keep indexes to rows that are gone.
    connect(dataset, &Dataset::aboutToReset, this, [this] { beginResetModel(); });
    connect(dataset, &Dataset::reset, this, [this] { endResetModel(); });
    connect(dataset, &Dataset::valuesRefreshed, this, [this] {
        // An empty dataset has no last row to name: index(-1, ...) would be invalid.
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    });
    connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_dataset->recordCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_dataset->fieldCount();
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_dataset->recordCount())
        return QVariant();
    if (role == Qt::EditRole || role == RawValueRole)
        return m_dataset->value(index.row(), index.column());
    // A tick-box column gives no display text, so no 0 or 1 stands beside the box; sorting and
    // export got the raw value above.
    if (!m_checkFields.isEmpty() && m_checkFields.contains(m_dataset->fieldNames().value(index.column()).toLower())) {
        if (role == Qt::CheckStateRole)
            return m_dataset->value(index.row(), index.column()).toInt() != 0 ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    if (role == Qt::DisplayRole) {
        const QVariant v = m_dataset->value(index.row(), index.column());
        const auto format = m_formats.constFind(m_dataset->fieldNames().value(index.column()).toLower());
        return format == m_formats.constEnd() ? v : QVariant(ui::FormatDisplay(v, *format));
    }
    return QVariant();
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        const QString field = m_dataset->fieldNames().value(section);
        return m_captions.value(field.toLower(), field);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void DatasetModel::setCaption(const QString& field, const QString& caption)
{
    m_captions.insert(field.toLower(), caption);
}

void DatasetModel::setCheckColumn(const QString& field)
{
    m_checkFields.insert(field.toLower());
}

void DatasetModel::setDisplayFormat(const QString& field, const QString& format)
{
    m_formats.insert(field.toLower(), format);
}
