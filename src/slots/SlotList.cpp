/*
 * Lists the exam slots and deletes a slot together with the rows that hang on it. Open fills the
 * dataset, whose current row decides what CurrentId and DeleteCurrent act on, while FindSlot
 * leaves that row alone and runs a query of its own. A deletion combines direct SQL with a cached
 * row removal inside one transaction on the data module's connection.
 */
#include "slots/SlotList.h"

#include "data/DataModule.h"
#include "data/Statement.h"

SlotList::SlotList(TDataModule1& dm, QObject* parent) : QObject(parent), m_dm(dm)
{
    FDQuery_kscc = new Dataset(&dm.FDConnection1, this);
    // The list joins two tables, so the dataset is told which one a removed row belongs to and by
    // which key.
    FDQuery_kscc->setUpdateTable(QStringLiteral("考试场次"), QStringLiteral("_id"));
}

void SlotList::Open()
{
    m_dm.OpenFDQuery2(*FDQuery_kscc, kListSql);
}

std::optional<QString> SlotList::FindSlot(qint64 slotId) const
{
    Statement st(m_dm.FDConnection1.handle(), QStringLiteral("select 场次名称 from 考试场次 where _id=?"));
    st.bindAll({slotId});
    if (!st.step())
        return std::nullopt;
    return st.column(0).toString();
}

int SlotList::CurrentId() const
{
    return FDQuery_kscc->isEmpty() ? -1 : FDQuery_kscc->value(QStringLiteral("_id")).toInt();
}

void SlotList::DeleteCurrent()
{
    if (FDQuery_kscc->isEmpty())
        return;
    // Taken before remove(), after which the current row is no longer this slot.
    const QString n = QString::number(CurrentId()); // an integer key: nothing from outside
    TFDCommand& batch = m_dm.FDQuery_exec;
    batch.SQL.clear();
    batch.SQL << QStringLiteral("delete from 场次档案 where _ccid=") + n + u';'
              << QStringLiteral("delete from 系统设置 where _ccid=") + n + u';'
              << QStringLiteral("delete from 考试文章 where _ccid=") + n + u';';
    // One transaction: an error half-way must not leave a slot without roster or article.
    m_dm.FDTransaction1.StartTransaction();
    try {
        batch.ExecSQL();
        FDQuery_kscc->remove();
        if (FDQuery_kscc->applyUpdates(0) > 0)
            throw DbError(FDQuery_kscc->applyError());
        m_dm.FDTransaction1.Commit();
    } catch (...) {
        if (m_dm.FDTransaction1.Active())
            m_dm.FDTransaction1.Rollback();
        FDQuery_kscc->cancelUpdates(); // the row is listed again
        throw;
    }
    // Only after the commit: until then cancelUpdates must still be able to bring the row back.
    FDQuery_kscc->commitUpdates();
}
