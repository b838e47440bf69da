/*
 * Runs the ravlin-admin executable as a child process and returns its exit code and decoded output
 * as one value. The fixture prepares a demo folder before a test, passes it to the program through
 * --folder, and can query the folder's data.db directly to see what a command stored.
 */
#pragma once
#include "data/Database.h"
#include "data/DataModule.h"
#include "support/DemoFolder.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// ravlin-admin run as a process, as a script would run it.
struct AdminRun {
    int code = -1;
    QString out;
    QString err;
    nlohmann::json json() const { return nlohmann::json::parse(out.toStdString()); }
};

inline AdminRun runAdmin(const QString& folder, const QStringList& arguments)
{
    QProcess p;
    p.setProgram(QStringLiteral(RAVLIN_ADMIN_EXE));
    QStringList all{QStringLiteral("--folder"), folder};
    all += arguments;
    p.setArguments(all);
    p.start();
    AdminRun run;
    // This is also false when the process could not be started, so a wrong path fails the test
    // here too, and code keeps its -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "ravlin-admin did not finish: " << arguments.join(u' ').toStdString();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash becomes -1.
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// A demo program folder (examinees 1001-1005 on slot 1 "演示场次") with the word library.
class AdminFixture : public ::testing::Test {
protected:
    void SetUp() override { CopyDemoFolder(folder, true); }

    AdminRun admin(const QStringList& arguments) { return runAdmin(folder.path(), arguments); }

    QVariant scalar(const QString& sql, const QVariantList& params = {})
    {
        Database db;
        db.open(folder.file(QStringLiteral("data.db")), folder.dataKey());
        return db.scalar(sql, params);
    }

    TestFolder folder;
};
