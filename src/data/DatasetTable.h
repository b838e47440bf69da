#pragma once
#include "util/ExcelTable.h"

#include <span>
#include <vector>

class Dataset;

// A grid's columns as the windows lay them out and the exports write them.
struct GridColumn {
    const char16_t* field;
    int width;
    bool shown = true;
    const char16_t* caption = nullptr; // the field's name when none
    QString Caption() const { return QString::fromUtf16(caption ? caption : field); }
};

// The shown columns of a dataset that it has, in the given order, as a workbook writer reads
// them: every row, raw values.
class DatasetTable : public ExcelTable {
public:
    DatasetTable(const Dataset& dataset, std::span<const GridColumn> columns);
    int rowCount() const override;
    int columnCount() const override { return static_cast<int>(m_columns.size()); }
    QString caption(int column) const override { return m_captions[column]; }
    QVariant value(int row, int column) const override;

private:
    const Dataset& m_dataset;
    std::vector<int> m_columns;
    QStringList m_captions;
};
