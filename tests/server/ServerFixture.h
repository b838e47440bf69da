#pragma once
#include "ExamService.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Statement.h"
#include "support/DemoFolder.h"

#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>

// The status a call is answered with: 200, or that of the ApiError it throws.
inline int statusOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const examserver::ApiError& e) {
        return e.status();
    }
    return 200;
}

// The server's time format, so many seconds ago.
inline QString stamp(int secondsAgo)
{
    return QDateTime::currentDateTime().addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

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
