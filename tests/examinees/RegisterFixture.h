/*
 * Gives each test its own seeded database and the global DataModule1 opened on it. exec and scalar
 * go straight to the connection, while rowOf and cell read the register's query, so a test can
 * tell unsaved rows from stored ones. The database has to be created before the module opens the
 * folder, and the module is deleted in TearDown, before the folder member is destroyed.
 */
#pragma once
#include "data/DataModule.h"
#include "data/Statement.h"
#include "examinees/ExamineeRegister.h"
#include "support/ScriptedMessages.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

// An empty program folder with three examinees (ids 1-3, numbers 1001-1003) and its data module.
class RegisterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.createDataDb();
        DataModule1 = new TDataModule1(folder.path());
        for (int i = 1; i <= 3; ++i)
            exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码,身份证号) values (?,?,?,'pw','id')"),
                 {i, QString::number(1000 + i), QStringLiteral("考生%1").arg(i)});
        // Matches the highest seeded id, so the first examinee added by a test gets id 4.
        exec(QStringLiteral("insert into 表唯一ID (Tablename,IdValue) values ('考生档案',3)"));
    }
    void TearDown() override
    {
        delete DataModule1;
        DataModule1 = nullptr;
    }
    void exec(const QString& sql, const QVariantList& params = {}) { DataModule1->FDConnection1.exec(sql, params); }
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const
    {
        return DataModule1->FDConnection1.scalar(sql, params);
    }
    // Compares the whole number exactly and returns the first match, or -1 when the number is not
    // in the list.
    int rowOf(const ExamineeRegister& r, const QString& number) const
    {
        const int column = r.FDQuery_da->fieldIndex(QStringLiteral("考生号"));
        for (int row = 0; row < r.FDQuery_da->recordCount(); ++row)
            if (r.FDQuery_da->value(row, column).toString() == number)
                return row;
        return -1;
    }
    QVariant cell(const ExamineeRegister& r, const QString& number, const char16_t* field) const
    {
        return r.FDQuery_da->value(rowOf(r, number), r.FDQuery_da->fieldIndex(QString::fromUtf16(field)));
    }
    int examinees() const { return scalar(QStringLiteral("select count(*) from 考生档案")).toInt(); }

    TestFolder folder;
    ScriptedMessages messages;
};
