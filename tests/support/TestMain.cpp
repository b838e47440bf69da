// One main for every test program: a fixed platform, locale and random seed.
#include "ui/ConsoleApplication.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    std::srand(20241214);
    ConsoleApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A box that no test expected must never block the run.
    ui::setMessageResponder([](const ui::MsgRequest& r) {
        ADD_FAILURE() << "unexpected message box: " << r.title.toStdString() << ": " << r.text.toStdString();
        return ui::MsgResult::Cancel;
    });
    return RUN_ALL_TESTS();
}
