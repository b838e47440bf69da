/*
 * Shows the console's messages and small input dialogs and returns the answers in its own types.
 * info, ask and error all go through showMessage, which builds a QMessageBox, runs it and
 * translates the button pressed. askText and askNumber do the same for input, with an empty
 * optional for a cancelled dialog. Before a dialog is made, each path looks for a responder held
 * for the whole process; when one is set, it answers in the dialog's place.
 */
#include "ui/MessageBox.h"

#include "ui/WindowFrame.h"

#include <QApplication>
#include <QAbstractButton>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace ui {
namespace {

// Returned by reference so that setMessageResponder can replace it in place. An empty function
// means that real boxes are shown.
MsgResponder& responder()
{
    static MsgResponder r;
    return r;
}

InputResponder& inputResponder()
{
    static InputResponder r;
    return r;
}

QMessageBox::Icon toQt(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toQt(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return QMessageBox::Ok;
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

MsgResult fromQt(int button)
{
    switch (button) {
    case QMessageBox::Ok: return MsgResult::Ok;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    // Closing a box that has a Cancel button counts as pressing it, because Qt takes that button
    // for Escape and the close button.
    default: return MsgResult::Cancel;
    }
}

} // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(const MsgRequest& request, QWidget* owner)
{
    auto box = std::make_unique<QMessageBox>(toQt(request.icon), request.title, request.text, toQt(request.buttons), owner);
    // The captions are fixed here, so they do not depend on whether Qt's translation was loaded.
    // button() gives null for a button the box does not have, and that caption is passed over.
    const std::pair<QMessageBox::StandardButton, const char16_t*> captions[] = {
        {QMessageBox::Ok, u"确定"}, {QMessageBox::Cancel, u"取消"}, {QMessageBox::Yes, u"是"}, {QMessageBox::No, u"否"}};
    for (const auto& [button, caption] : captions)
        if (QAbstractButton* b = box->button(button))
            b->setText(QString::fromUtf16(caption));
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Qt offers no access to its text label, so it is found by the object name Qt gives it; if the
    // name is not found, the text keeps Qt's own layout.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setWordWrap(true);
        label->setMaximumWidth(kMaxTextWidth);
    }
    // The title is drawn by the window manager beside its buttons: leave it room.
    const int titleWidth = box->fontMetrics().horizontalAdvance(request.title) + 160;
    // QMessageBox sizes itself from its layout, so the width is forced by an empty spacer in a new
    // last row across all columns. A title 300 pixels wide asks for 460, and the larger of that
    // and kMinBoxWidth is used.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(std::max(kMinBoxWidth, titleWidth), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box->adjustSize();
    // Placed last, when the box has its fitted size.
    CentreOn(box.get(), owner);
    return box;
}

MsgResult showMessage(const QString& title, const QString& text, MsgIcon icon, MsgButtons buttons, QWidget* parent)
{
    const MsgRequest request{title, text, icon, buttons};
    if (responder())
        return responder()(request);
    // Without a parent the active window becomes the owner; if there is none, the box has no
    // owner.
    const std::unique_ptr<QMessageBox> box = BuildMessageBox(request, parent ? parent : QApplication::activeWindow());
    return fromQt(box->exec());
}

void info(const QString& text, QWidget* parent)
{
    showMessage(kNoticeTitle, text, MsgIcon::Information, MsgButtons::Ok, parent);
}

MsgResult ask(const QString& text, MsgButtons buttons, MsgIcon icon, QWidget* parent)
{
    return showMessage(kNoticeTitle, text, icon, buttons, parent);
}

void error(const QString& text, QWidget* parent)
{
    showMessage(kErrorTitle, text, MsgIcon::Error, MsgButtons::Ok, parent);
}

MsgResponder setMessageResponder(MsgResponder r)
{
    // After the swap r holds the former responder, which the caller can set again later.
    std::swap(responder(), r);
    return r;
}

std::optional<QString> askText(const QString& title, const QString& label, int maxLength, QWidget* parent)
{
    const InputRequest request{title, label, false, maxLength};
    if (inputResponder())
        return inputResponder()(request);
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    // The length limit belongs to the line edit inside the dialog, which is looked up once the
    // text mode is set.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(maxLength);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An empty text that was accepted comes back as an empty string, distinct from a cancelled
    // dialog.
    return dialog.textValue();
}

std::optional<int> askNumber(const QString& title, const QString& label, int minimum, int maximum, int value, QWidget* parent)
{
    const InputRequest request{title, label, true, 0, minimum, maximum, value};
    if (inputResponder()) {
        const std::optional<QString> answer = inputResponder()(request);
        if (!answer)
            return std::nullopt;
        bool ok = false;
        const int n = answer->toInt(&ok);
        // A responder answers in text, so the limits that the dialog's spin box would keep are
        // checked here: with 1 to 10 allowed, "7" gives 7, while "12" and "abc" count as
        // cancelled.
        return ok && n >= minimum && n <= maximum ? std::optional<int>(n) : std::nullopt;
    }
    bool ok = false;
    const int n = QInputDialog::getInt(parent, title, label, value, minimum, maximum, 1, &ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

InputResponder setInputResponder(InputResponder responder)
{
    // The former responder is moved out before its place is filled, so it can be returned and set
    // again.
    InputResponder before = std::move(inputResponder());
    inputResponder() = std::move(responder);
    return before;
}

} // namespace ui
