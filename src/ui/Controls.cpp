/*
 * Places a 20-pixel status bar by fixed geometry, so it does not follow a later resize of the
 * dialog.
 */
#include "ui/Controls.h"

#include <QStatusBar>

namespace ui {

QStatusBar* EmptyStatusBar(QWidget* dialog, const QSize& client)
{
    auto* bar = new QStatusBar(dialog);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    bar->setGeometry(0, client.height() - 20, client.width(), 20);
    return bar;
}

} // namespace ui
