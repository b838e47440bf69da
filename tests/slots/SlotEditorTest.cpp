/*
 * Drives SlotEditor against a database file: a test loads a slot, changes the form or the roster,
 * saves, and then mostly reads the tables back with plain SQL, so that the editor does not vouch
 * for itself. LoadSlot comes first, since it fills the form and the roster dataset FDQry_da;
 * picked examinees wait in that dataset until SaveSlot writes everything in one transaction. The
 * settings pass through a dataset that belongs to the shared DataModule1, which is why one test
 * looks at it after the editor is gone. Failures are forced with triggers that abort a statement.
 * The dictation rule is tested on a bare SlotSettings, without a database.
 */
#include "slots/RosterPicking.h"
#include "slots/SlotEditing.h"
#include "slots/SlotFixture.h"

#include <QDateTime>

namespace {

using namespace slotsettings;

// Adds the steps these tests repeat. A slot made by saveSlot comes from an editor that no longer
// exists when the test goes on, so whatever a later LoadSlot returns has been through the
// database.
class SlotEditorTest : public SlotFixture {
protected:
    // A saved slot with the given roster numbers and form; returns its id.
    int saveSlot(const SlotForm& form, int examinees = 0)
    {
        SlotEditor editor(*DataModule1);
        // -1 asks for a new slot with the default settings. The real id is drawn during SaveSlot,
        // so CCID is worth returning only after the save.
        editor.LoadSlot(-1);
        pick(editor, examinees);
        editor.SaveSlot(form);
        return editor.CCID;
    }
    // Ticks register rows by position, counted from 0, and copies them into the editor's roster: 3
    // gives examinees 1001, 1002 and 1003. The fixture registers five, so that is the useful
    // maximum; 0 ticks nothing and leaves the roster empty. The editor must already be loaded,
    // because its CCID marks the new rows.
    void pick(SlotEditor& editor, int examinees)
    {
        RosterPicker picker(*DataModule1);
        picker.Open();
        QList<int> rows;
        for (int r = 0; r < examinees; ++r)
            rows << r;
        picker.SetSelectedChosen(rows, 1);
        picker.AddChosen(*editor.FDQry_da, editor.CCID);
    }
    // Reads the stored text straight from the table and not through the data module's settings
    // dataset, which may hold values that were never saved.
    QString setting(int slotId, const QString& name)
    {
        return scalar(QStringLiteral("select Value from 系统设置 where _ccid=? and Name=?"), {slotId, name}).toString();
    }
};

TEST_F(SlotEditorTest, NewSlotShowsTheDefaultsAndWritesEveryRow)
{
    SlotEditor editor(*DataModule1);
    const SlotForm form = editor.LoadSlot(-1);
    EXPECT_EQ(form.settings, SlotSettings{});
    // The comparison above would still hold if a default in SlotSettings were changed, so the
    // values that matter are also pinned as literals.
    EXPECT_EQ(form.settings.timeLimit, 5);
    EXPECT_EQ(form.settings.attempts, 3);
    EXPECT_EQ(form.settings.minimumCorrect, 100);
    EXPECT_TRUE(form.settings.lockWindow && form.settings.noHotKeys);
    EXPECT_TRUE(form.articleName.isEmpty() && form.articleText.isEmpty() && form.name.isEmpty());
    EXPECT_FALSE(editor.Locked());
    EXPECT_EQ(editor.FDQry_da->recordCount(), 0);

    pick(editor, 3);
    ASSERT_EQ(editor.FDQry_da->recordCount(), 3);
    // Before the save the picked rows carry -1, the mark of a slot without an id. SaveSlot has to
    // move them to the drawn id; the counts of 场次档案 below check both sides, 3 rows under the id
    // and 0 left under -1.
    EXPECT_EQ(editor.FDQry_da->value(0, editor.FDQry_da->fieldIndex(QStringLiteral("_ccid"))).toInt(), -1);
    SlotForm filled = form;
    // The quotes in the name and the line break in the remarks come back unchanged only if the
    // values are handled as data and not as SQL text.
    filled.name = QStringLiteral("期末考试 'A'");
    filled.remarks = QStringLiteral("第一行\n第二行");
    filled.articleName = QStringLiteral("/tmp/a.txt");
    filled.articleText = QStringLiteral("文章\r\n");
    // Taken before the save and in the stored text format, whose alphabetical order is also its
    // order in time. The later check uses "not less than" because both moments can fall within the
    // same second.
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    editor.SaveSlot(filled);
    const int id = editor.CCID;
    ASSERT_GT(id, 0);

    EXPECT_EQ(count(QStringLiteral("考试场次"), id), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 场次名称 from 考试场次 where _id=?"), {id}).toString(), filled.name);
    EXPECT_EQ(scalar(QStringLiteral("select 备注 from 考试场次 where _id=?"), {id}).toString(), filled.remarks);
    EXPECT_EQ(scalar(QStringLiteral("select 禁用 from 考试场次 where _id=?"), {id}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select 结束 from 考试场次 where _id=?"), {id}).toInt(), 0);
    EXPECT_GE(scalar(QStringLiteral("select 创建时间 from 考试场次 where _id=?"), {id}).toString(), before);
    EXPECT_EQ(count(QStringLiteral("考试文章"), id), 1);
    EXPECT_EQ(scalar(QStringLiteral("select 考试文章 from 考试文章 where _ccid=?"), {id}).toString(), filled.articleText);
    EXPECT_EQ(scalar(QStringLiteral("select 文章名称 from 考试文章 where _ccid=?"), {id}).toString(), filled.articleName);
    EXPECT_EQ(count(QStringLiteral("系统设置"), id), 13);
    EXPECT_EQ(count(QStringLiteral("场次档案"), id), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 场次档案 where _ccid=-1")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(考生号) from 场次档案 where _ccid=?"), {id}).toString(),
              QStringLiteral("1001,1002,1003"));

    // Every setting is stored as text: flags as the words True and False, numbers in decimal. The
    // table lists all 13 names, matching the row count checked above.
    const std::pair<QString, QString> stored[] = {
        {kErrorHighlight, "False"}, {kViewResults, "False"}, {kDictation, "False"},  {kTimeLimit, "5"},
        {kAttempts, "3"},           {kLockWindow, "True"},   {kNoHotKeys, "True"},   {kLoadTextAtStart, "False"},
        {kUploadTyped, "False"},    {kAutoEnd, "False"},     {kFormula, "0"},        {kMinimumCorrect, "100"},
        {kUnit, "1"}};
    for (const auto& [name, value] : stored)
        EXPECT_EQ(setting(id, name), value) << name.toStdString();
    // Written in the settings' order, each with an id of its own from the counter.
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(Name) from (select Name from 系统设置 where _ccid=? order by _id)"), {id})
                  .toString(),
              QStringLiteral("错误高亮,查看成绩,不显示文本,测试限制时长,考试次数,考试时界面锁定,考试时禁用热键,开始考试加载文本,"
                             "上传考生测试文本,打完字数自动结束,分数公式,最少字数,度量单位"));
}

// Each setting gets a value other than its default (12 instead of 5 minutes, lockWindow false
// instead of true, and so on). A field that is not written, or is read under another name, would
// come back as the default and fail the comparison.
TEST_F(SlotEditorTest, SavedValuesComeBackAsStored)
{
    SlotForm form;
    form.name = QStringLiteral("听打");
    form.ended = false;
    SlotSettings& s = form.settings;
    s.errorHighlight = true;
    s.dictation = true;
    // Both values agree with the dictation rule: with dictation on, the load forces viewResults to
    // true and leaves uploadTyped as stored. With viewResults false here, the loaded settings
    // could not equal s.
    s.viewResults = true;
    s.uploadTyped = true;
    s.timeLimit = 12;
    s.attempts = 1;
    s.lockWindow = false;
    s.noHotKeys = false;
    s.loadTextAtStart = true;
    s.autoEnd = true;
    s.formula = 4;
    s.minimumCorrect = 7;
    s.unit = AsInText;
    const int id = saveSlot(form, 2);
    // A second editor, so that nothing remembered by the saving one can answer for the database.
    SlotEditor editor(*DataModule1);
    const SlotForm loaded = editor.LoadSlot(id);
    EXPECT_EQ(loaded.settings, s);
    EXPECT_EQ(loaded.name, form.name);
    EXPECT_EQ(editor.FDQry_da->recordCount(), 2);
}

// A slot stored before some settings existed: saving adds the missing rows, updates the
// others and deletes none.
TEST_F(SlotEditorTest, SavingAnOldSlotAddsTheMissingSettings)
{
    // The ids are chosen by hand, far above the counters, which start from 1 in a fresh database.
    // The rows added by the save draw low ids and cannot collide with 900 to 902.
    DataModule1->ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (50,'旧场次',0,0)"));
    DataModule1->ExecSql(QStringLiteral("insert into 系统设置 (_id,_ccid,Name,Value) values (900,50,'考试次数','9')"));
    DataModule1->ExecSql(QStringLiteral("insert into 系统设置 (_id,_ccid,Name,Value) values (901,50,'别的设置','x')"));
    DataModule1->ExecSql(QStringLiteral("insert into 系统设置 (_id,_ccid,Name,Value) values (902,50,'度量单位','7')"));
    SlotEditor editor(*DataModule1);
    SlotForm form = editor.LoadSlot(50);
    EXPECT_EQ(form.settings.attempts, 9);
    EXPECT_EQ(form.settings.unit, AsInText) << "a unit outside 1-3 is taken as the exam server scores it";
    form.settings.attempts = 4;
    editor.SaveSlot(form);
    // Three rows were stored and two of them, 考试次数 and 度量单位, are settings the editor knows. It
    // adds the other 11 of its 13, and 3 + 11 = 14. 别的设置 is unknown to it and must survive with
    // its value.
    EXPECT_EQ(count(QStringLiteral("系统设置"), 50), 14);
    EXPECT_EQ(scalar(QStringLiteral("select Value from 系统设置 where _id=900")).toString(), QStringLiteral("4"));
    EXPECT_EQ(scalar(QStringLiteral("select Value from 系统设置 where _id=901")).toString(), QStringLiteral("x"));
    // The stored 7 was read as AsInText, and the save writes that unit's own number, so a value
    // out of range is replaced by 3 even though the user did not touch it.
    EXPECT_EQ(scalar(QStringLiteral("select Value from 系统设置 where _id=902")).toString(), QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("考试文章"), 50), 1) << "the missing article row is created";
}

// One situation for Locked(): the ended flag, whose row is put into 联网考试 before the slot is
// loaded, and the answer expected. The label only names the case in a failure message.
struct LockCase {
    const char* label;
    bool ended;
    enum Results { None, Own, OthersNamingThisIdAsExaminee } results;
    bool locked;
};

class SlotLock : public SlotEditorTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(SlotLock, EndedOrWithResultsIsLocked)
{
    const LockCase& c = GetParam();
    SlotForm form;
    form.ended = c.ended;
    const int id = saveSlot(form);
    // The slot's own result belongs to an examinee whose id is not the slot's; another slot's
    // result names an examinee whose id is this slot's: only the slot column decides.
    if (c.results == LockCase::Own)
        DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (?,?,80)"), {id, id + 7});
    // The ids are swapped against the case above. For slot 1 this stores _ccid 8 and _ksid 1, so a
    // query that looked at _ksid would lock slot 1 because of a result that belongs to slot 8.
    if (c.results == LockCase::OthersNamingThisIdAsExaminee)
        DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (?,?,80)"), {id + 7, id});
    SlotEditor editor(*DataModule1);
    editor.LoadSlot(id);
    EXPECT_EQ(editor.Locked(), c.locked) << c.label;
}

// Either reason is enough to lock and both together change nothing. The last case is the
// counterpart: 联网考试 holds a row, yet the slot has to stay open.
INSTANTIATE_TEST_SUITE_P(Cases, SlotLock,
                         ::testing::Values(LockCase{"open", false, LockCase::None, false}, LockCase{"ended", true, LockCase::None, true},
                                           LockCase{"with results", false, LockCase::Own, true},
                                           LockCase{"ended with results", true, LockCase::Own, true},
                                           LockCase{"another slot's result of examinee id = this slot's id", false,
                                                    LockCase::OthersNamingThisIdAsExaminee, false}));

// The first line holds the flags before ApplyDictationRule; the second holds the two companion
// flags after it and whether the user may still change each of them.
struct DictationCase {
    bool dictation, viewResults, upload;
    bool viewAfter, uploadAfter, viewEditable, uploadEditable;
};

// Derives from the plain gtest base and not from SlotFixture: the rule works on the fields of one
// SlotSettings, so no folder or data module is set up.
class DictationRule : public ::testing::TestWithParam<DictationCase> {};

TEST_P(DictationRule, KeepsTheInvariants)
{
    const DictationCase& c = GetParam();
    SlotSettings s;
    s.dictation = c.dictation;
    s.viewResults = c.viewResults;
    s.uploadTyped = c.upload;
    s.ApplyDictationRule();
    EXPECT_EQ(s.viewResults, c.viewAfter);
    EXPECT_EQ(s.uploadTyped, c.uploadAfter);
    EXPECT_EQ(s.ViewResultsEditable(), c.viewEditable);
    EXPECT_EQ(s.UploadEditable(), c.uploadEditable);
}

// With dictation on, viewResults is forced on and cannot be edited, while uploadTyped keeps its
// value. With it off, uploadTyped is forced off and cannot be edited, while viewResults keeps its
// value. So dictation with (view false, upload true) gives (true, true), and the same pair without
// dictation gives (false, false).
INSTANTIATE_TEST_SUITE_P(Cases, DictationRule,
                         ::testing::Values(DictationCase{true, false, false, true, false, false, true},
                                           DictationCase{true, false, true, true, true, false, true},
                                           DictationCase{false, true, true, true, false, true, false},
                                           DictationCase{false, false, true, false, false, true, false},
                                           DictationCase{false, true, false, true, false, true, false}));

// A stored dictation slot without its companion values opens with them as the rule says.
TEST_F(SlotEditorTest, DictationSlotOpensWithTheRuleApplied)
{
    // Slot 60 has settings rows only and no row in 考试场次; the load has to apply the rule from these
    // two rows alone.
    DataModule1->ExecSql(QStringLiteral("insert into 系统设置 (_id,_ccid,Name,Value) values (1,60,'不显示文本','True')"));
    DataModule1->ExecSql(QStringLiteral("insert into 系统设置 (_id,_ccid,Name,Value) values (2,60,'查看成绩','False')"));
    SlotEditor editor(*DataModule1);
    // The stored text is False, so true can only come from the rule being applied during the load.
    EXPECT_TRUE(editor.LoadSlot(60).settings.viewResults);
}

// A value that does not convert stops the load; nothing is written.
TEST_F(SlotEditorTest, UnconvertibleSettingStopsTheLoad)
{
    // One value that is no integer and one that is no flag, each in a slot of its own, so that
    // each has to stop a load by itself.
    for (const char* sql : {"insert into 系统设置 (_id,_ccid,Name,Value) values (1,70,'考试次数','三')",
                            "insert into 系统设置 (_id,_ccid,Name,Value) values (2,71,'错误高亮','')"}) {
        DataModule1->ExecSql(QString::fromUtf8(sql));
    }
    // Taken after the inserts, so that the comparison covers the two loads alone. An editor that
    // wrote a default over the bad value would change the bytes.
    const QByteArray before = fileBytes();
    for (const int id : {70, 71}) {
        SlotEditor editor(*DataModule1);
        EXPECT_THROW(editor.LoadSlot(id), ConvertError);
    }
    EXPECT_EQ(fileBytes(), before);
}

// A trigger refuses the roster: the whole save is rolled back, the slot keeps the id it
// drew, and the second save writes each row once.
TEST_F(SlotEditorTest, FailedSaveRollsBackAndRetriesWithTheSameIds)
{
    SlotEditor editor(*DataModule1);
    editor.LoadSlot(-1);
    pick(editor, 3);
    DataModule1->ExecSql(QStringLiteral(
        "create trigger refuse before insert on 场次档案 begin select raise(abort, '名单被拒绝'); end"));
    SlotForm form;
    form.name = QStringLiteral("重试");
    // Caught by hand and not with EXPECT_THROW because the text matters too: SlotSaveError must
    // carry the trigger's own message, which tells the user why the save was refused.
    try {
        editor.SaveSlot(form);
        FAIL() << "the save went through";
    } catch (const SlotSaveError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("名单被拒绝"))) << e.what();
    }
    // The failed save has already put the drawn id into CCID. Keeping it there is what lets the
    // retry use the same id and not draw another.
    const int id = editor.CCID;
    EXPECT_EQ(count(QStringLiteral("考试场次"), id), 0);
    EXPECT_EQ(count(QStringLiteral("系统设置"), id), 0);
    EXPECT_EQ(count(QStringLiteral("考试文章"), id), 0);
    // Counted without a slot id, so a roster row left under -1 would be noticed as well.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 场次档案")).toInt(), 0);
    EXPECT_FALSE(DataModule1->FDConnection1.inTransaction());
    // Taken between the two saves. It shows that the 13 ids drawn for 系统设置 stay drawn although the
    // rows that used them were rolled back.
    const QString counters = contents();

    DataModule1->ExecSql(QStringLiteral("drop trigger refuse"));
    form.name = QStringLiteral("重试成功");
    editor.SaveSlot(form);
    EXPECT_EQ(editor.CCID, id);
    EXPECT_EQ(count(QStringLiteral("考试场次"), id), 1);
    EXPECT_EQ(count(QStringLiteral("系统设置"), id), 13);
    EXPECT_EQ(count(QStringLiteral("考试文章"), id), 1);
    // No examinee is picked again: the three rows stayed pending in FDQry_da through the rollback,
    // and the second save writes them.
    EXPECT_EQ(count(QStringLiteral("场次档案"), id), 3);
    EXPECT_EQ(scalar(QStringLiteral("select 场次名称 from 考试场次")).toString(), QStringLiteral("重试成功"));
    // No id was drawn a second time.
    EXPECT_EQ(scalar(QStringLiteral("select IdValue from 表唯一ID where Tablename='考试场次'")).toInt(), id);
    // The counter stood at 13 after the failed save. It would read 26 here if the retry had drawn
    // a new id for each setting.
    EXPECT_EQ(scalar(QStringLiteral("select IdValue from 表唯一ID where Tablename='系统设置'")).toInt(), 13);
    EXPECT_TRUE(counters.contains(QStringLiteral("表唯一ID|系统设置|13")));
}

// A save after a failure on an existing slot: updates, no duplicates.
TEST_F(SlotEditorTest, FailedSaveOfAnExistingSlotKeepsItsRows)
{
    SlotForm form;
    form.name = QStringLiteral("原名");
    form.articleText = QStringLiteral("甲\r\n");
    const int id = saveSlot(form, 2);
    const QString before = contents();
    SlotEditor editor(*DataModule1);
    form = editor.LoadSlot(id);
    form.name = QStringLiteral("新名");
    form.settings.attempts = 8;
    // An existing slot is updated where a new one is inserted, so the refusal has to sit on
    // update; a trigger on insert would not touch this save.
    DataModule1->ExecSql(QStringLiteral(
        "create trigger refuse before update on 考试场次 begin select raise(abort, 'no'); end"));
    EXPECT_THROW(editor.SaveSlot(form), SlotSaveError);
    // The snapshot includes the id counters, so the failed save may not draw any id either: each
    // row of this slot already has one.
    EXPECT_EQ(contents(), before);
    DataModule1->ExecSql(QStringLiteral("drop trigger refuse"));
    editor.SaveSlot(form);
    EXPECT_EQ(scalar(QStringLiteral("select 场次名称 from 考试场次 where _id=?"), {id}).toString(), QStringLiteral("新名"));
    EXPECT_EQ(setting(id, kAttempts), QStringLiteral("8"));
    // 13 and 2 are the numbers from the first save. A retry that took the rows for new ones would
    // double them.
    EXPECT_EQ(count(QStringLiteral("系统设置"), id), 13);
    EXPECT_EQ(count(QStringLiteral("场次档案"), id), 2);
}

// The settings dataset belongs to the data module: an editor closed without saving leaves it
// as stored, for the readers that look at it later.
TEST_F(SlotEditorTest, UnsavedSettingsDoNotOutliveTheEditor)
{
    SlotForm form;
    const int id = saveSlot(form);
    {
        // The block ends the editor's life before the last check; dropping the unsaved value is
        // the work of its destructor.
        SlotEditor editor(*DataModule1);
        editor.LoadSlot(id);
        // WriteSetting changes the shared dataset at once, so ReadInteger sees 99 while the table
        // still holds 3.
        editor.WriteSetting(kAttempts, QStringLiteral("99"));
        EXPECT_EQ(DataModule1->ReadInteger(kAttempts, 3), 99);
    }
    EXPECT_EQ(DataModule1->ReadInteger(kAttempts, 3), 3);
}

TEST_F(SlotEditorTest, RemovedRosterRowsGoOnSave)
{
    const int id = saveSlot(SlotForm{}, 4);
    SlotEditor editor(*DataModule1);
    const SlotForm form = editor.LoadSlot(id);
    // Rows count from 0 and refer to the roster as it is before the call: 0 and 2 are examinees
    // 1001 and 1003, which leaves 1002 and 1004. Taking out row 0 must not shift row 2 onto 1004,
    // and the repeated 2 must not remove a further row.
    editor.RemoveRosterRows({0, 2, 2});
    EXPECT_EQ(editor.FDQry_da->recordCount(), 2);
    editor.SaveSlot(form);
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(考生号) from 场次档案 where _ccid=?"), {id}).toString(),
              QStringLiteral("1002,1004"));
}

} // namespace
