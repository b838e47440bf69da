/*
 * Checks the geometry and title-bar buttons of message boxes and windows, and the pictures of
 * command icons. Message boxes are built but not shown, then measured directly, so their size and
 * position must already be settled when BuildMessageBox returns. The frame tests inspect window
 * flags, and for ownership also the native windows, which exist only after show().
 */
#include "ui/CommandIcons.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QDialog>
#include <QWindow>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

// Looks at window flags only: title and close hints must be set, minimise and maximise hints must
// not.
bool hasOnlyClose(const QWidget& w)
{
    const Qt::WindowFlags f = w.windowFlags();
    return f.testFlag(Qt::WindowCloseButtonHint) && f.testFlag(Qt::WindowTitleHint) && !f.testFlag(Qt::WindowMinimizeButtonHint) &&
           !f.testFlag(Qt::WindowMaximizeButtonHint);
}

TEST(MessageBoxFrame, ShortTextStillLeavesRoomForTheTitleAndOnlyACloseButton)
{
    const auto box = ui::BuildMessageBox({QStringLiteral("提示"), QStringLiteral("密码错误"), ui::MsgIcon::Information, ui::MsgButtons::Ok}, nullptr);
    EXPECT_TRUE(hasOnlyClose(*box));
    EXPECT_GE(box->width(), ui::kMinBoxWidth);
    const QString longTitle = QStringLiteral("一个很长很长很长很长很长很长很长很长很长很长很长很长的标题");
    const auto titled = ui::BuildMessageBox({longTitle, QStringLiteral("好"), ui::MsgIcon::Information, ui::MsgButtons::Ok}, nullptr);
    // A box sized by its short text would cut off a long title. The 100 pixels on top of the
    // title's width leave room for what else the title bar holds.
    EXPECT_GE(titled->width(), titled->fontMetrics().horizontalAdvance(longTitle) + 100);
}

TEST(MessageBoxFrame, LongTextWrapsInsteadOfWidening)
{
    // 400 characters without a space: the text has to wrap between characters, and the box grows
    // in height instead.
    const auto box = ui::BuildMessageBox({QStringLiteral("错误"), QString(400, QChar(u'长')), ui::MsgIcon::Error, ui::MsgButtons::Ok}, nullptr);
    EXPECT_LE(box->width(), ui::kMaxTextWidth + 150); // the text, the icon and the margins
    EXPECT_GT(box->height(), 100);
}

TEST(MessageBoxFrame, CentredOnItsOwnersWindowOrTheScreen)
{
    QWidget owner;
    owner.setGeometry(100, 120, 800, 500);
    owner.show();
    const auto box = ui::BuildMessageBox({QStringLiteral("提示"), QStringLiteral("请输入密码"), ui::MsgIcon::Information, ui::MsgButtons::Ok}, &owner);
    // Halving odd widths and heights can shift a centre by a pixel in each direction, hence the
    // tolerance of 2.
    EXPECT_LE((box->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
    const auto alone = ui::BuildMessageBox({QStringLiteral("错误"), QStringLiteral("启动失败"), ui::MsgIcon::Error, ui::MsgButtons::Ok}, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((alone->frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST(WindowFrames, FixedDialogsCanOnlyCloseAndSizeableWindowsMaximise)
{
    QDialog fixed;
    // The size is set first because SetFixedDialogFrame pins the current one as both minimum and
    // maximum.
    fixed.resize(434, 115);
    ui::SetFixedDialogFrame(&fixed);
    EXPECT_TRUE(hasOnlyClose(fixed));
    EXPECT_EQ(fixed.minimumSize(), QSize(434, 115));
    EXPECT_EQ(fixed.maximumSize(), QSize(434, 115));
    // Declared before its child dialog, so the dialog is destroyed first and unlinks itself. In
    // the other order the owner would try to delete an object on the stack.
    QWidget owner;
    QDialog sizeable(&owner);
    ui::SetSizeableWindowFrame(&sizeable);
    EXPECT_TRUE(sizeable.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(sizeable.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // A dialog's type is what makes the window system keep it with its owner (a plain window,
    // minimised alone, left a blocked main window behind).
    EXPECT_EQ(sizeable.windowType(), Qt::Dialog);
    // windowHandle() is null until a native window exists, so both windows are shown before the
    // transient parent is compared.
    owner.show();
    sizeable.show();
    ASSERT_TRUE(sizeable.windowHandle());
    EXPECT_EQ(sizeable.windowHandle()->transientParent(), owner.windowHandle());
}

TEST(CommandIcons, EveryCommandHasItsOwnPictureAtAnySize)
{
    QList<QImage> seen;
    // Count is the end marker of the enum, so a newly added command is tested without a change
    // here.
    for (int c = 0; c < static_cast<int>(ui::Command::Count); ++c) {
        const QIcon icon = ui::CommandIcon(static_cast<ui::Command>(c));
        for (int side : {16, 32, 53}) {
            const QImage image = icon.pixmap(side, side).toImage();
            EXPECT_EQ(image.size(), QSize(side, side));
            // Two sample points must be fully opaque, 255 each. At side 32 they are (16, 24) and
            // (8, 16); a transparent background at either would lower the sum.
            EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2 + side / 4)) + qAlpha(image.pixel(side / 4, side / 2)), 2 * 255); // a filled tile
        }
        const QImage image = icon.pixmap(32, 32).toImage();
        EXPECT_FALSE(seen.contains(image)) << "command " << c << " looks like another";
        seen << image;
    }
}

} // namespace
