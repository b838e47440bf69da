/*
 * Writes a grid's rows and visible columns to an .xls or .xlsx file and tells how it went.
 * ExportGridToExcel asks for a name, ExcelFileName gives it the extension of the chosen entry, and
 * WriteGridToExcel wraps the view in a GridTable, through which the writer reads captions and
 * values. The extension is what carries the user's choice of format from the dialog to the writer.
 */
#include "ui/GridExport.h"

#include "ui/DatasetModel.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "util/ExcelTable.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>
#include <vector>

namespace {

// The grid as the writers see it: all rows of the model in display order, visible columns
// in view order, raw values where the model keeps them.
class GridTable : public ExcelTable {
public:
    // The column list is taken once, here, so later lookups need no header. With columns dragged
    // into the order 2, 0, 1 and column 0 hidden, it holds 2, 1.
    explicit GridTable(QTableView* view) : m_model(view->model())
    {
        const QHeaderView* header = view->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical))
                m_columns.push_back(logical);
        }
    }
    // A view without a model has no header sections either, so both counts are 0 and no cell is
    // left to ask for.
    int rowCount() const override { return m_model ? m_model->rowCount() : 0; }
    int columnCount() const override { return static_cast<int>(m_columns.size()); }
    QString caption(int column) const override
    {
        return m_model->headerData(m_columns[column], Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QVariant value(int row, int column) const override
    {
        const QModelIndex index = m_model->index(row, m_columns[column]);
        const QVariant raw = m_model->data(index, DatasetModel::RawValueRole);
        // A model or cell with nothing under RawValueRole still gives its edit value.
        return raw.isValid() ? raw : m_model->data(index, Qt::EditRole);
    }

private:
    QAbstractItemModel* m_model;
    std::vector<int> m_columns;
};

} // namespace

namespace ui {

QString ExcelFileName(const QString& chosen, int filterIndex)
{
    const QString extension = filterIndex == 2 ? QStringLiteral(".xlsx") : QStringLiteral(".xls");
    const QFileInfo info(chosen);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // The dot is sought in the name alone, so one in a folder is not taken for an extension: in
    // "/d/v1.2/marks.csv" the name has 9 characters and its dot is at 5, so 4 are cut;
    // "/d/v1.2/marks" is kept whole.
    const QString base = dot >= 0 ? chosen.left(chosen.size() - (name.size() - dot)) : chosen;
    return base + extension;
}

int WriteGridToExcel(QTableView* view, const QString& fileName)
{
    const GridTable table(view);
    if (fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return excel::WriteXlsx(fileName, table);
    return excel::WriteXls(fileName, table);
}

QString ExportedMessage(const QString& fileName)
{
    return QStringLiteral("已导出到“%1”。").arg(QDir::toNativeSeparators(fileName));
}

QString CutCellsMessage(int cut)
{
    return QStringLiteral("导出完成，但有 %1 个单元格的文字超过 Excel 单元格的上限（%2 个字符），已截断。")
        .arg(cut)
        .arg(excel::kMaxCellText);
}

} // namespace ui

void ExportGridToExcel(QTableView* view)
{
    const ui::FileAnswer answer = ui::askSaveFileName(ui::kExcelFilter, view);
    if (!answer.accepted)
        return;
    try {
        const QString fileName = ui::ExcelFileName(answer.fileName, answer.filterIndex);
        const int cut = ui::WriteGridToExcel(view, fileName);
        QStringList told;
        // The notes about cut cells and split sheets go before the closing line, all in one
        // message.
        if (cut > 0)
            told << ui::CutCellsMessage(cut);
        if (const QString split = excel::SplitSheetsNote(fileName, view->model() ? view->model()->rowCount() : 0); !split.isEmpty())
            told << split;
        told << ui::ExportedMessage(fileName);
        ui::info(told.join(u'\n'), view);
    } catch (const std::exception& e) {
        ui::error(QString::fromUtf8(e.what()), view);
    }
}
