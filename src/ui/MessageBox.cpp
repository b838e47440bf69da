#include "ui/MessageBox.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>

namespace ui {
namespace {

MsgResponder& responder()
{
    static MsgResponder r;
    return r;
}

QMessageBox::Icon toQt(MsgIcon icon)
{
    switch (icon) {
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
    default: return MsgResult::Cancel;
    }
}

} // namespace

MsgResult showMessage(const QString& title, const QString& text, MsgIcon icon, MsgButtons buttons, QWidget* parent)
{
    if (responder())
        return responder()(MsgRequest{title, text, icon, buttons});
    QMessageBox box(toQt(icon), title, text, toQt(buttons), parent ? parent : QApplication::activeWindow());
    const std::pair<QMessageBox::StandardButton, const char16_t*> captions[] = {
        {QMessageBox::Ok, u"确定"}, {QMessageBox::Cancel, u"取消"}, {QMessageBox::Yes, u"是"}, {QMessageBox::No, u"否"}};
    for (const auto& [button, caption] : captions)
        if (QAbstractButton* b = box.button(button))
            b->setText(QString::fromUtf16(caption));
    return fromQt(box.exec());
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
    std::swap(responder(), r);
    return r;
}

} // namespace ui
