#include "ui/ConsoleApplication.h"

#include "ui/MessageBox.h"

ConsoleApplication::ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ConsoleApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
    return false;
}

void ConsoleApplication::ShowException(const QString& message)
{
    ui::showMessage(ui::kErrorTitle, message, ui::MsgIcon::Error, ui::MsgButtons::Ok);
}
