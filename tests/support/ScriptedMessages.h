#pragma once
#include "support/QtPrinters.h"
#include "ui/MessageBox.h"

#include <QStringList>
#include <deque>
#include <vector>

// Answers message boxes while it lives: from the queued answers, then with the first button.
class ScriptedMessages {
public:
    explicit ScriptedMessages(std::initializer_list<ui::MsgResult> answers = {});
    ~ScriptedMessages();

    QStringList texts() const;
    std::vector<ui::MsgRequest> asked;
    std::deque<ui::MsgResult> answers;

private:
    ui::MsgResponder m_previous;
};
