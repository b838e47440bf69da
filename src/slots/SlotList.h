#pragma once
#include <QObject>
#include <QString>
#include <optional>

class Dataset;
class TDataModule1;

// Every exam slot with the name of its article, and the deletion of a slot with what is its.
class SlotList : public QObject {
    Q_OBJECT
public:
    static inline const QString kListSql = QStringLiteral(
        "select a._id,场次名称,文章名称,a.创建时间,a.备注,a.结束 from 考试场次 a left join 考试文章 b on a._id = b._ccid");

    explicit SlotList(TDataModule1& dm, QObject* parent = nullptr);

    Dataset* FDQuery_kscc;

    void Open();
    void Refresh() { Open(); }
    // The _id of the current row; -1 on an empty list.
    int CurrentId() const;
    // The name of the slot of that id, read from the database; nothing when there is none.
    std::optional<QString> FindSlot(qint64 slotId) const;
    // Deletes the current slot's roster, settings, article and row together: all or nothing
    // (an error rolls everything back and the row stays listed). Its results stay.
    void DeleteCurrent();

private:
    TDataModule1& m_dm;
};
