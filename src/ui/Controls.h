#pragma once
#include <QRect>
#include <QString>
#include <QWidget>

class QStatusBar;

// Laying out the fixed controls of a dialog as its form gives them.
namespace ui {

// Names the control (tests find it by that name) and puts it at its place.
template <typename Control>
Control* Place(Control* control, const char* name, const QRect& geometry)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

// An empty status bar without panels or grip along the bottom of a client area of this size.
QStatusBar* EmptyStatusBar(QWidget* dialog, const QSize& client);

} // namespace ui
