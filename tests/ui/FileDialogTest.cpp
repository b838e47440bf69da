#include "data/DataModule.h"
#include "support/TestFolder.h"
#include "support/ScriptedFiles.h"
#include "support/ScriptedMessages.h"
#include "ui/FileDialogs.h"

#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The inodes this process holds POSIX record locks on, from /proc/locks.
QList<qulonglong> lockedInodes()
{
    QFile locks(QStringLiteral("/proc/locks"));
    EXPECT_TRUE(locks.open(QIODevice::ReadOnly));
    QList<qulonglong> inodes;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // "1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128"
        if (f.size() >= 6 && f[1] == "POSIX" && f[4] == pid)
            inodes << f[5].split(':').value(2).toULongLong();
    }
    return inodes;
}

qulonglong inodeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_ino;
}

// A file dialog listing the program folder reads no file in it: closing a descriptor of data.db
// or its -shm would drop the connection's locks, and another process would then take the
// database for its own alone (delete the WAL, checkpoint under the console).
TEST(FileDialog, ListingTheProgramFolderKeepsTheDatabaseLocks)
{
    TestFolder folder;
    folder.createDataDb();
    TDataModule1 dm(folder.path());
    dm.ExecSql(QStringLiteral("insert into 管理员 (名称,密码) values ('x','y')")); // the WAL and its index exist
    const qulonglong shm = inodeOf(folder.file(QStringLiteral("data.db-shm")));
    ASSERT_TRUE(lockedInodes().contains(shm)) << "the connection holds its read lock on the index";

    for (const bool save : {false, true}) {
        const auto dialog = ui::makeFileDialog({save, QStringLiteral("所有文件|*.*|数据库|*.db"), 1});
        EXPECT_NE(dialog->directory().absolutePath() + u'/', folder.path()) << "dialogs open in the user's documents";
        EXPECT_TRUE(dialog->directory().absolutePath().startsWith(QDir::homePath()));
        dialog->setDirectory(folder.path()); // where the administrator may still go
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
        // What a view asks of every row: the icon and the type, as the dialog draws them.
        const QModelIndex root = model->index(folder.path());
        for (int row = 0; row < model->rowCount(root); ++row)
            for (int column = 0; column < model->columnCount(root); ++column) {
                model->data(model->index(row, column, root), Qt::DecorationRole);
                model->data(model->index(row, column, root), Qt::DisplayRole);
            }
        QCoreApplication::processEvents();
        dialog->close();
        EXPECT_TRUE(lockedInodes().contains(shm)) << (save ? "save" : "open") << " dialog dropped the locks";
    }
}

// Qt's own dialog texts speak the console's language.
TEST(FileDialog, QtsOwnTextsAreChinese)
{
    const auto dialog = ui::makeFileDialog({false, QStringLiteral("所有文件|*.*"), 1});
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QStringLiteral("查找范围："));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // And Qt's own formatting: the calendar's months and weekdays, the dialog's dates.
    QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale().language(), QLocale::Chinese);
    EXPECT_EQ(calendar.locale().monthName(12), QStringLiteral("十二月"));
    EXPECT_EQ(QLocale().dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
}

// A pattern typed as a save name is refused (it would be written as a file named "*.xls"); a
// name that is chosen makes its folder the next dialog's; a description that shows its
// pattern does not get it twice.
TEST(FileDialog, AWildcardNameIsRefusedAndTheNextDialogOpensWhereTheLastFileWent)
{
    TestFolder folder;
    ScriptedMessages messages;
    {
        ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("*.xls")), 1}});
        EXPECT_FALSE(ui::askSaveFileName(QStringLiteral("*.xls|*.xls")).accepted);
    }
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(messages.asked[0].text.contains(QStringLiteral("通配符"))) << messages.asked[0].text.toStdString();
    EXPECT_NE(ui::makeFileDialog({true, QStringLiteral("*.xls|*.xls"), 1})->directory().absolutePath() + u'/', folder.path())
        << "a refused name chose no folder";
    {
        ScriptedFiles files({ui::FileAnswer{true, folder.file(QStringLiteral("成绩.xls")), 1}});
        EXPECT_TRUE(ui::askSaveFileName(QStringLiteral("*.xls|*.xls")).accepted);
    }
    EXPECT_EQ(ui::makeFileDialog({false, QStringLiteral("所有文件|*.*"), 1})->directory().absolutePath() + u'/', folder.path());
    const auto dialog = ui::makeFileDialog({false, QStringLiteral("考生名单 (*.xls;*.xlsx)|*.xls;*.xlsx|*.csv|*.csv"), 1});
    EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("考生名单 (*.xls *.xlsx)"), QStringLiteral("*.csv (*.csv)")}));
}

} // namespace
