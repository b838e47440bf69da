#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QSet>

class Dataset;

// A grid's view of a Dataset: one column per field, headed by the field name.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { RawValueRole = Qt::UserRole + 1 };

    explicit DatasetModel(Dataset* dataset, QObject* parent = nullptr);

    Dataset* dataset() const { return m_dataset; }
    // Display format of one column by field name ("0%", "0/分钟", "0.##分").
    void setDisplayFormat(const QString& field, const QString& format);
    // The header of a column when it is not the field's name.
    void setCaption(const QString& field, const QString& caption);
    // A boolean flag column, shown as a tick box (read only).
    void setCheckColumn(const QString& field);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Dataset* m_dataset;
    QHash<QString, QString> m_formats; // by lower-cased field name
    QSet<QString> m_checkFields; // lower-cased
    QHash<QString, QString> m_captions; // by lower-cased field name
};
