/*
 * Exercises a dataset that fetches rows, collects posted changes in a log and writes them to the
 * table only when told to. The fixture fills a table with three examinees and opens the dataset on
 * it; tests change rows through the dataset and look at the table directly to see what has
 * arrived. Applying and committing are separate steps: applyUpdates writes rows and counts
 * refusals, commitUpdates then drops the applied entries from the log. applyInTransaction does
 * both, or neither when a row is refused.
 */
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

namespace {

class DatasetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(folder.file(QStringLiteral("d.db")), QStringLiteral("k"), true);
        schema::createDataTables(db);
        db.execScript(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码) values (1,'1001','张三','a'),"
                                     "(2,'1002','李四','b'),(3,'1003','王五','c');"));
        ds.setConnection(&db);
        // Table and key column tell the dataset where changes go and which row they belong to; the
        // select alone does not.
        ds.setUpdateTable(QStringLiteral("考生档案"), QStringLiteral("_ID"));
        ds.open(QStringLiteral("select * from 考生档案 order by _id"));
    }
    // Reads the table through the connection and not through the dataset, so posted changes that
    // are not yet applied do not show.
    QStringList names() const
    {
        QStringList out;
        Statement st = db.prepare(QStringLiteral("select 姓名 from 考生档案 order by _id"));
        while (st.step())
            out << st.column(0).toString();
        return out;
    }

    TestFolder folder;
    Database db;
    Dataset ds;
};

TEST_F(DatasetTest, AppendEditDeleteAreAppliedTogether)
{
    ds.append();
    ds.setValue(QStringLiteral("_id"), 4);
    ds.setValue(QStringLiteral("姓名"), QStringLiteral("赵六"));
    ds.post();
    ASSERT_TRUE(ds.locate(QStringLiteral("考生号"), QStringLiteral("1002")));
    ds.edit();
    ds.setValue(QStringLiteral("姓名"), QStringLiteral("李四四"));
    ds.post();
    ASSERT_TRUE(ds.locate(QStringLiteral("_id"), 1));
    ds.remove();
    // Three fetched, one added, one removed; the table below still has its old rows because post
    // only fills the log.
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")}));

    // A limit of -1 never stops at a refusal; the result is the number of refused rows.
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    ds.commitUpdates();
    EXPECT_FALSE(ds.updatesPending());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("李四四"), QStringLiteral("王五"), QStringLiteral("赵六")}));
    EXPECT_EQ(ds.recordCount(), 3); // the applied deletion does not come back
    EXPECT_FALSE(ds.locate(QStringLiteral("_id"), 1));
}

TEST_F(DatasetTest, RefusedRowDoesNotStopTheOthers)
{
    ASSERT_TRUE(ds.locate(QStringLiteral("_id"), 1));
    ds.edit();
    ds.setValue(QStringLiteral("姓名"), QStringLiteral("甲"));
    ds.post();
    ASSERT_TRUE(ds.locate(QStringLiteral("_id"), 2));
    ds.remove();
    ASSERT_TRUE(ds.locate(QStringLiteral("_id"), 3));
    ds.edit();
    ds.setValue(QStringLiteral("姓名"), QStringLiteral("丙"));
    ds.post();
    db.exec(QStringLiteral("delete from 考生档案 where _id=2")); // someone else removed row 2 meanwhile

    // Deleting a row that is already gone counts as a refusal, while the edits before and after it
    // go through.
    EXPECT_EQ(ds.applyUpdates(-1), 1);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("甲"), QStringLiteral("丙")}));
    ds.commitUpdates();
    EXPECT_TRUE(ds.updatesPending()); // the refused deletion stays in the log
}

TEST_F(DatasetTest, ApplyWithZeroMaxErrorsStopsAtTheFirstRefusal)
{
    db.exec(QStringLiteral("create unique index u on 考生档案(考生号)"));
    ds.append();
    ds.setValue(QStringLiteral("_id"), 10);
    ds.setValue(QStringLiteral("考生号"), QStringLiteral("1001")); // duplicate: refused
    ds.post();
    ds.append();
    ds.setValue(QStringLiteral("_id"), 11);
    ds.setValue(QStringLiteral("考生号"), QStringLiteral("2000"));
    ds.post();
    // The first refusal exceeds the limit of 0, so the row with id 11 is not tried, though nothing
    // stands against it, and the table keeps three rows.
    EXPECT_EQ(ds.applyUpdates(0), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 考生档案")).toInt(), 3);
}

TEST_F(DatasetTest, ApplyInTransactionRollsBackAsAWhole)
{
    db.exec(QStringLiteral("create unique index u on 考生档案(考生号)"));
    ASSERT_TRUE(ds.locate(QStringLiteral("_id"), 1));
    ds.edit();
    ds.setValue(QStringLiteral("姓名"), QStringLiteral("改"));
    ds.post();
    ds.append();
    ds.setValue(QStringLiteral("_id"), 10);
    ds.setValue(QStringLiteral("考生号"), QStringLiteral("1002")); // refused
    ds.post();
    EXPECT_THROW(ds.applyInTransaction(), DbError);
    EXPECT_FALSE(db.inTransaction());
    // The edit of row 1 came before the refused row in the log, so the old name shows that it was
    // undone and not just left out.
    EXPECT_EQ(names().front(), QStringLiteral("张三"));
    EXPECT_TRUE(ds.updatesPending());

    // Mend the refused row; the whole log goes through on the next try.
    ds.last();
    // The last row is the appended one with id 10. Its number 1002 was taken; 3000 is free.
    ds.edit();
    ds.setValue(QStringLiteral("考生号"), QStringLiteral("3000"));
    ds.post();
    ds.applyInTransaction();
    // The new row never got a name, hence the empty string at the end.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("改"), QStringLiteral("李四"), QStringLiteral("王五"), QString()}));
    EXPECT_FALSE(ds.updatesPending());
}

TEST_F(DatasetTest, CancelUpdatesRestoresTheFetchedRows)
{
    ds.append();
    ds.setValue(QStringLiteral("_id"), 9);
    ds.post();
    ds.first();
    ds.remove();
    // With row 1 removed, the first row is now the one with id 2, so the edit falls on that row.
    ds.first();
    ds.edit();
    ds.setValue(QStringLiteral("姓名"), QStringLiteral("x"));
    ds.post();
    ds.cancelUpdates();
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.value(0, ds.fieldIndex(QStringLiteral("姓名"))).toString(), QStringLiteral("张三"));
    EXPECT_EQ(ds.value(1, ds.fieldIndex(QStringLiteral("姓名"))).toString(), QStringLiteral("李四")); // the edited row
    EXPECT_FALSE(ds.updatesPending());
}

TEST_F(DatasetTest, LocateAndFilter)
{
    EXPECT_TRUE(ds.locate(QStringLiteral("姓名"), QStringLiteral("王五")));
    // Row numbers count from 0, so the third row is 2.
    EXPECT_EQ(ds.recNo(), 2);
    // Only a whole value matches; the beginning of a name is not enough.
    EXPECT_FALSE(ds.locate(QStringLiteral("姓名"), QStringLiteral("王")));
    EXPECT_EQ(ds.recNo(), 2); // a failed locate does not move
    // The filter hides the row whose password is b, which is 1002. Locate then does not find it
    // either, until the filter is cleared.
    ds.setFilter([](const Dataset::RowView& r) { return r.value(QStringLiteral("密码")).toString() != QLatin1String("b"); });
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_FALSE(ds.locate(QStringLiteral("考生号"), QStringLiteral("1002")));
    ds.clearFilter();
    EXPECT_EQ(ds.recordCount(), 3);
}

TEST_F(DatasetTest, OpenBindsValuesLiterally)
{
    ds.open(QStringLiteral("select * from 考生档案 where 姓名=?"), {QStringLiteral("x' or '1'='1")});
    EXPECT_TRUE(ds.isEmpty());
    ds.open(QStringLiteral("select * from 考生档案 where 姓名=?"), {QStringLiteral("李四")});
    EXPECT_EQ(ds.recordCount(), 1);
}

TEST_F(DatasetTest, RefreshKeepsTheCurrentRowByKey)
{
    ASSERT_TRUE(ds.locate(QStringLiteral("_id"), 3));
    db.exec(QStringLiteral("delete from 考生档案 where _id=1"));
    ds.refresh();
    EXPECT_EQ(ds.recordCount(), 2);
    // The row moved from position 2 to 1, so keeping the position would not have found it again.
    EXPECT_EQ(ds.value(QStringLiteral("_id")).toInt(), 3);
}

} // namespace
