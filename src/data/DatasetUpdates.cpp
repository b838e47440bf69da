// A dataset's cached updates: editing rows in memory, and applying them to the update table in
// one transaction, all or nothing.
#include "data/Dataset.h"

#include "data/Database.h"
#include "data/Statement.h"

namespace {

// Doubles inner quotes, so that a name such as a"b becomes "a""b" and stays one identifier.
QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

// Two nulls are equal whatever their types, and a null differs from every other value, so clearing
// a field counts as a change.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

} // namespace

void Dataset::requireBrowse() const
{
    if (m_state != State::Browse)
        throw DbError(QStringLiteral("Dataset is not in browse mode"));
}

void Dataset::append()
{
    requireBrowse();
    // One null per column, so that setValue can write by index; fields left null are omitted from
    // the INSERT.
    m_buffer = QVariantList(m_fields.size());
    m_state = State::Insert;
}

void Dataset::edit()
{
    requireBrowse();
    checkRow(m_current);
    // Editing works on a copy: the record keeps its values until post, and cancel has just the
    // copy to drop.
    m_buffer = recordAt(m_current).values;
    m_state = State::Edit;
}

void Dataset::setValue(const QString& field, const QVariant& value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw DbError(QStringLiteral("Dataset is not in edit or insert mode"));
    const int column = fieldIndex(field);
    if (column < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(field));
    m_buffer[column] = value;
}

void Dataset::post()
{
    if (m_state == State::Insert) {
        Record r;
        r.values = m_buffer;
        r.original = QVariantList(m_fields.size());
        r.status = RowStatus::Inserted;
        emit aboutToReset();
        m_records.push_back(std::move(r));
        m_state = State::Browse;
        // The new record is last and not deleted: what rebuildVisible would give, without a
        // walk over every row per append (a roster of thousands is built by appends).
        const int added = static_cast<int>(m_records.size()) - 1;
        // A record the filter hides is still in the log and will be applied; it just gets no
        // visible row.
        if (!m_filter || m_filter(RowView(*this, m_records[added].values))) {
            m_visible.push_back(added);
            setRecNo(recordCount() - 1);
        } else {
            setRecNo(m_current);
        }
        emit reset();
    } else if (m_state == State::Edit) {
        Record& r = m_records[m_visible[m_current]];
        r.values = m_buffer;
        // An appended row that is edited before it is applied stays Inserted, so it still goes out
        // as a single INSERT with the latest values.
        if (r.status == RowStatus::Unchanged)
            r.status = RowStatus::Modified;
        r.applied = false;
        m_state = State::Browse;
        // The filter is not asked again here: the row keeps its place even if its new values no
        // longer match, until the visible list is rebuilt.
        emit rowChanged(m_current);
    }
    m_buffer.clear();
}

void Dataset::cancel()
{
    if (m_state == State::Edit || m_state == State::Insert)
        m_state = State::Browse;
    m_buffer.clear();
}

void Dataset::remove()
{
    requireBrowse();
    checkRow(m_current);
    emit aboutToReset();
    const int index = m_visible[m_current];
    // An appended row is simply forgotten. A fetched one must stay as Deleted, because its
    // original key is needed for the DELETE.
    if (m_records[index].status == RowStatus::Inserted) {
        m_records.erase(m_records.begin() + index);
    } else {
        m_records[index].status = RowStatus::Deleted;
        m_records[index].applied = false;
    }
    const int row = m_current;
    rebuildVisible();
    // Stays at the same position, or on the new last row: removing row 4 of 0 to 4 goes to 3, and
    // removing the sole row gives -1.
    setRecNo(std::min(row, recordCount() - 1));
    emit reset();
}

DisabledControls::DisabledControls(Dataset& dataset) : m_dataset(dataset)
{
    m_dataset.DisableControls();
}

DisabledControls::~DisabledControls()
{
    m_dataset.EnableControls();
}

QString Dataset::applyError() const
{
    for (const Record& r : m_records)
        if (!r.error.isEmpty())
            return r.error;
    return QString();
}

void Dataset::DisableControls()
{
    // Calls nest; the outermost one keeps the visible list for comparison. Blocking drops the
    // signals emitted meanwhile instead of queueing them, which is why EnableControls has to send
    // its own.
    if (m_controlsDisabled++ == 0) {
        m_visibleBeforeDisable = m_visible;
        blockSignals(true);
    }
}

void Dataset::EnableControls()
{
    // A call without a matching DisableControls is ignored, so the counter cannot go below zero.
    if (m_controlsDisabled == 0 || --m_controlsDisabled > 0)
        return;
    blockSignals(false);
    // Views keep their place when only values changed; else they are rebuilt. Nothing has
    // looked at the rows in between, so the late aboutToReset is safe.
    if (m_visible == m_visibleBeforeDisable) {
        emit valuesRefreshed();
    } else {
        emit aboutToReset();
        emit reset();
    }
    m_visibleBeforeDisable.clear();
}

// Applied rows still count as pending until commitUpdates, since their transaction may yet be
// rolled back.
bool Dataset::updatesPending() const
{
    for (const Record& r : m_records)
        if (r.status != RowStatus::Unchanged)
            return true;
    return false;
}

// Keeps the fields that are real columns of the update table (column 1 of table_info is the name),
// so joined or computed fields of the SELECT are not written.
QStringList Dataset::updatableFields() const
{
    QStringList columns;
    Statement st = m_db->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(m_updateTable)));
    while (st.step())
        columns << st.column(1).toString();
    QStringList fields;
    for (const QString& f : m_fields)
        for (const QString& c : columns)
            if (c.compare(f, Qt::CaseInsensitive) == 0)
                fields << f;
    return fields;
}

int Dataset::applyRecord(Record& record, const QStringList& fields, StatementCache& cache)
{
    const int key = fieldIndex(m_keyField);
    QString sql;
    QVariantList params;
    switch (record.status) {
    case RowStatus::Unchanged:
        // Stands for one row affected: the caller takes 0 for a failed update.
        return 1;
    case RowStatus::Inserted: {
        QStringList names, marks;
        for (const QString& f : fields) {
            const QVariant& v = record.values[fieldIndex(f)];
            // Leaving nulls out lets the table's column defaults apply, which an explicit NULL
            // would override.
            if (v.isNull())
                continue;
            names << quoteIdentifier(f);
            marks << QStringLiteral("?");
            params << v;
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteIdentifier(m_updateTable), names.join(u','), marks.join(u','));
        break;
    }
    case RowStatus::Modified: {
        QStringList sets;
        for (const QString& f : fields) {
            const int c = fieldIndex(f);
            // Sending just the changed columns keeps values that someone else wrote to the others
            // since the fetch.
            if (sameValue(record.values[c], record.original[c]))
                continue;
            sets << quoteIdentifier(f) + QStringLiteral("=?");
            params << record.values[c];
        }
        if (sets.isEmpty())
            return 1;
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3=?")
                  .arg(quoteIdentifier(m_updateTable), sets.join(u','), quoteIdentifier(m_keyField));
        // The original key finds the row even when the key itself was edited: changing 7 to 9
        // binds 9 in SET and 7 in WHERE. It is added last because its mark comes last.
        params << record.original.value(key);
        break;
    }
    case RowStatus::Deleted:
        sql = QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(quoteIdentifier(m_updateTable), quoteIdentifier(m_keyField));
        params << record.original.value(key);
        break;
    }
    // Rows of one kind share their statement: preparing it once per apply instead of once per
    // row is most of the time a roster of thousands takes to save.
    auto it = cache.find(sql);
    if (it == cache.end())
        it = cache.emplace(sql, m_db->prepare(sql)).first;
    Statement& st = it->second;
    st.reset();
    st.bindAll(params);
    while (st.step()) {
    }
    return st.changes();
}

int Dataset::applyUpdates(int maxErrors)
{
    // A new run number makes rows refused by an earlier run eligible again.
    beginApplyRun();
    return applyUpdates(maxErrors, SIZE_MAX, nullptr);
}

int Dataset::dropPendingInserts(const Filter& drop)
{
    requireBrowse();
    const size_t before = m_records.size();
    emit aboutToReset();
    // Inserts already applied are kept, as they are in the table by now.
    std::erase_if(m_records, [&](const Record& r) { return r.status == RowStatus::Inserted && !r.applied && drop(RowView(*this, r.values)); });
    const int dropped = static_cast<int>(before - m_records.size());
    const int row = m_current;
    rebuildVisible();
    setRecNo(std::min(row, recordCount() - 1));
    emit reset();
    return dropped;
}

int Dataset::applyUpdates(int maxErrors, size_t maxRows, bool* more)
{
    if (more)
        *more = false;
    if (m_updateTable.isEmpty() || fieldIndex(m_keyField) < 0)
        throw DbError(QStringLiteral("Dataset has no update table or key field"));
    // An edit still open is posted first, so its values are part of this apply.
    if (m_state != State::Browse)
        post();
    const QStringList fields = updatableFields();
    // Keeps other threads that share the handle from running statements between these rows.
    const Database::Hold hold(*m_db);
    StatementCache cache;
    int errors = 0;
    size_t taken = 0;
    for (Record& r : m_records) {
        if (r.status == RowStatus::Unchanged || r.applied || r.triedInRun == m_applyRun)
            continue;
        // Tested on a row that is still waiting, so more is exact: 200 waiting rows with maxRows
        // 100 take two calls, and the second leaves more false.
        if (taken == maxRows) {
            if (more)
                *more = true;
            break;
        }
        ++taken;
        r.triedInRun = m_applyRun; // a refused row is not tried again by the run's next chunk
        try {
            // An UPDATE or DELETE that matched no row means the key is gone from the table; it is
            // refused rather than lost silently.
            if (applyRecord(r, fields, cache) == 0 && r.status != RowStatus::Inserted)
                throw DbError(QStringLiteral("Update command updated [0] instead of [1] record"));
            r.applied = true;
            r.error.clear();
        } catch (const std::exception& e) {
            r.error = QString::fromUtf8(e.what());
            // With maxErrors 0 the first refusal ends the call, with 2 the third; a negative limit
            // goes on through the rest.
            if (++errors > maxErrors && maxErrors >= 0)
                return errors;
        }
    }
    return errors;
}

void Dataset::commitUpdates()
{
    emit aboutToReset();
    // Applied deletions must go before the loop, which would otherwise turn them back into
    // Unchanged rows. Refused rows keep their status and error.
    std::erase_if(m_records, [](const Record& r) { return r.applied && r.status == RowStatus::Deleted; });
    for (Record& r : m_records) {
        if (!r.applied)
            continue;
        r.applied = false;
        r.status = RowStatus::Unchanged;
        r.original = r.values;
    }
    const int row = m_current;
    rebuildVisible();
    setRecNo(row);
    emit reset();
}

Dataset::Snapshot Dataset::snapshot() const
{
    return Snapshot{m_records, m_current};
}

void Dataset::restore(const Snapshot& snapshot)
{
    cancel();
    emit aboutToReset();
    m_records = snapshot.records;
    // The snapshot may hold rows marked applied inside the transaction that was rolled back; they
    // have to be sent again.
    for (Record& r : m_records)
        r.applied = false;
    rebuildVisible();
    setRecNo(snapshot.current);
    emit reset();
}

void Dataset::undoApplied()
{
    // Clearing the flag is enough, because applying leaves status and original untouched until
    // commitUpdates.
    for (Record& r : m_records)
        r.applied = false;
}

void Dataset::cancelUpdates()
{
    cancel();
    emit aboutToReset();
    // Appended rows have no fetched values to return to: their original is all nulls, so they are
    // removed before the loop.
    std::erase_if(m_records, [](const Record& r) { return r.status == RowStatus::Inserted; });
    for (Record& r : m_records) {
        r.values = r.original;
        r.status = RowStatus::Unchanged;
        r.applied = false;
        r.error.clear();
    }
    rebuildVisible();
    setRecNo(0);
    emit reset();
}

void Dataset::applyInTransaction()
{
    // Outside the try on purpose: if BEGIN fails, for instance because a transaction is already
    // open, that outer transaction is not rolled back here.
    m_db->startTransaction();
    try {
        if (applyUpdates(0) > 0)
            throw DbError(applyError());
        m_db->commit();
    } catch (...) {
        m_db->rollback();
        undoApplied();
        throw;
    }
    // Runs once COMMIT has succeeded, because it overwrites the originals that a retry after a
    // rollback would need.
    commitUpdates();
}
