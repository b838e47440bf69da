#include "examinees/Workbook.h"

#include "util/CodePage.h"
#include "util/TableFile.h"

#include <QFile>
#include <QStringDecoder>

namespace workbook {

namespace {

// Digits only, 16 or more, and zeros from the 16th on: what a spreadsheet program writes for
// a long number it keeps with 15 significant digits.
bool looksRounded(const QString& field)
{
    const QString digits = field.trimmed();
    if (digits.size() < 16)
        return false;
    for (qsizetype i = 0; i < digits.size(); ++i)
        if (!digits[i].isDigit() || digits[i].unicode() > u'9' || (i >= 15 && digits[i] != u'0'))
            return false;
    return true;
}

} // namespace

Sheet ParseCsv(const QString& text)
{
    Sheet sheet;
    std::vector<Cell> row;
    QString field;
    bool quoted = false;     // inside quotes
    bool wasQuoted = false;  // the field began with a quote
    bool rowStarted = false;
    auto endField = [&] {
        if (static_cast<int>(row.size()) < kColumns) {
            Cell cell;
            // The apostrophe the exports put before a text that looks like a formula.
            if (field.size() > 1 && field[0] == u'\'' && tablefile::LooksLikeFormula(field.mid(1)))
                field.remove(0, 1);
            if (!field.isEmpty() || wasQuoted) {
                cell.kind = field.isEmpty() ? Cell::Empty : Cell::Text;
                cell.text = field;
                cell.rounded = !wasQuoted && looksRounded(field);
            }
            row.push_back(cell);
        }
        field.clear();
        wasQuoted = false;
    };
    auto endRow = [&] {
        endField();
        if (static_cast<int>(sheet.rows.size()) >= kMaxRows)
            throw Error(QStringLiteral("CSV 文件的行数超过 %1，不能导入。").arg(kMaxRows));
        sheet.rows.push_back(std::move(row));
        row.clear();
        rowStarted = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        rowStarted = true;
        if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRow();
        } else {
            field += c;
        }
    }
    if (rowStarted || quoted || !field.isEmpty())
        endRow();
    return sheet;
}

Sheet ReadCsv(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取文件“%1”：%2").arg(fileName, file.errorString()));
    // Tested before readAll, so an oversized file is never loaded into memory.
    if (file.size() > kMaxPartBytes)
        throw Error(QStringLiteral("文件“%1”太大，不能导入。").arg(fileName));
    QByteArray bytes = file.readAll();
    if (bytes.contains('\0'))
        throw Error(QStringLiteral("“%1”不是文本格式的 CSV 文件。").arg(fileName));
    // UTF-8 when it says so or decodes cleanly; otherwise the ANSI code page of the sheets
    // saved by Chinese Excel.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return ParseCsv(QString::fromUtf8(bytes.mid(3)));
    // Stateless makes a sequence cut off at the end of the file an error instead of input held
    // back for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Decoding happens on conversion to QString, so the result must be stored as one before
    // hasError is asked.
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return ParseCsv(text);
    return ParseCsv(cp936::toUnicode(bytes));
}

} // namespace workbook
