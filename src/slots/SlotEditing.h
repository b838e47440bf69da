#pragma once
#include "slots/Accommodations.h"
#include "slots/SlotSettings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <stdexcept>

class Dataset;
class RosterPicker;
class TDataModule1;

// What the slot editor shows and hands back.
struct SlotForm {
    QString name;
    QString remarks;
    bool ended = false;
    QString articleName;
    QString articleText;
    SlotSettings settings;

    bool operator==(const SlotForm&) const = default;
};

// A save whose apply or commit failed: rolled back, and the same editor can save again.
class SlotSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One exam slot as the editor holds it: the slot row, its roster, settings and article in
// datasets with cached updates, written together by SaveSlot in one transaction.
class SlotEditor : public QObject {
    Q_OBJECT
public:
    explicit SlotEditor(TDataModule1& dm, QObject* parent = nullptr);
    // Drops what was not saved from the data module's settings dataset, which outlives us.
    ~SlotEditor() override;

    Dataset* FDQry_kscc;
    Dataset* FDQry_da;
    Dataset* FDQry_wz;
    Dataset* fq_tmp;
    Dataset& Settings() const; // the data module's FDQry_kscc_option

    int CCID = -1;

    // Opens the four datasets for the slot (-1: a new one). Throws ConvertError for a stored
    // setting that does not convert.
    SlotForm LoadSlot(int ccid);
    // Whether a slot of that id is stored.
    bool SlotExists(int ccid) const;
    // Appends the examinees ticked in the picker to this slot's roster; returns how many.
    int AddChosenFrom(RosterPicker& picker);
    // Ended, or with exam results: only the ended flag may change. Known after LoadSlot.
    bool Locked() const { return m_locked; }

    // Writes the form back: the slot row, the thirteen settings, the article, the roster's
    // new rows renumbered to the slot's id, then one transaction. Throws SlotSaveError when the
    // transaction failed; an error before it (an id that cannot be drawn) propagates as is.
    void SaveSlot(const SlotForm& form);
    // Inserts or updates one setting row of the slot, not yet applied.
    void WriteSetting(const QString& name, const QString& value);
    // Removes roster rows (dataset rows) until the next save.
    void RemoveRosterRows(QList<int> rows);
    // A roster row's accommodations; set until the next save (the refusal when out of bounds).
    accommodations::Accommodation AccommodationAt(int row) const;
    std::optional<QString> SetAccommodation(int row, const accommodations::Accommodation& a);

private:
    int settingRow(const QString& name) const;
    bool hasSetting(const QString& name) const { return settingRow(name) >= 0; }

    TDataModule1& m_dm;
    bool m_locked = false;
    int m_nextSettingId = 0; // ids drawn for the settings this save adds
    int m_reservedSettings = 0;
};
