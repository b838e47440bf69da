// A dataset read and moved through: opening, refreshing, rows, fields, filters. Editing rows
// and applying the cached updates are in DatasetUpdates.cpp.
#include "data/Dataset.h"

#include "data/Database.h"
#include "data/Statement.h"

QVariant Dataset::RowView::value(const QString& field) const
{
    // An unknown field yields an invalid QVariant here, whereas Dataset::value throws.
    return m_values.value(m_ds.fieldIndex(field));
}

Dataset::Dataset(QObject* parent) : QObject(parent) {}

Dataset::Dataset(Database* connection, QObject* parent) : QObject(parent), m_db(connection) {}

void Dataset::setUpdateTable(const QString& table, const QString& keyField)
{
    m_updateTable = table;
    m_keyField = keyField;
}

std::vector<Dataset::Record> Dataset::fetch(const QString& sql, const QVariantList& params, QStringList& fields) const
{
    if (!m_db)
        throw DbError(QStringLiteral("Dataset has no connection"));
    // Declared before the statement, so the statement is destroyed while the mutex is still held.
    const Database::Hold hold(*m_db);
    Statement st = m_db->prepare(sql);
    st.bindAll(params);
    fields.clear();
    for (int c = 0; c < st.columnCount(); ++c)
        fields << st.columnName(c);
    std::vector<Record> records;
    while (st.step()) {
        Record r;
        r.values.reserve(fields.size());
        for (int c = 0; c < fields.size(); ++c)
            r.values << st.column(c);
        r.original = r.values;
        records.push_back(std::move(r));
    }
    return records;
}

void Dataset::open(const QString& sql, const QVariantList& params)
{
    QStringList fields;
    // Fetched into locals before any signal or member change: a failing query throws with the old
    // rows intact and no reset begun.
    std::vector<Record> records = fetch(sql, params, fields);
    emit aboutToReset();
    m_sql = sql;
    m_params = params;
    m_fields = std::move(fields);
    m_records = std::move(records);
    m_state = State::Browse;
    m_buffer.clear();
    // The filter outlives open and is applied to the new rows.
    rebuildVisible();
    m_current = m_visible.empty() ? -1 : 0;
    m_eof = m_visible.empty();
    emit reset();
}

void Dataset::close()
{
    // The SQL, its parameters and the filter are kept, so refresh can run the same query again
    // after a close.
    emit aboutToReset();
    m_records.clear();
    m_visible.clear();
    m_fields.clear();
    m_buffer.clear();
    m_state = State::Inactive;
    m_current = -1;
    m_eof = true;
    emit reset();
}

void Dataset::refresh()
{
    const int keyColumn = fieldIndex(m_keyField);
    // The in-place path leaves m_visible untouched, so it is not taken with a filter, whose result
    // could change with the new values, nor with pending updates.
    if (m_state == State::Browse && keyColumn >= 0 && !m_filter && !updatesPending() && m_db) {
        // Rows with the same keys in the same order keep their values where nothing changed,
        // so a refresh of an unchanged grid builds almost nothing.
        const Database::Hold hold(*m_db);
        Statement st = m_db->prepare(m_sql);
        st.bindAll(m_params);
        bool sameShape = st.columnCount() == m_fields.size();
        std::vector<Record> records;
        records.reserve(m_records.size());
        while (sameShape && st.step()) {
            const size_t i = records.size();
            // If keys 1, 2, 3 have become 1, 3, the second row differs and the query is reopened
            // below. An added last row fails the size test here; a removed last row is caught by
            // the count after the loop.
            if (i >= m_records.size() || !st.columnEquals(keyColumn, m_records[i].values[keyColumn])) {
                sameShape = false;
                break;
            }
            Record r;
            r.values.reserve(m_fields.size());
            for (int c = 0; c < m_fields.size(); ++c)
                r.values << (st.columnEquals(c, m_records[i].values[c]) ? m_records[i].values[c] : st.column(c));
            r.original = r.values;
            records.push_back(std::move(r));
        }
        if (sameShape && records.size() == m_records.size()) {
            // The current row and end flag still hold, so views are told of new values and not of
            // a reset.
            m_records = std::move(records);
            emit valuesRefreshed();
            return;
        }
    }
    const int key = keyColumn;
    // Read before open, which replaces the records and moves to the first row.
    const QVariant keyValue = (key >= 0 && m_current >= 0) ? recordAt(m_current).values[key] : QVariant();
    const int row = m_current;
    open(m_sql, m_params);
    if (keyValue.isValid() && locate(m_keyField, keyValue))
        return;
    // The old key is gone, so the position is kept as nearly as possible: from row 4 with three
    // rows left, min(4, 2) selects row 2.
    if (row >= 0 && !m_visible.empty())
        setRecNo(std::min(row, recordCount() - 1));
}

int Dataset::fieldIndex(const QString& name) const
{
    // Case is ignored, and when two columns share a name the first one wins.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void Dataset::setRecNo(int row)
{
    if (m_visible.empty()) {
        m_current = -1;
        m_eof = true;
        return;
    }
    // Out-of-range rows are pulled to the nearest end: with five rows, 9 becomes 4 and -3 becomes
    // 0.
    m_current = std::clamp(row, 0, recordCount() - 1);
    m_eof = false;
}

void Dataset::next()
{
    // At the last row just the end flag changes; the current row stays, so its values can still be
    // read.
    if (m_current + 1 >= recordCount())
        m_eof = true;
    else
        ++m_current;
}

void Dataset::checkRow(int row) const
{
    if (row < 0 || row >= recordCount())
        throw std::out_of_range("Dataset row out of range");
}

QVariant Dataset::value(const QString& field) const
{
    const int column = fieldIndex(field);
    if (column < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(field));
    return fieldValue(column);
}

QVariant Dataset::fieldValue(int column) const
{
    // While a row is edited or inserted, the caller sees its own unsaved values from the buffer,
    // not those of the record.
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer.value(column);
    if (m_current < 0)
        return QVariant();
    return recordAt(m_current).values.value(column);
}

QVariant Dataset::value(int row, int column) const
{
    checkRow(row);
    return recordAt(row).values.value(column);
}

Dataset::RowStatus Dataset::rowStatus(int row) const
{
    checkRow(row);
    return recordAt(row).status;
}

QString Dataset::rowError(int row) const
{
    checkRow(row);
    return recordAt(row).error;
}

bool Dataset::locate(const QString& field, const QVariant& value)
{
    const int column = fieldIndex(field);
    if (column < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(field));
    for (int row = 0; row < recordCount(); ++row) {
        const QVariant& v = recordAt(row).values[column];
        // Values are compared as text, so the number 5 matches "5"; nulls never match. Without a
        // match the current row does not move.
        if (!v.isNull() && !value.isNull() && v.toString() == value.toString()) {
            setRecNo(row);
            return true;
        }
    }
    return false;
}

void Dataset::setFilter(Filter filter)
{
    emit aboutToReset();
    m_filter = std::move(filter);
    rebuildVisible();
    // Moves to the first row that passes; when none does, setRecNo sets the row to -1 and the end
    // flag.
    setRecNo(0);
    emit reset();
}

// m_visible holds indexes into m_records, so it must be rebuilt whenever records are added,
// removed or reordered.
void Dataset::rebuildVisible()
{
    m_visible.clear();
    m_visible.reserve(m_records.size());
    for (int i = 0; i < static_cast<int>(m_records.size()); ++i) {
        const Record& r = m_records[i];
        // Deleted rows stay in m_records and are merely hidden, whatever the filter says.
        if (r.status == RowStatus::Deleted)
            continue;
        if (m_filter && !m_filter(RowView(*this, r.values)))
            continue;
        m_visible.push_back(i);
    }
}
