#pragma once
#include "ExamService.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Statement.h"
#include "support/DemoFolder.h"

#include <gtest/gtest.h>

// A demo program folder (examinees 1001-1005 with password 123456 on slot 1's roster), its
// database opened as the console opens it, and an exam service on that connection.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CopyDemoFolder(folder);
        db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
        service.SetConnection(db.handle());
        service.SetUpdateFolder(folder.file(QStringLiteral("UpdateFile/UpdateClient")));
    }

    QVariant scalar(const QString& sql, const QVariantList& params = {}) { return db.scalar(sql, params); }

    examserver::json login(const char* number = "1001", const char* mode = "exam", const char* password = "123456")
    {
        return service.Login({{"examineeNumber", number}, {"password", password}, {"computerName", "PC-01"}, {"mode", mode}});
    }

    TestFolder folder;
    Database db;
    examserver::ExamService service;
};
