/*
 * Gives each test a new folder with a database, the global DataModule1 opened on it and five
 * examinees, and lets the test inspect the outcome without the classes it exercises. SetUp creates
 * the database before the data module that uses it, and TearDown deletes the module while the
 * folder still exists. scalar and count ask by SQL; contents and fileBytes are snapshots for tests
 * that demand that nothing changed.
 */
#pragma once
#include "data/DataModule.h"
#include "data/Statement.h"
#include "support/ScriptedMessages.h"
#include "support/TestFolder.h"

#include <QFile>
#include <gtest/gtest.h>

// An empty program folder with a register of examinees 1001… and its data module.
class SlotFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.createDataDb();
        DataModule1 = new TDataModule1(folder.path());
        addExaminees(5);
    }
    // gtest destroys the fixture's members after TearDown, so the data module and its connection
    // are gone before the folder is.
    void TearDown() override
    {
        delete DataModule1;
        DataModule1 = nullptr;
    }
    // Draws a block of count ids and derives the rest from them: with first = 1 the numbers are
    // 1001 to 1005 and the names 考生1 to 考生5. Nobody starts ticked.
    void addExaminees(int count)
    {
        Database& db = DataModule1->FDConnection1;
        db.startTransaction();
        const int first = DataModule1->GetMaxIDs(QStringLiteral("考生档案"), count);
        for (int i = 0; i < count; ++i)
            db.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码,身份证号,选择) values (?,?,?,?,?,0)"),
                    {first + i, QString::number(1000 + first + i), QStringLiteral("考生%1").arg(first + i),
                     QStringLiteral("e10adc3949ba59abbe56e057f20f883e"), QStringLiteral("11010119900101%1").arg(first + i, 4, 10, QLatin1Char('0'))});
        db.commit();
    }
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const
    {
        return DataModule1->FDConnection1.scalar(sql, params);
    }
    // 考试场次 is keyed by the slot's own _id, the other tables by _ccid. Identifiers cannot be bound
    // as parameters, so they go into the text; the id is bound.
    int count(const QString& table, int slotId) const
    {
        const QString key = table == QStringLiteral("考试场次") ? QStringLiteral("_id") : QStringLiteral("_ccid");
        return scalar(QStringLiteral("select count(*) from \"%1\" where %2=?").arg(table, key), {slotId}).toInt();
    }
    // Every row of every table but the id counter, as text: what a cancel must leave alone.
    QString contents(bool withCounter = true) const
    {
        QString all;
        Database& db = DataModule1->FDConnection1;
        for (const char16_t* table : {u"考试场次", u"场次档案", u"考生档案", u"考试文章", u"系统设置", u"联网考试", u"表唯一ID"}) {
            const QString name = QString::fromUtf16(table);
            if (!withCounter && name == QStringLiteral("表唯一ID"))
                continue;
            // A fixed order by the first column, so that two snapshots differ only where the data
            // does.
            Statement st = db.prepare(QStringLiteral("select * from \"%1\" order by 1").arg(name));
            while (st.step()) {
                // One line per row, such as 表唯一ID|系统设置|13, which tests also search for directly.
                all += name;
                for (int c = 0; c < st.columnCount(); ++c)
                    all += u'|' + st.column(c).toString();
                all += u'\n';
            }
        }
        return all;
    }
    // Includes the write-ahead log, because in that mode SQLite puts a commit there first and
    // data.db itself may stay unchanged. A file that cannot be opened adds nothing.
    QByteArray fileBytes() const
    {
        QByteArray bytes;
        for (const QString& name : {QStringLiteral("data.db"), QStringLiteral("data.db-wal")}) {
            QFile f(folder.file(name));
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll();
        }
        return bytes;
    }

    TestFolder folder;
    // Answers message boxes from a prepared list and records what was asked.
    ScriptedMessages messages;
};
