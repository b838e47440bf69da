#include "util/ExcelTable.h"

#include <QFile>
#include <QMetaType>
#include <stdexcept>
#include <xlsxwriter.h>

namespace excel {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

namespace {

// Opens the file once the way the writer will, so that a refusal reports the platform's words.
void checkWritable(const QString& path)
{
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, probe.errorString()).toStdString());
}

} // namespace

void WriteXlsx(const QString& path, const ExcelTable& table)
{
    checkWritable(path);
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out as they are written
    lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
    if (!workbook)
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\".").arg(path).toStdString());
    const int rows = table.rowCount();
    const int columns = table.columnCount();
    const int perSheet = kXlsxMaxRows - 1;
    int written = 0;
    int sheetNumber = 0;
    do {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, QStringLiteral("Sheet%1").arg(++sheetNumber).toUtf8().constData());
        for (int c = 0; c < columns; ++c)
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.caption(c).toUtf8().constData(), nullptr);
        const int end = std::min(rows, written + perSheet);
        for (int r = written; r < end; ++r) {
            const lxw_row_t row = static_cast<lxw_row_t>(r - written + 1);
            for (int c = 0; c < columns; ++c) {
                const QVariant v = table.value(r, c);
                if (v.isNull() || !v.isValid())
                    continue;
                if (isNumber(v))
                    worksheet_write_number(sheet, row, static_cast<lxw_col_t>(c), v.toDouble(), nullptr);
                else
                    worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), v.toString().toUtf8().constData(), nullptr);
            }
        }
        written = end;
    } while (written < rows);
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(path, QString::fromUtf8(lxw_strerror(error))).toStdString());
}

} // namespace excel
