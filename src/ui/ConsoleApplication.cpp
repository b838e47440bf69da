#include "ui/ConsoleApplication.h"

#include "ui/MessageBox.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

ConsoleApplication::ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Qt's own texts (file dialogs, standard buttons) in the console's language, from Debian's
    // qt6-translations-l10n; without it they stay English.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    // And Qt's own formatting (the calendar's months and weekdays, the file dialog's sizes and
    // dates) in Chinese, whatever locale the machine runs in.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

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
