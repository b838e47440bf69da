/*
 * Gives the login tests a folder with two administrators and opens a login window on it. Passwords
 * are stored as MD5String digests, so a test types the plain word and the login has to digest it
 * before comparing.
 */
#pragma once
#include "app/w_login.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "support/ScriptedMessages.h"
#include "support/TestFolder.h"
#include "util/Common.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// A program folder whose data.db has the administrators "admin" (Secret1) and "o'neil" (pw).
class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.createDataDb();
        Database db;
        db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
        db.exec(QStringLiteral("insert into 管理员 (名称,密码) values (?,?),(?,?)"),
                {QStringLiteral("admin"), MD5String(QStringLiteral("Secret1")), QStringLiteral("o'neil"),
                 MD5String(QStringLiteral("pw"))});
    }
    void TearDown() override
    {
        login.reset();
        // After a RunConsole test the pointer is already null and the delete does nothing.
        delete DataModule1;
    }
    Tf_login& openLogin()
    {
        login = std::make_unique<Tf_login>(folder.path());
        login->open();
        // Focus checks and typed keys need an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(login.get()));
        return *login;
    }

    TestFolder folder;
    std::unique_ptr<Tf_login> login;
};
