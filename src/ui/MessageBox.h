#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

// The one way the console shows message boxes. Tests answer them through a responder instead
// of a modal box.
namespace ui {

enum class MsgIcon { None, Information, Question, Warning, Error };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

struct MsgRequest {
    QString title;
    QString text;
    MsgIcon icon;
    MsgButtons buttons;
};

using MsgResponder = std::function<MsgResult(const MsgRequest&)>;

inline const QString kNoticeTitle = QStringLiteral("提示");
inline const QString kErrorTitle = QStringLiteral("错误");

MsgResult showMessage(const QString& title, const QString& text, MsgIcon icon, MsgButtons buttons,
                      QWidget* parent = nullptr);

// "提示" with the information icon and OK.
void info(const QString& text, QWidget* parent = nullptr);
// "提示" with the given icon and buttons.
MsgResult ask(const QString& text, MsgButtons buttons, MsgIcon icon = MsgIcon::Question, QWidget* parent = nullptr);
// "错误" with the error icon and OK.
void error(const QString& text, QWidget* parent = nullptr);

// Replaces the real boxes (tests); an empty responder restores them. Returns the previous one.
MsgResponder setMessageResponder(MsgResponder responder);

// A line of text or a number asked for, in the same layer (tests answer through a responder):
// empty when cancelled.
struct InputRequest {
    QString title;
    QString label;
    bool number = false;
    int maxLength = 0;           // a text's
    int minimum = 0, maximum = 0, value = 0; // a number's
};
using InputResponder = std::function<std::optional<QString>(const InputRequest&)>;
std::optional<QString> askText(const QString& title, const QString& label, int maxLength, QWidget* parent = nullptr);
std::optional<int> askNumber(const QString& title, const QString& label, int minimum, int maximum, int value, QWidget* parent = nullptr);
InputResponder setInputResponder(InputResponder responder);

// Width limits of a box: never narrower than its title needs (and kMinBoxWidth), text wrapped
// beyond kMaxTextWidth.
inline constexpr int kMinBoxWidth = 320;
inline constexpr int kMaxTextWidth = 480;

// The box showMessage runs, built but not shown: close button only, wide enough for its
// title, centred on its owner's window (or the screen without one).
std::unique_ptr<QMessageBox> BuildMessageBox(const MsgRequest& request, QWidget* owner);

} // namespace ui
