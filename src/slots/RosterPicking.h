#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class Dataset;
class TDataModule1;

// The whole examinee register with a tick per examinee, and the roster rows of the ticked
// ones. The ticks are never written back.
class RosterPicker : public QObject {
    Q_OBJECT
public:
    explicit RosterPicker(TDataModule1& dm, QObject* parent = nullptr);

    Dataset* FDQry_da;

    void Open();
    void SetAllChosen(int value);
    // Dataset rows, in selection order.
    void SetSelectedChosen(const QList<int>& rows, int value);
    // Ticks exactly the examinees of these numbers (a number given twice counts once) and
    // clears every other tick; returns the numbers the register lacks, ticking nothing then.
    QStringList ChooseByNumbers(const QStringList& numbers);
    // Appends one roster row per ticked examinee, in register order, each with a new id; the
    // rows carry slotId. Returns how many were added.
    int AddChosen(Dataset& roster, int slotId);
    // The first row at or after from (wrapping) whose examinee number starts with the text or
    // whose name contains it; -1 when none does.
    int Find(const QString& text, int from = 0) const;

private:
    TDataModule1& m_dm;
};
