#pragma once
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>

#include "data/Statement.h"
#include <vector>

class Database;
class Dataset;

// Keeps a dataset's views from redrawing for the guard's life, also when an error leaves it.
class DisabledControls {
public:
    explicit DisabledControls(Dataset& dataset);
    ~DisabledControls();
    DisabledControls(const DisabledControls&) = delete;
    DisabledControls& operator=(const DisabledControls&) = delete;

private:
    Dataset& m_dataset;
};

// The rows of one SELECT held in memory, with a current row, locate, a filter and cached
// updates: appends, edits and deletions go into a change log that is applied later as
// INSERT/UPDATE/DELETE statements on the update table, keyed by the key field.
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class RowStatus { Unchanged, Inserted, Modified, Deleted };

    // What a filter sees of a row.
    class RowView {
    public:
        RowView(const Dataset& ds, const QVariantList& values) : m_ds(ds), m_values(values) {}
        QVariant value(const QString& field) const;
        QVariant value(int column) const { return m_values.value(column); }

    private:
        const Dataset& m_ds;
        const QVariantList& m_values;
    };
    using Filter = std::function<bool(const RowView&)>;

    explicit Dataset(QObject* parent = nullptr);
    explicit Dataset(Database* connection, QObject* parent = nullptr);

    // The query's tag word; the live grid marks a refresh in progress with it.
    int Tag = 0;

    void setConnection(Database* connection) { m_db = connection; }
    Database* connection() const { return m_db; }
    void setUpdateTable(const QString& table, const QString& keyField);

    // Fetches the whole result; the change log is emptied.
    void open(const QString& sql, const QVariantList& params = {});
    void close();
    // Reopens the same statement, keeping the current row on the same key where it still exists.
    // When the rows come back with the same keys in the same order only their values change
    // (valuesRefreshed), so views keep their selection and scroll position.
    void refresh();
    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    const QString& sql() const { return m_sql; }

    const QStringList& fieldNames() const { return m_fields; }
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    int fieldIndex(const QString& name) const; // case-insensitive, -1 when absent

    // Rows visible through the filter, deleted rows excluded.
    int recordCount() const { return static_cast<int>(m_visible.size()); }
    bool isEmpty() const { return m_visible.empty(); }
    int recNo() const { return m_current; } // 0-based, -1 when empty
    void setRecNo(int row);
    void first() { setRecNo(0); }
    void last() { setRecNo(recordCount() - 1); }
    void next();
    bool eof() const { return m_eof; }

    QVariant value(const QString& field) const; // of the current row (the edit buffer while editing)
    QVariant value(int row, int column) const;
    QVariant fieldValue(int column) const;
    RowStatus rowStatus(int row) const;
    QString rowError(int row) const;

    // Moves to the first row whose field equals the value exactly; returns whether one was found.
    bool locate(const QString& field, const QVariant& value);
    void setFilter(Filter filter);
    void clearFilter() { setFilter({}); }

    void append();
    void edit();
    void setValue(const QString& field, const QVariant& value);
    void post();
    void cancel();
    void remove();

    // Bulk changes without a grid redrawing per row: views see one change when the outermost
    // EnableControls comes (new values, or a reset when rows came or went). Nothing may pump
    // events in between.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_controlsDisabled > 0; }

    bool updatesPending() const;
    // Applies the change log; a refused row is counted and kept in the log with its error, and
    // the rest go on until more than maxErrors were refused (-1: no limit). Returns the count.
    int applyUpdates(int maxErrors = -1);
    // The same in chunks (a long log, each chunk in a transaction of its own): beginApplyRun,
    // then each call applies at most maxRows of the rows the run has not tried yet, in their
    // order; more: whether rows are left after them.
    void beginApplyRun() { ++m_applyRun; }
    int applyUpdates(int maxErrors, size_t maxRows, bool* more);
    // Forgets the inserted rows not yet applied that drop picks; returns how many.
    int dropPendingInserts(const Filter& drop);
    // The error of the first row the last apply refused (empty when none).
    QString applyError() const;
    // Forgets the log once the applied rows are final.
    void commitUpdates();
    // Puts every row back as it was fetched.
    void cancelUpdates();
    // Applies the whole log in one transaction of its own: everything or nothing (throws).
    void applyInTransaction();
    // After a rolled-back outer transaction: applied rows count as pending again.
    void undoApplied();

    // The rows and their change log as they are now, to be put back when a transaction that
    // changed them is rolled back.
    struct Snapshot;
    Snapshot snapshot() const;
    void restore(const Snapshot& snapshot);

signals:
    void aboutToReset();
    void reset();
    void rowChanged(int row);
    void valuesRefreshed();

private:
    struct Record {
        QVariantList values;
        QVariantList original;
        RowStatus status = RowStatus::Unchanged;
        bool applied = false;
        unsigned triedInRun = 0; // the apply run that last tried it
        QString error;
    };

public:
    struct Snapshot {
        std::vector<Record> records;
        int current = -1;
    };

private:
    void requireBrowse() const;
    std::vector<Record> fetch(const QString& sql, const QVariantList& params, QStringList& fields) const;
    void rebuildVisible();
    void checkRow(int row) const;
    using StatementCache = std::map<QString, Statement>;
    int applyRecord(Record& record, const QStringList& fields, StatementCache& cache);
    const Record& recordAt(int row) const { return m_records[m_visible[row]]; }
    QStringList updatableFields() const;

    Database* m_db = nullptr;
    QString m_sql;
    QVariantList m_params;
    QString m_updateTable;
    QString m_keyField;
    QStringList m_fields;
    std::vector<Record> m_records;
    std::vector<int> m_visible;
    Filter m_filter;
    State m_state = State::Inactive;
    int m_current = -1;
    bool m_eof = true;
    int m_controlsDisabled = 0;
    unsigned m_applyRun = 0;
    std::vector<int> m_visibleBeforeDisable;
    QVariantList m_buffer;
};
