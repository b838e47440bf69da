#pragma once

class QWidget;

// The frames the console's windows carry, set in one place so that every window looks alike
// under any window manager.
namespace ui {

// A dialog of fixed size: a title and a close button, no minimise or maximise, not resizable.
// Call it after the dialog's size is set.
void SetFixedDialogFrame(QWidget* dialog);

// A window the user may resize: title, minimise, maximise and close; transient for its owner.
void SetSizeableWindowFrame(QWidget* window);

// Centres the window on the window of its owner when that is visible, else on the screen.
void CentreOn(QWidget* window, const QWidget* owner);
// The outermost window a widget sits in (a dialog's owner may be a control inside a window).
QWidget* TopOwner(QWidget* widget);

} // namespace ui
