#pragma once
#include <QApplication>

// The application object with the general error handler: an exception thrown from any event
// handler is shown in a message box, the rest of that handler does not run, and the program
// goes on.
class ConsoleApplication : public QApplication {
    Q_OBJECT
public:
    ConsoleApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error's text as the general error handler does.
    static void ShowException(const QString& message);
};
