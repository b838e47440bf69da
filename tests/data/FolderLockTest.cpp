#include "data/FolderLock.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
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

} // namespace
