/*
 * Turns tables, values and progress into what a terminal, a script or an exported file gets.
 * Finished output goes through Out(), while the progress bar and notes about an export go to
 * standard error. In ExportTable() the writer pulls cells through a ProgressTable, whose reads of
 * column 0 move the bar, so the writer needs no knowledge of it.
 */
#include "Output.h"

#include "Cli.h"
#include "util/TableFile.h"

#include <QLocale>
#include <cstdio>
#include <unistd.h>

namespace cli {

// East Asian wide and full-width characters take two cells of a terminal.
int DisplayWidth(const QString& text)
{
    int width = 0;
    // UCS-4 makes a character beyond the BMP one item rather than two surrogates, which the last
    // range needs. "姓名A" gives 2 + 2 + 1 = 5.
    for (const char32_t c : text.toUcs4()) {
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
                          || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
                          || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

namespace {

// A cell on one line: line breaks would break the table.
QString oneLine(QString text)
{
    // The pair goes first, or a Windows line break would become two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    text.replace(u'\t', u' ');
    return text;
}

} // namespace

void PrintTable(const QStringList& header, const std::vector<QStringList>& rows)
{
    std::vector<int> widths(header.size(), 0);
    auto measure = [&](const QStringList& row) {
        // Measured on the same one-line text that is printed, so the padding below cannot become
        // negative.
        for (qsizetype c = 0; c < row.size() && c < header.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(oneLine(row[c])));
    };
    measure(header);
    for (const QStringList& row : rows)
        measure(row);
    auto print = [&](const QStringList& row) {
        QString line;
        for (qsizetype c = 0; c < header.size(); ++c) {
            // A short row gives empty cells here; cells beyond the header are dropped. In a column
            // 4 wide, "Li" gets 4 - 2 + 2 = 4 spaces.
            const QString cell = oneLine(row.value(c));
            line += cell;
            if (c + 1 < header.size())
                line += QString(widths[c] - DisplayWidth(cell) + 2, u' ');
        }
        Out(line);
    };
    print(header);
    for (const QStringList& row : rows)
        print(row);
}

void PrintJson(const json& value)
{
    // Invalid UTF-8 is replaced instead of making dump() throw; other non-ASCII text stays
    // readable.
    Out(QString::fromStdString(value.dump(2, ' ', false, json::error_handler_t::replace)));
}

json ToJson(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Bool:
        return value.toBool();
    default:
        return value.toString().toStdString();
    }
}

QString ToText(const QVariant& value)
{
    // The shortest form that reads back as the same number: 85.0 shows as 85.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return value.toString();
}

Progress::Progress(const QString& label, int total)
    : m_label(label), m_total(total), m_shown(total > kQuietRows && ::isatty(STDERR_FILENO))
{
}

Progress::~Progress()
{
    if (m_shown && m_lastPercent >= 0)
        std::fputs("\n", stderr);
}

void Progress::Update(int done)
{
    if (!m_shown)
        return;
    // m_shown implies a total above kQuietRows, so this never divides by zero. Row 1500 of 6000
    // gives 25 percent and 7 of 30 marks; unchanged percentages are not redrawn.
    const int percent = static_cast<int>(100LL * std::min(done, m_total) / m_total);
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    constexpr int kBar = 30;
    const int filled = percent * kBar / 100;
    const QString line = QStringLiteral("\r%1 [%2%3] %4% %5/%6")
                             .arg(m_label, QString(filled, u'#'), QString(kBar - filled, u' '))
                             .arg(percent, 3)
                             .arg(std::min(done, m_total))
                             .arg(m_total);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void ExportTable(const ExcelTable& table, const QString& file, const QString& unit)
{
    int cut = 0;
    {
        // The block ends the bar's line before the summary is printed.
        Progress progress(QStringLiteral("导出"), table.rowCount());
        cut = tablefile::Write(file, ProgressTable(table, progress));
    }
    Out(QStringLiteral("已导出 %1 %2到“%3”").arg(table.rowCount()).arg(unit, file));
    if (const QString split = excel::SplitSheetsNote(file, table.rowCount()); !split.isEmpty())
        Err(split);
    if (cut > 0)
        Err(QStringLiteral("有 %1 个单元格的文字超过单元格的上限（%2 个字符），已截断").arg(cut).arg(excel::kMaxCellText));
}

} // namespace cli
