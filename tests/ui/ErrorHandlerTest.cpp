/*
 * Drives widgets as a user would, to check that an exception leaving a click handler turns into an
 * error message while the window keeps working, and that dates read as year-month-day.
 * ScriptedMessages records the requested boxes in asked, so the tests can inspect title, text and
 * icon afterwards.
 */
#include "support/ScriptedMessages.h"
#include "ui/DateEdit.h"

#include <QDateEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(GeneralErrorHandler, ShowsTheMessageSkipsTheRestAndGoesOn)
{
    ScriptedMessages messages;
    QWidget window;
    auto* failing = new QPushButton(QStringLiteral("fail"), &window);
    auto* working = new QPushButton(QStringLiteral("work"), &window);
    // Child widgets start at the window's origin, so without this move the two buttons would
    // overlap.
    working->move(0, 40);
    bool restRan = false;
    int worked = 0;
    QObject::connect(failing, &QPushButton::clicked, [&] {
        throw std::runtime_error("磁盘已满");
        restRan = true;
    });
    QObject::connect(working, &QPushButton::clicked, [&] { ++worked; });
    window.show();

    QTest::mouseClick(failing, Qt::LeftButton);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].title, QStringLiteral("错误"));
    EXPECT_EQ(messages.asked[0].text, QStringLiteral("磁盘已满"));
    EXPECT_EQ(messages.asked[0].icon, ui::MsgIcon::Error);
    EXPECT_FALSE(restRan);

    // One working click and a second failing one show that the first error neither blocked later
    // handlers nor silenced later messages.
    QTest::mouseClick(working, Qt::LeftButton);
    QTest::mouseClick(failing, Qt::LeftButton);
    EXPECT_EQ(worked, 1);
    EXPECT_EQ(messages.asked.size(), 2u);
}

TEST(DateEdit, ShowsDatesAsYearMonthDay)
{
    std::unique_ptr<QDateEdit> edit(ui::createDateEdit(nullptr, QDate(2024, 3, 1)));
    EXPECT_EQ(edit->text(), QStringLiteral("2024-03-01"));
    edit->setDate(QDate(2025, 12, 31));
    EXPECT_EQ(edit->text(), QStringLiteral("2025-12-31"));
    EXPECT_EQ(ui::formatDate(QDate(2024, 3, 1)), QStringLiteral("2024-03-01"));
}

} // namespace
