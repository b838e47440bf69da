/*
 * Replaces the message box responder while the object lives: each request is kept in asked, then
 * answered from the queue or by a default, so no box waits for a user.
 */
#include "support/ScriptedMessages.h"

ScriptedMessages::ScriptedMessages(std::initializer_list<ui::MsgResult> queued) : answers(queued)
{
    m_previous = ui::setMessageResponder([this](const ui::MsgRequest& request) {
        asked.push_back(request);
        if (!answers.empty()) {
            const ui::MsgResult r = answers.front();
            answers.pop_front();
            return r;
        }
        // With the queue empty, Ok and OkCancel boxes get Ok and the other button sets get Yes.
        return request.buttons == ui::MsgButtons::Ok || request.buttons == ui::MsgButtons::OkCancel ? ui::MsgResult::Ok
                                                                                                  : ui::MsgResult::Yes;
    });
}

ScriptedMessages::~ScriptedMessages()
{
    ui::setMessageResponder(m_previous);
}

QStringList ScriptedMessages::texts() const
{
    QStringList out;
    for (const auto& r : asked)
        out << r.text;
    return out;
}
