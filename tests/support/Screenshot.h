#pragma once
#include <QApplication>
#include <QWidget>

// With RAVLIN_SCREENSHOT_DIR set, a window is saved there as it looks (to check by eye).
inline void saveScreenshot(QWidget& window, const char* name)
{
    const QString dir = qEnvironmentVariable("RAVLIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QApplication::processEvents();
    window.grab().save(dir + u'/' + QLatin1String(name));
}
