#pragma once
#include "util/ExcelTable.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <vector>

namespace cli {

using json = nlohmann::ordered_json;

// Terminal cells the text takes (East Asian wide characters take two).
int DisplayWidth(const QString& text);

// Rows under a header, columns padded to the widest cell (CJK characters count two).
void PrintTable(const QStringList& header, const std::vector<QStringList>& rows);
void PrintJson(const json& value);

json ToJson(const QVariant& value);
// The text a terminal shows of a value (numbers without a trailing ".0").
QString ToText(const QVariant& value);

// A bar on standard error while many rows are worked on, when standard error is a terminal;
// silent otherwise and for up to kQuietRows rows.
class Progress {
public:
    static constexpr int kQuietRows = 1000;
    Progress(const QString& label, int total);
    ~Progress();
    void Update(int done);

private:
    QString m_label;
    int m_total;
    bool m_shown;
    int m_lastPercent = -1;
};

// A table whose reading is reported to a progress bar as the writer goes down its rows.
class ProgressTable : public ExcelTable {
public:
    ProgressTable(const ExcelTable& table, Progress& progress) : m_table(table), m_progress(progress) {}
    int rowCount() const override { return m_table.rowCount(); }
    int columnCount() const override { return m_table.columnCount(); }
    QString caption(int column) const override { return m_table.caption(column); }
    QVariant value(int row, int column) const override
    {
        if (column == 0)
            m_progress.Update(row + 1);
        return m_table.value(row, column);
    }

private:
    const ExcelTable& m_table;
    Progress& m_progress;
};

// Writes the table to the file by its extension with a progress bar; says how many rows went
// where ("已导出 N <unit>到…") and, on standard error, how many cells were cut.
void ExportTable(const ExcelTable& table, const QString& file, const QString& unit);

} // namespace cli
