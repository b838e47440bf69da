#pragma once
#include "util/CodePage.h"
#include "util/ExcelTable.h"

#include <QFile>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>
#include <utility>
#include <zip.h>
#include <vector>

// A class list written by the project's own writers: a header row of captions, then typed
// cells (numbers stay numbers, null stays empty).
class ClassList : public ExcelTable {
public:
    ClassList(QStringList captions, std::vector<QVariantList> rows) : m_captions(std::move(captions)), m_rows(std::move(rows)) {}
    int rowCount() const override { return static_cast<int>(m_rows.size()); }
    int columnCount() const override { return static_cast<int>(m_captions.size()); }
    QString caption(int column) const override { return m_captions.value(column); }
    QVariant value(int row, int column) const override { return m_rows[static_cast<size_t>(row)].value(column); }

    // The same list as CSV text: cells as they print, quoted when they need it.
    QString csv() const
    {
        auto field = [](const QVariant& v) {
            QString text = v.isNull() ? QString() : v.toString();
            if (v.typeId() == QMetaType::Double && v.toDouble() == qint64(v.toDouble()))
                text = QString::number(qint64(v.toDouble()));
            if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n'))
                text = u'"' + text.replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
            return text;
        };
        QString out = m_captions.join(u',') + QLatin1String("\r\n");
        for (const QVariantList& row : m_rows) {
            QStringList cells;
            for (int c = 0; c < columnCount(); ++c)
                cells << field(row.value(c));
            out += cells.join(u',') + QLatin1String("\r\n");
        }
        return out;
    }

private:
    QStringList m_captions;
    std::vector<QVariantList> m_rows;
};

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// A zip of the given parts (name, bytes): the smallest .xlsx a test needs, made by hand.
inline void writeZip(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : parts) { // libzip reads the sources when it closes: parts outlives it
        zip_source_t* source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        ASSERT_GE(zip_file_add(zip, name, source, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// The parts of a one-sheet .xlsx around the sheet's rows (its <sheetData> content).
inline std::vector<std::pair<const char*, QByteArray>> xlsxParts(const QByteArray& sheetData)
{
    return {{"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                           "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                                             sheetData + "</sheetData></worksheet>"}};
}
