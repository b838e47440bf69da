/*
 * Chooses a table writer by file extension and holds the CSV writer itself; the workbook formats
 * go to the excel functions. A CSV is built line by line in memory, each value passing through one
 * function that formats, neutralises and quotes it, and is written to the temporary file that
 * WriteWhole later renames.
 */
#include "util/TableFile.h"

#include "util/SafeFile.h"

#include <QLocale>
#include <QFile>
#include <stdexcept>

namespace tablefile {

namespace {

QString csvField(const QVariant& value)
{
    if (value.isNull())
        return {};
    QString text;
    // Doubles skip toString() for the shortest digits that read back the same, so 0.1 stays "0.1".
    if (excel::isNumber(value) && value.typeId() == QMetaType::Double)
        text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    else
        text = value.toString();
    // A text an office suite would take for a formula (an examinee's typed text may be
    // "=HYPERLINK(…)") is made inert with a leading apostrophe; numbers stay numbers.
    if (!excel::isNumber(value) && tablefile::LooksLikeFormula(text))
        text.prepend(u'\'');
    // Quoting comes after the apostrophe is added, so that the apostrophe lands inside the quotes:
    // =A,B becomes "'=A,B".
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

bool hasExtension(const QString& fileName, const char* extension)
{
    return fileName.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
}

} // namespace

bool LooksLikeFormula(const QString& text)
{
    qsizetype at = 0;
    // Leading apostrophes are skipped so that a text such as '=1 also counts and is written as
    // ''=1; dropping one on import then gives back the original.
    while (at < text.size() && text[at] == u'\'')
        ++at;
    return at < text.size() && QStringLiteral("=+-@\t\r").contains(text[at]);
}

bool Supported(const QString& fileName)
{
    return hasExtension(fileName, ".xlsx") || hasExtension(fileName, ".xls") || hasExtension(fileName, ".csv");
}

void WriteCsv(const QString& fileName, const ExcelTable& table)
{
    safefile::WriteWhole(fileName, [&](const QString& temporary) {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(QStringLiteral("无法写入文件“%1”：%2").arg(temporary, file.errorString()).toStdString());
        QString line;
        auto writeLine = [&] {
            line += QStringLiteral("\r\n");
            file.write(line.toUtf8());
            line.clear();
        };
        file.write("\xEF\xBB\xBF");
        for (int c = 0; c < table.columnCount(); ++c)
            line += (c ? QStringLiteral(",") : QString()) + csvField(table.caption(c));
        writeLine();
        for (int r = 0; r < table.rowCount(); ++r) {
            // A null value yields an empty field but keeps its comma, so each row has as many
            // fields as the header.
            for (int c = 0; c < table.columnCount(); ++c)
                line += (c ? QStringLiteral(",") : QString()) + csvField(table.value(r, c));
            writeLine();
        }
        // Rows may still sit in QFile's buffer; flushing here turns a late write failure into an
        // exception before WriteWhole renames the file.
        if (!file.flush() || file.error() != QFileDevice::NoError)
            throw std::runtime_error(QStringLiteral("无法写入文件“%1”：%2").arg(temporary, file.errorString()).toStdString());
    });
}

int Write(const QString& fileName, const ExcelTable& table)
{
    if (hasExtension(fileName, ".xlsx"))
        return excel::WriteXlsx(fileName, table);
    if (hasExtension(fileName, ".xls"))
        return excel::WriteXls(fileName, table);
    if (hasExtension(fileName, ".csv")) {
        WriteCsv(fileName, table);
        return 0;
    }
    throw std::runtime_error(QStringLiteral("不支持的文件类型：“%1”（可用 .xlsx、.xls、.csv）").arg(fileName).toStdString());
}

} // namespace tablefile
