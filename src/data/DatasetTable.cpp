/*
 * Resolves each shown column to its field index once, at construction, so the dataset must outlive
 * the table and keep the same field list for as long as cells are read.
 */
#include "data/DatasetTable.h"

#include "data/Dataset.h"

DatasetTable::DatasetTable(const Dataset& dataset, std::span<const GridColumn> columns) : m_dataset(dataset)
{
    for (const GridColumn& c : columns) {
        const int field = dataset.fieldIndex(QString::fromUtf16(c.field));
        if (!c.shown || field < 0)
            continue;
        m_columns.push_back(field);
        m_captions << c.Caption();
    }
}

int DatasetTable::rowCount() const
{
    return m_dataset.recordCount();
}

QVariant DatasetTable::value(int row, int column) const
{
    return m_dataset.value(row, m_columns[column]);
}
