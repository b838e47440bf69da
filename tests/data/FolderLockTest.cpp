#include "data/FolderLock.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using folderlock::ExamRefusal;

// The exam lock between a console and ravlin-admin: a slot being changed cannot have its exam
// started, a slot under exam cannot be changed, other slots go on.
TEST(FolderLock, AnExamAndAChangeOfItsSlotExcludeEachOther)
{
    TestFolder folder;
    {
        const auto changing = folderlock::HoldSlot(folder.path(), 1);
        ASSERT_TRUE(changing);
        ExamRefusal refusal{};
        EXPECT_FALSE(folderlock::HoldExam(folder.path(), 1, &refusal, 0));
        EXPECT_EQ(refusal.reason, ExamRefusal::Reason::SlotBeingChanged);
        EXPECT_EQ(folderlock::RunningExam(folder.path()), std::nullopt) << "a refused start leaves no exam behind";

        const auto exam = folderlock::HoldExam(folder.path(), 2, nullptr, 0);
        ASSERT_TRUE(exam);
        EXPECT_EQ(folderlock::RunningExam(folder.path()), 2);
        EXPECT_FALSE(folderlock::HoldSlot(folder.path(), 2));
        EXPECT_TRUE(folderlock::HoldSlot(folder.path(), 3));
        EXPECT_TRUE(folderlock::HoldSlot(folder.path(), 1)) << "two changes of one slot may share it";

        ExamRefusal second{};
        EXPECT_FALSE(folderlock::HoldExam(folder.path(), 3, &second, 0)) << "one exam per folder";
        EXPECT_EQ(second.reason, ExamRefusal::Reason::OtherConsole);
        EXPECT_EQ(second.otherSlot, 2);
        EXPECT_EQ(second.detail, QString::number(QCoreApplication::applicationPid()));
    }
    EXPECT_EQ(folderlock::RunningExam(folder.path()), std::nullopt);
    EXPECT_TRUE(folder.read(folderlock::kExamFile).isEmpty());
    EXPECT_TRUE(folderlock::HoldExam(folder.path(), 1, nullptr, 0));
}

// Record locks of one process are dropped when any descriptor of the file closes, unless they
// belong to the open file description: opening and closing exam.lock elsewhere (a file dialog
// listing the folder, RunningExam) keeps the exam held.
TEST(FolderLock, OpeningAndClosingTheFileElsewhereKeepsTheExamHeld)
{
    TestFolder folder;
    const auto exam = folderlock::HoldExam(folder.path(), 4, nullptr, 0);
    ASSERT_TRUE(exam);
    {
        QFile other(folder.file(folderlock::kExamFile));
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        other.readAll();
    }
    EXPECT_EQ(folderlock::RunningExam(folder.path()), 4);
    EXPECT_FALSE(folderlock::HoldSlot(folder.path(), 4));
}

// A lock file that cannot be opened at all is told apart from one another program holds; a
// console does not take its own hold of the folder for another console's.
TEST(FolderLock, AnUnopenableFileIsToldApartAndAConsoleIsNotItsOwnOther)
{
    TestFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(folderlock::kInUseFile)); // no file can be opened there
    QString why;
    EXPECT_FALSE(folderlock::HoldInUse(folder.path(), &why));
    EXPECT_FALSE(why.isEmpty());
    TestFolder other;
    const auto restoring = folderlock::HoldForRestore(other.path());
    ASSERT_TRUE(restoring);
    EXPECT_FALSE(folderlock::HoldInUse(other.path(), &why));
    EXPECT_TRUE(why.isEmpty()) << "only held";

    const auto console = folderlock::HoldConsole(other.path());
    ASSERT_TRUE(console);
    EXPECT_FALSE(folderlock::OtherConsole(other.path())) << "this process's own hold";
    EXPECT_FALSE(folderlock::HoldConsole(other.path())) << "one console per folder holds it";
}

} // namespace
