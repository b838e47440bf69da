/*
 * Holds the examinee register with its ticks and copies the ticked rows into a slot's roster. Open
 * loads the register and has to come first, since the other methods work on its rows. Ticks are
 * posted to the 选择 field of the dataset and nothing here applies them to the database; AddChosen
 * finds them again through a temporary filter. The roster belongs to the caller, who also has to
 * save the rows added to it.
 */
#include "slots/RosterPicking.h"

#include <QHash>
#include <QSet>

#include "data/DataModule.h"

namespace {
const QString kChosen = QStringLiteral("选择");
} // namespace

RosterPicker::RosterPicker(TDataModule1& dm, QObject* parent) : QObject(parent), m_dm(dm)
{
    FDQry_da = new Dataset(&dm.FDConnection1, this);
}

void RosterPicker::Open()
{
    m_dm.OpenFDQuery2(*FDQry_da, QStringLiteral("select * from 考生档案"));
}

void RosterPicker::SetAllChosen(int value)
{
    const DisabledControls quiet(*FDQry_da);
    for (int row = 0; row < FDQry_da->recordCount(); ++row) {
        FDQry_da->setRecNo(row);
        FDQry_da->edit();
        FDQry_da->setValue(kChosen, value);
        FDQry_da->post();
    }
}

void RosterPicker::SetSelectedChosen(const QList<int>& rows, int value)
{
    const DisabledControls quiet(*FDQry_da);
    for (const int row : rows) {
        // Row numbers outside the dataset are passed over silently, and the remaining ones are
        // still set.
        if (row < 0 || row >= FDQry_da->recordCount())
            continue;
        FDQry_da->setRecNo(row);
        FDQry_da->edit();
        FDQry_da->setValue(kChosen, value);
        FDQry_da->post();
    }
}

int RosterPicker::AddChosen(Dataset& roster, int slotId)
{
    const DisabledControls quietRegister(*FDQry_da);
    const DisabledControls quietRoster(roster);
    // From here on recordCount() and the row numbers cover the ticked rows only; the id count and
    // the loop below both rely on that. Three ticked rows and a first id of 50 give the ids 50, 51
    // and 52.
    FDQry_da->setFilter([](const Dataset::RowView& row) { return row.value(kChosen).toInt() == 1; });
    int added = 0;
    try {
        // One counter update for all the rows: per row it would be one commit each, minutes
        // for a register of thousands. The ids are the same consecutive ones.
        const int firstId = m_dm.GetMaxIDs(QStringLiteral("场次档案"), FDQry_da->recordCount());
        for (int row = 0; row < FDQry_da->recordCount(); ++row) {
            FDQry_da->setRecNo(row);
            const int id = firstId + row;
            roster.append();
            roster.setValue(QStringLiteral("_id"), id);
            // The examinee's own id is kept in _ksid, as _id is the new roster row's.
            roster.setValue(QStringLiteral("_ksid"), FDQry_da->value(QStringLiteral("_id")).toInt());
            roster.setValue(QStringLiteral("_ccid"), slotId);
            roster.setValue(QStringLiteral("考生号"), FDQry_da->value(QStringLiteral("考生号")).toString());
            roster.setValue(QStringLiteral("姓名"), FDQry_da->value(QStringLiteral("姓名")).toString());
            roster.setValue(QStringLiteral("身份证号"), FDQry_da->value(QStringLiteral("身份证号")).toString());
            roster.post();
            ++added;
        }
    } catch (...) {
        // Without this a failure would leave the register showing only its ticked rows. Roster
        // rows posted before the failure stay in the roster.
        FDQry_da->clearFilter();
        throw;
    }
    FDQry_da->clearFilter();
    return added;
}

int RosterPicker::Find(const QString& text, int from) const
{
    const QString wanted = text.trimmed();
    const int n = FDQry_da->recordCount();
    // An empty text is a prefix of everything and would match the first row.
    if (wanted.isEmpty() || n == 0)
        return -1;
    const int number = FDQry_da->fieldIndex(QStringLiteral("考生号"));
    const int name = FDQry_da->fieldIndex(QStringLiteral("姓名"));
    for (int i = 0; i < n; ++i) {
        // With 5 rows and from = 3 the order is 3, 4, 0, 1, 2. A negative from starts at 0, and
        // one past the end wraps.
        const int row = (std::max(from, 0) + i) % n;
        if (FDQry_da->value(row, number).toString().startsWith(wanted, Qt::CaseInsensitive)
            || FDQry_da->value(row, name).toString().contains(wanted, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

QStringList RosterPicker::ChooseByNumbers(const QStringList& numbers)
{
    const int field = FDQry_da->fieldIndex(QStringLiteral("考生号"));
    QHash<QString, int> rowOf;
    // The map spares a scan of the register per number. Matching is exact, case and spaces
    // included, unlike in Find; if the register holds a number twice, the later row wins.
    for (int row = 0; row < FDQry_da->recordCount(); ++row)
        rowOf.insert(FDQry_da->value(row, field).toString(), row);
    QList<int> rows;
    QStringList missing;
    QSet<QString> seen;
    for (const QString& number : numbers) {
        // Skipping repeats also keeps a missing number from being listed twice.
        if (seen.contains(number))
            continue;
        seen.insert(number);
        const auto it = rowOf.constFind(number);
        if (it == rowOf.constEnd())
            missing << number;
        else
            rows << *it;
    }
    // Decided before the first tick is touched, so a refused list leaves the earlier ticks as they
    // were.
    if (!missing.isEmpty())
        return missing;
    // The register keeps ticks the windows left (its 选择 column): only the named ones count.
    SetAllChosen(0);
    // Has to follow the clearing, which would otherwise wipe these ticks too.
    SetSelectedChosen(rows, 1);
    return {};
}
