#pragma once
#include "util/CodePage.h"
#include "util/ExcelTable.h"

#include <QFile>
#include <QStringList>
#include <QVariant>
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
