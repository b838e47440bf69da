/*
 * Covers the list of slots with its delete, and the picker that copies ticked examinees from the
 * register into a roster dataset. The list tests save slots through SlotEditor, open a SlotList,
 * make a row current with select and then act on that row, since CurrentId and DeleteCurrent go by
 * it. A delete is expected to take the slot and its dependent rows in one transaction, or nothing
 * when a trigger refuses. The picker tests compare memory with the tables: ticks and new roster
 * rows stay in datasets, while the ids for those rows are drawn from the stored counter at once.
 */
#include "slots/RosterPicking.h"
#include "slots/SlotEditing.h"
#include "slots/SlotFixture.h"
#include "slots/SlotList.h"

namespace {

class SlotListTest : public SlotFixture {
protected:
    // Saves a complete slot with the first examinees of the register, an article name and one exam
    // result. The result is there so that a delete has something it must leave behind.
    int saveSlot(const QString& name, int examinees)
    {
        SlotEditor editor(*DataModule1);
        editor.LoadSlot(-1);
        RosterPicker picker(*DataModule1);
        picker.Open();
        QList<int> rows;
        for (int r = 0; r < examinees; ++r)
            rows << r;
        picker.SetSelectedChosen(rows, 1);
        picker.AddChosen(*editor.FDQry_da, -1);
        SlotForm form;
        form.name = name;
        form.articleName = QStringLiteral("随机生成");
        editor.SaveSlot(form);
        // Inserted after the save, because the slot has no id of its own before it.
        DataModule1->ExecSql(QStringLiteral("insert into 联网考试 (_ccid,_ksid,分数) values (?,1,90)"), {editor.CCID});
        return editor.CCID;
    }
    // Makes the slot with this id the current row and reports whether it is listed. Tests assert
    // the result, since a delete after a failed search would act on some other row.
    bool select(SlotList& list, int id)
    {
        return list.FDQuery_kscc->locate(QStringLiteral("_id"), id);
    }
};

TEST_F(SlotListTest, ASlotIsFoundByItsIdOnly)
{
    const int id = saveSlot(QStringLiteral("期末"), 1);
    // The list is not opened here: FindSlot has to answer for an id without the listing being
    // loaded.
    SlotList list(*DataModule1);
    SlotEditor editor(*DataModule1);
    EXPECT_EQ(list.FindSlot(id), std::optional<QString>(QStringLiteral("期末")));
    EXPECT_TRUE(editor.SlotExists(id));
    // With one slot stored, id + 1 is the nearest unused id. -1 is what a new slot is loaded with
    // and must not be taken for a stored one.
    for (const int other : {id + 1, 0, -1}) {
        EXPECT_EQ(list.FindSlot(other), std::nullopt) << other;
        EXPECT_FALSE(editor.SlotExists(other)) << other;
    }
}

TEST_F(SlotListTest, ChoosingByNumbersTicksThoseOnlyOrNothingWhenOneIsMissing)
{
    RosterPicker picker(*DataModule1);
    picker.Open();
    picker.SetAllChosen(1); // ticks a window left
    // The ticks from before are dropped and the repeated 1003 counts once, so 2 rows are added
    // below and not 5 or 3. An empty list returned means that no number was missing.
    EXPECT_EQ(picker.ChooseByNumbers({QStringLiteral("1003"), QStringLiteral("1001"), QStringLiteral("1003")}), QStringList());
    SlotEditor editor(*DataModule1);
    editor.LoadSlot(-1);
    EXPECT_EQ(picker.AddChosen(*editor.FDQry_da, -1), 2);
    picker.SetAllChosen(0);
    // One unknown number voids the whole choice: 1002 exists but is not ticked either, so
    // AddChosen adds 0. The missing numbers come back in the order given, ready to be shown.
    EXPECT_EQ(picker.ChooseByNumbers({QStringLiteral("1002"), QStringLiteral("9999"), QStringLiteral("8888")}),
              (QStringList{QStringLiteral("9999"), QStringLiteral("8888")}));
    EXPECT_EQ(picker.AddChosen(*editor.FDQry_da, -1), 0);
}

TEST_F(SlotListTest, ListsEverySlotWithItsArticleName)
{
    const int a = saveSlot(QStringLiteral("甲"), 1);
    // This slot has no row in 考试文章. A query that joined the two tables strictly would drop it; it
    // has to be listed with a null article name.
    DataModule1->ExecSql(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (77,'无文章',1,0)"));
    SlotList list(*DataModule1);
    list.Open();
    // The comparison is exact in names and order, so a further column of 考试场次 such as 禁用 would
    // fail it.
    EXPECT_EQ(list.FDQuery_kscc->fieldNames(),
              (QStringList{"_id", "场次名称", "文章名称", "创建时间", "备注", "结束"}));
    ASSERT_EQ(list.FDQuery_kscc->recordCount(), 2);
    ASSERT_TRUE(select(list, a));
    EXPECT_EQ(list.FDQuery_kscc->value(QStringLiteral("文章名称")).toString(), QStringLiteral("随机生成"));
    ASSERT_TRUE(select(list, 77));
    EXPECT_TRUE(list.FDQuery_kscc->value(QStringLiteral("文章名称")).isNull());
    EXPECT_EQ(list.CurrentId(), 77);
}

TEST_F(SlotListTest, DeleteTakesTheSlotsRowsAndLeavesItsResults)
{
    const int a = saveSlot(QStringLiteral("甲"), 3);
    // A second slot with a different roster size, so that a delete without a proper condition on
    // the slot shows in the counts for b.
    const int b = saveSlot(QStringLiteral("乙"), 2);
    SlotList list(*DataModule1);
    list.Open();
    ASSERT_TRUE(select(list, a));
    list.DeleteCurrent();
    for (const char16_t* table : {u"考试场次", u"场次档案", u"系统设置", u"考试文章"})
        EXPECT_EQ(count(QString::fromUtf16(table), a), 0) << QString::fromUtf16(table).toStdString();
    // Results outlive their slot: DeleteCurrent leaves 联网考试 alone.
    EXPECT_EQ(count(QStringLiteral("联网考试"), a), 1);
    EXPECT_EQ(count(QStringLiteral("场次档案"), b), 2);
    EXPECT_EQ(count(QStringLiteral("系统设置"), b), 13);
    EXPECT_EQ(list.FDQuery_kscc->recordCount(), 1);
    // Once a's row is gone the list must stand on the remaining slot, because the next delete
    // would act on the current row.
    EXPECT_EQ(list.CurrentId(), b);
}

// The trigger is a complete SQL statement that makes the delete on one table abort; the label
// names the case in the output.
struct RefusalCase {
    const char* label;
    const char* trigger;
};

class SlotDeleteRefused : public SlotListTest, public ::testing::WithParamInterface<RefusalCase> {};

// Whichever statement fails, nothing of the slot is gone and it is still listed.
TEST_P(SlotDeleteRefused, LeavesEverything)
{
    const int a = saveSlot(QStringLiteral("甲"), 3);
    // Taken before the trigger is created and after the slot is complete. The counters are
    // included, so a refused delete may not disturb them either.
    const QString before = contents();
    DataModule1->ExecSql(QString::fromUtf8(GetParam().trigger));
    SlotList list(*DataModule1);
    list.Open();
    ASSERT_TRUE(select(list, a));
    // Only the fact of the failure is required here, hence the broad exception type.
    EXPECT_THROW(list.DeleteCurrent(), std::exception);
    EXPECT_EQ(contents(), before) << GetParam().label;
    // A transaction left open would draw later statements on this connection into it and could
    // lose them.
    EXPECT_FALSE(DataModule1->FDConnection1.inTransaction());
    EXPECT_EQ(list.FDQuery_kscc->recordCount(), 1);
    EXPECT_EQ(list.CurrentId(), a);
}

// The two refusals sit on different tables. Without a common transaction, whichever of these
// deletes ran first would already have taken effect when the other one failed, so at least one
// case would show a loss whatever the order.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotDeleteRefused,
    ::testing::Values(
        RefusalCase{"article", "create trigger t before delete on 考试文章 begin select raise(abort,'no'); end"},
        RefusalCase{"slot row", "create trigger t before delete on 考试场次 begin select raise(abort,'no'); end"}));

TEST_F(SlotListTest, DeleteOnAnEmptyListDoesNothing)
{
    // With no rows there is no current slot. The delete has to return quietly, and -1 is the id
    // reported for "none".
    SlotList list(*DataModule1);
    list.Open();
    EXPECT_NO_THROW(list.DeleteCurrent());
    EXPECT_EQ(list.CurrentId(), -1);
}

class RosterPickerTest : public SlotFixture {};

TEST_F(RosterPickerTest, TicksAllNoneAndSelected)
{
    RosterPicker picker(*DataModule1);
    picker.Open();
    const int chosen = picker.FDQry_da->fieldIndex(QStringLiteral("选择"));
    // Draws the ticks as one character per register row, x for ticked, so that a whole state can
    // be compared at a glance.
    auto ticks = [&] {
        QString t;
        for (int r = 0; r < picker.FDQry_da->recordCount(); ++r)
            t += picker.FDQry_da->value(r, chosen).toInt() == 1 ? u'x' : u'.';
        return t;
    };
    picker.SetAllChosen(1);
    EXPECT_EQ(ticks(), QStringLiteral("xxxxx"));
    // Only the rows named change, in whatever order they are given: rows 3 and 1 are cleared and
    // xxxxx becomes x.x.x.
    picker.SetSelectedChosen({3, 1}, 0);
    EXPECT_EQ(ticks(), QStringLiteral("x.x.x"));
    picker.SetAllChosen(0);
    EXPECT_EQ(ticks(), QStringLiteral("....."));
    picker.SetSelectedChosen({4}, 1);
    EXPECT_EQ(ticks(), QStringLiteral("....x"));
    // Never written back.
    EXPECT_EQ(scalar(QStringLiteral("select sum(选择) from 考生档案")).toInt(), 0);
}

TEST_F(RosterPickerTest, AddAppendsOneRowPerTickedExamineeWithNewIds)
{
    // These ticks are stored in the register itself, unlike in the other tests, to show that Open
    // takes them over.
    DataModule1->ExecSql(QStringLiteral("update 考生档案 set 选择=1 where 考生号 in ('1002','1004')"));
    Dataset roster(&DataModule1->FDConnection1);
    roster.setUpdateTable(QStringLiteral("场次档案"), QStringLiteral("_ID"));
    roster.open(QStringLiteral("select * from 场次档案 where _ccid=-1"));
    // The counter has no row for a table until ids are first drawn for it. max over no rows is
    // null and coalesce turns that into 0, so the first id expected below is 1.
    const int counter = scalar(QStringLiteral("select coalesce(max(IdValue),0) from 表唯一ID where Tablename='场次档案'")).toInt();

    RosterPicker picker(*DataModule1);
    picker.Open(); // the ticks as stored
    EXPECT_EQ(picker.AddChosen(roster, -1), 2);
    ASSERT_EQ(roster.recordCount(), 2);
    // Looks the field up by name for each read, so the checks do not depend on the column order of
    // 场次档案.
    auto v = [&](int row, const char16_t* field) { return roster.value(row, roster.fieldIndex(QString::fromUtf16(field))); };
    EXPECT_EQ(v(0, u"_id").toInt(), counter + 1);
    EXPECT_EQ(v(1, u"_id").toInt(), counter + 2);
    EXPECT_EQ(v(0, u"_ccid").toInt(), -1);
    EXPECT_EQ(v(0, u"考生号").toString(), QStringLiteral("1002"));
    EXPECT_EQ(v(1, u"姓名").toString(), QStringLiteral("考生4"));
    // _ksid is the examinee's id in the register, 4 for number 1004, while the row's own _id comes
    // from the roster's counter.
    EXPECT_EQ(v(1, u"_ksid").toInt(), 4);
    EXPECT_EQ(v(1, u"身份证号").toString(), QStringLiteral("110101199001010004"));
    EXPECT_TRUE(v(0, u"状态").isNull());
    // Ids are taken at once; the rows are not written.
    EXPECT_EQ(scalar(QStringLiteral("select IdValue from 表唯一ID where Tablename='场次档案'")).toInt(), counter + 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 场次档案")).toInt(), 0);

    // Picked again: another row, no comparison with the roster.
    RosterPicker again(*DataModule1);
    again.Open();
    again.SetSelectedChosen({1}, 1);
    // A new picker starts from the stored ticks, 1002 and 1004. Row 3 is 1004, so clearing it
    // leaves 1002 alone, which is already on the roster and is added a second time.
    again.SetSelectedChosen({3}, 0);
    EXPECT_EQ(again.AddChosen(roster, 5), 1);
    ASSERT_EQ(roster.recordCount(), 3);
    EXPECT_EQ(v(2, u"考生号").toString(), QStringLiteral("1002"));
    // The slot id passed to AddChosen goes into the new row as it is; rows added earlier keep
    // their -1.
    EXPECT_EQ(v(2, u"_ccid").toInt(), 5);
    // The register's filter is gone again.
    EXPECT_EQ(again.FDQry_da->recordCount(), 5);
}

TEST_F(RosterPickerTest, NothingTickedAddsNothing)
{
    Dataset roster(&DataModule1->FDConnection1);
    roster.open(QStringLiteral("select * from 场次档案 where _ccid=-1"));
    RosterPicker picker(*DataModule1);
    picker.Open();
    EXPECT_EQ(picker.AddChosen(roster, -1), 0);
    EXPECT_EQ(roster.recordCount(), 0);
    // Counts rows of the counter and does not read its value: a draw would have created the row,
    // so 0 shows that no id was requested at all.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 表唯一ID where Tablename='场次档案'")).toInt(), 0);
}

// Rows count from 0. from is the row where the search begins, row the one it should return, or -1
// for no match.
struct FindCase {
    const char* text;
    int from;
    int row;
};

class RosterFind : public RosterPickerTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(RosterFind, JumpsToTheNumberOrName)
{
    RosterPicker picker(*DataModule1);
    picker.Open();
    EXPECT_EQ(picker.Find(QString::fromUtf8(GetParam().text), GetParam().from), GetParam().row);
}

// "100" is part of every number, so its result shows where the search starts: from 3 it finds row
// 3 itself, and from 5, past the last of the five rows, it wraps round to 0. "生" is part of every
// name and shows the same for names. Blank text matches nothing and does not match everything.
INSTANTIATE_TEST_SUITE_P(Cases, RosterFind,
                         ::testing::Values(FindCase{"1003", 0, 2}, FindCase{"100", 0, 0}, FindCase{"100", 3, 3},
                                           FindCase{"100", 5, 0}, FindCase{"考生5", 0, 4}, FindCase{"生", 2, 2},
                                           FindCase{"9999", 0, -1}, FindCase{"  ", 0, -1}));

} // namespace
