/*
 * Reads the first worksheet of an .xlsx file into a Sheet of typed cells. ReadXlsx opens the
 * archive, follows the workbook's relationships to the sheet's part, loads the shared strings and
 * the date styles, then walks the sheet's XML once and turns its c elements into Cells. Both
 * tables have to be loaded before that walk, because cells hold only indexes into them. A missing
 * strings or styles part gives an empty table, whereas a missing workbook or sheet part, broken
 * XML or an impossible index is thrown as Error.
 */
#include "examinees/Workbook.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>
#include <zip.h>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

// An .xlsx is a zip of XML parts: the workbook lists its sheets in order and names each
// sheet's part through its relationships; cells refer to shared strings by index.
namespace workbook {

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// Returns the error instead of throwing it, so that each caller's throw visibly ends its path.
// Both placeholders are filled by one arg call, so a "%2" inside a file name is not replaced by
// the reason.
Error damaged(const QString& fileName, const QString& why)
{
    return Error(QStringLiteral("无法读取工作簿“%1”：它不是有效的 .xlsx 文件（%2）。").arg(fileName, why));
}

// The part's bytes; empty optional when the part is missing.
std::optional<QByteArray> readPart(zip_t* zip, const QString& fileName, const QString& part)
{
    const QByteArray name = part.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(zip, name.constData(), 0, &stat) != 0)
        return std::nullopt;
    // The size stated in the archive is checked before the buffer is allocated; an entry whose
    // size is not known is refused like one that is too large.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > static_cast<zip_uint64_t>(kMaxPartBytes))
        throw damaged(fileName, QStringLiteral("%1 过大").arg(part));
    zip_file_t* file = zip_fopen(zip, name.constData(), 0);
    if (!file)
        throw damaged(fileName, QStringLiteral("无法解压 %1").arg(part));
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    // zip_fread gives -1 on failure and a smaller count for a short entry, so one comparison
    // catches both. The handle has no owner object, hence the close before the throw.
    const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
    const bool whole = read == static_cast<zip_int64_t>(stat.size);
    zip_fclose(file);
    if (!whole)
        throw damaged(fileName, QStringLiteral("%1 已损坏").arg(part));
    return bytes;
}

QByteArray requirePart(zip_t* zip, const QString& fileName, const QString& part)
{
    if (auto bytes = readPart(zip, fileName, part))
        return *bytes;
    throw damaged(fileName, QStringLiteral("缺少 %1").arg(part));
}

// To be called after a parsing loop: atEnd() is also true after a parse error, so without this
// check a damaged part would pass for a short one.
void checkXml(const QXmlStreamReader& xml, const QString& fileName, const QString& part)
{
    if (xml.hasError())
        throw damaged(fileName, QStringLiteral("%1：%2").arg(part, xml.errorString()));
}

// The part of the first sheet in the workbook's own order.
QString firstSheetPart(zip_t* zip, const QString& fileName)
{
    QXmlStreamReader book(requirePart(zip, fileName, QStringLiteral("xl/workbook.xml")));
    QString relation;
    while (!book.atEnd() && relation.isEmpty()) {
        if (book.readNext() == QXmlStreamReader::StartElement && book.name() == QLatin1String("sheet")) {
            // A sheet element without an id leaves relation empty and the search goes on to the
            // next. The name compared is the local one, so sheetId does not match.
            for (const QXmlStreamAttribute& a : book.attributes())
                if (a.name() == QLatin1String("id")) // r:id, whatever the prefix
                    relation = a.value().toString();
        }
    }
    checkXml(book, fileName, QStringLiteral("xl/workbook.xml"));
    if (relation.isEmpty())
        throw damaged(fileName, QStringLiteral("工作簿中没有工作表"));
    QXmlStreamReader rels(requirePart(zip, fileName, QStringLiteral("xl/_rels/workbook.xml.rels")));
    while (!rels.atEnd()) {
        if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == QLatin1String("Relationship")
            && rels.attributes().value(QLatin1String("Id")) == relation) {
            // Zip entry names have no leading slash and relative targets start from xl/:
            // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both become
            // "xl/worksheets/sheet1.xml".
            QString target = rels.attributes().value(QLatin1String("Target")).toString();
            if (target.startsWith(u'/'))
                return target.mid(1);
            while (target.startsWith(QLatin1String("./")))
                target = target.mid(2);
            return QStringLiteral("xl/") + target;
        }
    }
    checkXml(rels, fileName, QStringLiteral("xl/_rels/workbook.xml.rels"));
    throw damaged(fileName, QStringLiteral("找不到第一个工作表"));
}

// The text of <t> elements under the current element, phonetic runs left out.
QString elementText(QXmlStreamReader& xml)
{
    QString text;
    // The reader stands on the element's start tag, which counts as depth 1, and is left on its
    // end tag. readElementText consumes the end tag of t itself, so the depth added for that t is
    // taken back there. A t inside rPh is not read and is balanced by its own end tag.
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements), --depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            break;
        default:
            break;
        }
    }
    return text;
}

// Each si adds one entry, even an empty one, since a cell's index is the position in this list.
std::vector<QString> sharedStrings(zip_t* zip, const QString& fileName)
{
    std::vector<QString> strings;
    const auto bytes = readPart(zip, fileName, QStringLiteral("xl/sharedStrings.xml"));
    if (!bytes)
        return strings;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
            strings.push_back(elementText(xml));
    checkXml(xml, fileName, QStringLiteral("xl/sharedStrings.xml"));
    return strings;
}

// Whether a number format shows a date: one of the built-in date formats (the Chinese ones
// included), or a format of its own with a year or a day in it, outside quoted text and [..].
bool dateFormat(int id, const QString& code)
{
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return !(id >= 18 && id <= 21) && id != 45 && id != 46 && id != 47; // those are times of day
    // Only what stands outside quotes and brackets is tested: [Red]0.00"days" leaves "0.00" and is
    // no date, while yyyy"年"m leaves "yyyym" and is one. The letter m alone proves nothing, as it
    // stands for minutes as well as months.
    QString plain;
    bool quoted = false;
    int bracket = 0;
    for (const QChar c : code) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'[')
            ++bracket;
        else if (!quoted && c == u']' && bracket > 0)
            --bracket;
        else if (!quoted && bracket == 0)
            plain += c.toLower();
    }
    return plain.contains(u'y') || plain.contains(u'd');
}

// For each cell format (the cells' "s"), whether it shows a date.
std::vector<bool> dateStyles(zip_t* zip, const QString& fileName)
{
    std::vector<bool> dates;
    const auto bytes = readPart(zip, fileName, QStringLiteral("xl/styles.xml"));
    if (!bytes)
        return dates;
    std::map<int, QString> codes;
    QXmlStreamReader xml(*bytes);
    // xf elements also occur under cellStyleXfs. Counting those would shift the positions that the
    // cells' "s" refers to.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("numFmt"))
            codes[xml.attributes().value(QLatin1String("numFmtId")).toInt()] = xml.attributes().value(QLatin1String("formatCode")).toString();
        else if (xml.name() == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (inCellXfs && xml.name() == QLatin1String("xf")) {
            const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
            const auto code = codes.find(id);
            // Built-in formats have no numFmt entry, so they are judged by id with an empty code;
            // id 0 therefore comes out as no date.
            dates.push_back(dateFormat(id, code == codes.end() ? QString() : code->second));
        }
    }
    checkXml(xml, fileName, QStringLiteral("xl/styles.xml"));
    return dates;
}

// An Excel date serial as the .xls reader gives it ("2024-03-01", with the time when it has one).
QString dateText(double serial)
{
    // Serial 59 gives 1900-02-28 from the later base date, and serial 61 gives 1900-03-01 from the
    // earlier one.
    const qint64 days = static_cast<qint64>(std::floor(serial));
    // Serial 60 is the 29 February 1900 that never was: from 61 on, days count from 1899-12-30.
    const QDate date = days >= 61 ? QDate(1899, 12, 30).addDays(days) : QDate(1899, 12, 31).addDays(days);
    // 45352.5 has 43200 seconds and becomes "2024-03-01 12:00:00". A fraction that rounds up to
    // 86400 is midnight of the next day; QTime would wrap it to 00:00 of the same day, so the date
    // is moved on instead.
    const qint64 seconds = std::llround((serial - std::floor(serial)) * 86400.0);
    if (seconds == 0 || seconds == 86400)
        return date.addDays(seconds == 86400 ? 1 : 0).toString(QStringLiteral("yyyy-MM-dd"));
    return QDateTime(date, QTime(0, 0).addSecs(static_cast<int>(seconds))).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// "BC12" → column 54 (0-based); -1 when the reference has no letters.
int columnOf(QStringView reference)
{
    // Letters are digits from 1 to 26 in base 26: B gives 2, C makes it 2 * 26 + 3 = 55, and
    // taking off 1 gives 54. The limit of three letters keeps the number from overflowing.
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c.unicode() - u'A' + 1);
        if (++letters > 3)
            return -1;
    }
    return letters == 0 ? -1 : column - 1;
}

} // namespace

Sheet ReadXlsx(const QString& fileName)
{
    QFile probe(fileName);
    if (!probe.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取文件“%1”：%2").arg(fileName, probe.errorString()));
    // A protected workbook is an encrypted compound file, not a zip.
    if (probe.read(8) == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        throw Error(QStringLiteral("无法读取工作簿“%1”：它受密码保护，或是改了扩展名的 .xls 文件。").arg(fileName));
    probe.close();
    int error = 0;
    Zip zip(zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error));
    if (!zip)
        throw damaged(fileName, QStringLiteral("压缩包已损坏"));
    const QString sheetPart = firstSheetPart(zip.get(), fileName);
    const std::vector<QString> strings = sharedStrings(zip.get(), fileName);
    const std::vector<bool> dates = dateStyles(zip.get(), fileName);
    QXmlStreamReader xml(requirePart(zip.get(), fileName, sheetPart));

    Sheet sheet;
    int rowIndex = -1;
    int nextColumn = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // A row without a number follows the one before it. Rows may not go back behind the
            // last stored one: once row 5 holds a cell, r="4" is refused, but a second r="5" is
            // accepted. The upper limit bounds the resize further down.
            rowIndex = ok ? r - 1 : rowIndex + 1;
            if (rowIndex < 0 || rowIndex >= kMaxRows || rowIndex < static_cast<int>(sheet.rows.size()) - 1)
                throw damaged(fileName, QStringLiteral("行号 %1 无效").arg(rowIndex + 1));
            nextColumn = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c") || rowIndex < 0)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // A cell without a usable reference takes the column after the previous cell. nextColumn
        // is set before any cell is skipped, so a skipped cell still uses up its place.
        const int referenced = columnOf(attributes.value(QLatin1String("r")));
        const int column = referenced >= 0 ? referenced : nextColumn;
        nextColumn = column + 1;
        const QString type = attributes.value(QLatin1String("t")).toString();
        QString value;
        bool hasValue = false;
        bool formula = false;
        // Consumes the whole c element. The calls for v and is stop on those elements' end tags,
        // so only other children add to the depth.
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement) {
                --depth;
            } else if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == QLatin1String("v")) {
                    value = xml.readElementText();
                    hasValue = true;
                } else if (xml.name() == QLatin1String("is")) {
                    value = elementText(xml);
                    hasValue = true;
                } else {
                    formula = formula || xml.name() == QLatin1String("f");
                    ++depth;
                }
            }
        }
        // A formula without its stored result cannot be read here (nothing computes it).
        if (column >= kColumns || (!hasValue && !formula))
            continue;
        // Cells that carry formatting alone never get here, so they do not lengthen a row or the
        // sheet.
        Cell cell;
        if (!hasValue) {
            cell.kind = Cell::Unreadable;
            cell.text = QStringLiteral("公式没有保存的结果");
        } else if (type == QLatin1String("e")) {
            cell.kind = Cell::Unreadable;
            cell.text = value;
        } else if (type == QLatin1String("s")) {
            // With no shared strings part the table is empty, and every index is refused here.
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            if (!ok || index < 0 || index >= static_cast<qsizetype>(strings.size()))
                throw damaged(fileName, QStringLiteral("共享字符串 %1 不存在").arg(value));
            cell.kind = Cell::Text;
            cell.text = strings[static_cast<size_t>(index)];
        } else if (type == QLatin1String("str") || type == QLatin1String("inlineStr")) {
            cell.kind = Cell::Text;
            cell.text = value;
        } else if (type == QLatin1String("b")) {
            cell.kind = Cell::Boolean;
            cell.number = value.trimmed() == QLatin1String("1") ? 1 : 0;
        } else {
            bool ok = false;
            // Takes untyped cells and any type not handled above; a value that is no number, such
            // as "2024-03-01", is kept as text.
            cell.number = value.trimmed().toDouble(&ok);
            cell.kind = ok ? Cell::Number : Cell::Text;
            if (!ok)
                cell.text = value;
            // A date is a number shown as a date: read as the .xls reader and CSV give it.
            const qsizetype style = attributes.value(QLatin1String("s")).toLongLong();
            if (ok && style >= 0 && style < static_cast<qsizetype>(dates.size()) && dates[static_cast<size_t>(style)] &&
                cell.number >= 1 && cell.number < 2958466) {
                cell.kind = Cell::Text;
                cell.text = dateText(cell.number);
            }
        }
        // Rows and columns grow only when a cell is stored: a first cell at D7 makes seven rows,
        // six of them empty, and a seventh row of four cells.
        if (static_cast<int>(sheet.rows.size()) <= rowIndex)
            sheet.rows.resize(static_cast<size_t>(rowIndex) + 1);
        auto& row = sheet.rows[static_cast<size_t>(rowIndex)];
        if (static_cast<int>(row.size()) <= column)
            row.resize(static_cast<size_t>(column) + 1);
        row[static_cast<size_t>(column)] = cell;
    }
    checkXml(xml, fileName, sheetPart);
    // The used range ends at the last row that holds anything, as Excel reports it.
    while (!sheet.rows.empty() && sheet.rows.back().empty())
        sheet.rows.pop_back();
    return sheet;
}

} // namespace workbook
