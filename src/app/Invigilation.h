#pragma once
#include <QByteArray>
#include <QString>

class IRestSvr;

// An invigilator's actions on the desks of the live exam, without widgets: the request the
// component takes (DeskAction, or POST /api/admin/action for ravlin-admin) and what its answer
// says. The room view's and the live grid's menus and the command line use the same.
namespace invigilation {

enum class Action { Message, Pause, Resume, Extend, Collect, AllowMove, Unlock, Handled };

QString ActionWord(Action action); // 发送消息, 暂停 … as 操作记录 keeps them
QString ActionKey(Action action);  // message, pause … as the request names them

struct Request {
    Action action = Action::Message;
    QString number;    // empty with all
    bool all = false;  // a message to every desk still typing
    QString text;      // the message
    int minutes = 0;   // 延时
    QString operatorName;
};
QByteArray RequestJson(const Request& request);

struct Outcome {
    bool done = false;
    QString message; // the refusal's text, or what was done ("已发送给 3 名考生")
};
Outcome OutcomeOf(const Request& request, const QByteArray& answerJson);

// Through the component loaded in this console.
Outcome Act(IRestSvr& server, const Request& request);

} // namespace invigilation
