/*
 * Loads one exam slot into datasets, collects edits there and stores them together. LoadSlot comes
 * first: it sets CCID and opens the datasets that the editing methods and SaveSlot work on. Edits
 * to roster and settings stay pending in the datasets until SaveSlot stages the form beside them
 * and applies everything in one transaction. CCID is -1 for a new slot until SaveSlot draws an id,
 * and roster rows added before then carry that -1 and are renumbered during the save.
 */
#include "slots/SlotEditing.h"
#include "slots/RosterPicking.h"
#include "data/Statement.h"

#include "data/DataModule.h"

#include <QDateTime>
#include <algorithm>

namespace {
const QString kId = QStringLiteral("_ID");
const QString kSlotId = QStringLiteral("_ccid");
} // namespace

SlotEditor::SlotEditor(TDataModule1& dm, QObject* parent) : QObject(parent), m_dm(dm)
{
    // The update table and key tell a dataset where its changes are written back. fq_tmp gets none
    // because it only serves lookups, and the settings dataset is not created here since the data
    // module owns it.
    Database* db = &dm.FDConnection1;
    FDQry_kscc = new Dataset(db, this);
    FDQry_kscc->setUpdateTable(QStringLiteral("考试场次"), kId);
    FDQry_da = new Dataset(db, this);
    FDQry_da->setUpdateTable(QStringLiteral("场次档案"), kId);
    FDQry_wz = new Dataset(db, this);
    FDQry_wz->setUpdateTable(QStringLiteral("考试文章"), kId);
    fq_tmp = new Dataset(db, this);
}

SlotEditor::~SlotEditor()
{
    if (Settings().active() && Settings().updatesPending())
        Settings().cancelUpdates();
}

Dataset& SlotEditor::Settings() const
{
    return *m_dm.FDQry_kscc_option;
}

SlotForm SlotEditor::LoadSlot(int ccid)
{
    CCID = ccid;
    m_dm.OpenFDQuery2(*FDQry_kscc, QStringLiteral("select * from 考试场次 where _id=?"), {CCID});
    m_dm.OpenFDQuery2(*FDQry_da, QStringLiteral("select * from 场次档案 where _ccid=?"), {CCID});
    m_dm.OpenFDQuery2(Settings(), QStringLiteral("select * from 系统设置 where _ccid=?"), {CCID});
    m_dm.OpenFDQuery2(*FDQry_wz, QStringLiteral("select * from 考试文章 where _ccid=?"), {CCID});

    SlotForm form;
    // The settings are read through the data module's readers over the settings dataset, so this
    // has to follow the query that opens it for this slot.
    form.settings = SlotSettings::Read(m_dm);
    if (!FDQry_wz->isEmpty()) {
        form.articleName = FDQry_wz->value(QStringLiteral("文章名称")).toString();
        form.articleText = FDQry_wz->value(QStringLiteral("考试文章")).toString();
    }
    if (!FDQry_kscc->isEmpty()) {
        form.name = FDQry_kscc->value(QStringLiteral("场次名称")).toString();
        form.remarks = FDQry_kscc->value(QStringLiteral("备注")).toString();
        form.ended = FDQry_kscc->value(QStringLiteral("结束")).toInt() != 0;
    }
    // The rule is applied to the form only, so the form can differ from the stored rows until the
    // next save writes it back.
    form.settings.ApplyDictationRule();
    // An ended slot is locked without a query; otherwise a single row in 联网考试 is enough to lock
    // it.
    if (form.ended) {
        m_locked = true;
    } else {
        m_dm.OpenFDQuery2(*fq_tmp, QStringLiteral("SELECT 1 from 联网考试 where _ccid = ? LIMIT 1"), {CCID});
        m_locked = !fq_tmp->isEmpty();
    }
    return form;
}

int SlotEditor::settingRow(const QString& name) const
{
    const Dataset& q = Settings();
    const int nameField = q.fieldIndex(QStringLiteral("Name"));
    for (int row = 0; row < q.recordCount(); ++row)
        if (q.value(row, nameField).toString() == name) // exact, as the readers look it up
            return row;
    return -1;
}

void SlotEditor::WriteSetting(const QString& name, const QString& value)
{
    Dataset& q = Settings();
    const int row = settingRow(name);
    if (row >= 0) {
        q.setRecNo(row);
        q.edit();
    } else {
        q.append();
        q.setValue(kSlotId, CCID);
        // Takes the next id of the block SaveSlot reserved, and draws a single one when none is
        // left. With 2 reserved from 41, the first two new rows get 41 and 42, and a third asks
        // GetMaxID.
        q.setValue(kId, m_reservedSettings > 0 ? (--m_reservedSettings, m_nextSettingId++)
                                               : m_dm.GetMaxID(QStringLiteral("系统设置")));
        q.setValue(QStringLiteral("Name"), name);
    }
    q.setValue(QStringLiteral("Value"), value);
    q.post();
}

void SlotEditor::SaveSlot(const SlotForm& form)
{
    if (!FDQry_kscc->isEmpty()) {
        FDQry_kscc->first();
        FDQry_kscc->edit();
    } else {
        // The id is drawn before the append, so a failed draw leaves neither a half-filled row nor
        // a changed CCID. CCID must be set before the settings, article and roster rows below,
        // which all copy it.
        const int id = m_dm.GetMaxID(QStringLiteral("考试场次"));
        FDQry_kscc->append();
        CCID = id;
        FDQry_kscc->setValue(kId, CCID);
        FDQry_kscc->setValue(QStringLiteral("创建时间"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    FDQry_kscc->setValue(QStringLiteral("场次名称"), form.name);
    FDQry_kscc->setValue(QStringLiteral("结束"), form.ended ? 1 : 0);
    // Every save resets this column to 0, as the form has no field for it.
    FDQry_kscc->setValue(QStringLiteral("禁用"), 0);
    FDQry_kscc->setValue(QStringLiteral("备注"), form.remarks);
    FDQry_kscc->post();

    const auto settings = form.settings.Rows();
    // The ids of the missing rows in one counter update: one commit, not one per setting.
    int missing = 0;
    // Uses the same lookup as WriteSetting, so the count equals the rows that WriteSetting will
    // append.
    for (const auto& setting : settings)
        missing += hasSetting(setting.first) ? 0 : 1;
    // With nothing missing, the returned id goes unused because m_reservedSettings is then 0.
    m_nextSettingId = m_dm.GetMaxIDs(QStringLiteral("系统设置"), missing);
    m_reservedSettings = missing;
    for (const auto& [name, value] : settings)
        WriteSetting(name, value);

    if (!FDQry_wz->isEmpty()) {
        FDQry_wz->first();
        FDQry_wz->edit();
    } else {
        const int id = m_dm.GetMaxID(QStringLiteral("考试文章"));
        FDQry_wz->append();
        FDQry_wz->setValue(kSlotId, CCID);
        FDQry_wz->setValue(kId, id);
    }
    FDQry_wz->setValue(QStringLiteral("考试文章"), form.articleText);
    FDQry_wz->setValue(QStringLiteral("文章名称"), form.articleName);
    FDQry_wz->post();

    // Rows picked while the slot had no id yet take the id it has now.
    const int slotField = FDQry_da->fieldIndex(kSlotId);
    {
        const DisabledControls quiet(*FDQry_da);
        for (int row = 0; row < FDQry_da->recordCount(); ++row) {
            // Only rows marked -1 are changed. After a failed save they already hold the new CCID,
            // which the editor keeps, so a second save passes over them.
            if (FDQry_da->value(row, slotField).toInt() != -1)
                continue;
            FDQry_da->setRecNo(row);
            FDQry_da->edit();
            FDQry_da->setValue(kSlotId, CCID);
            FDQry_da->post();
        }
    }

    // One list serves applying, undoing and confirming, so a dataset cannot take part in one step
    // and be missed in another.
    Dataset* const order[] = {&Settings(), FDQry_wz, FDQry_kscc, FDQry_da};
    try {
        m_dm.FDTransaction1.StartTransaction();
        // A refused row fails the whole save: committing the rest would report a roster or
        // setting as saved that is not.
        for (Dataset* ds : order)
            if (ds->applyUpdates(-1) > 0)
                throw DbError(ds->applyError());
        m_dm.FDTransaction1.Commit();
    } catch (const std::exception& e) {
        // The exception may come from StartTransaction itself, in which case there may be no
        // transaction to roll back.
        if (m_dm.FDTransaction1.Active())
            m_dm.FDTransaction1.Rollback();
        // The database has dropped the changes, so the datasets must count them as unsaved again,
        // or the next SaveSlot would not send them.
        for (Dataset* ds : order)
            ds->undoApplied();
        throw SlotSaveError(e.what());
    }
    // Confirmed only after the commit succeeded; doing it earlier would give up the pending
    // changes that a retry needs.
    for (Dataset* ds : order)
        ds->commitUpdates();
}

void SlotEditor::RemoveRosterRows(QList<int> rows)
{
    // Highest row first, because each removal shifts the rows after it. For rows 2, 5, 2 the order
    // is 5 then 2; removing 2 first would turn the old row 5 into row 4.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // Needs the sorted order to bring duplicates together. A row given twice would otherwise also
    // remove the one that moved into its place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const DisabledControls quiet(*FDQry_da);
    for (const int row : rows) {
        if (row < 0 || row >= FDQry_da->recordCount())
            continue;
        FDQry_da->setRecNo(row);
        FDQry_da->remove();
    }
}

accommodations::Accommodation SlotEditor::AccommodationAt(int row) const
{
    const auto at = [&](const char* field) { return FDQry_da->value(row, FDQry_da->fieldIndex(QString::fromUtf8(field))); };
    const double factor = at("时间倍数").toDouble();
    // Treats a factor of 0 or less as 1.0, as accommodations::Read does, so the result passes the
    // lower bound in Refusal.
    return {at("加时分钟").toInt(), factor > 0 ? factor : 1.0, at("大字").toInt() != 0, at("高对比度").toInt() != 0};
}

std::optional<QString> SlotEditor::SetAccommodation(int row, const accommodations::Accommodation& a)
{
    // Both checks come before the row is edited, so a refusal leaves the roster untouched. Bad
    // values are reported ahead of a missing selection.
    if (auto refusal = accommodations::Refusal(a))
        return refusal;
    if (row < 0 || row >= FDQry_da->recordCount())
        return QStringLiteral("请先选择考生");
    FDQry_da->setRecNo(row);
    FDQry_da->edit();
    FDQry_da->setValue(QStringLiteral("加时分钟"), a.extraMinutes);
    FDQry_da->setValue(QStringLiteral("时间倍数"), a.timeFactor);
    FDQry_da->setValue(QStringLiteral("大字"), a.largeText ? 1 : 0);
    FDQry_da->setValue(QStringLiteral("高对比度"), a.highContrast ? 1 : 0);
    FDQry_da->post();
    return std::nullopt;
}

bool SlotEditor::SlotExists(int ccid) const
{
    // A separate statement leaves the open datasets and their pending edits alone.
    Statement st(m_dm.FDConnection1.handle(), QStringLiteral("select 1 from 考试场次 where _id=?"));
    st.bindAll({ccid});
    return st.step();
}

int SlotEditor::AddChosenFrom(RosterPicker& picker)
{
    return picker.AddChosen(*FDQry_da, CCID);
}
