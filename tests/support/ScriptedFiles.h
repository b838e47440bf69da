/*
 * Installs a file dialog responder for its own lifetime, which notes each request and hands out
 * the prepared answers in order; once they run out, a default FileAnswer is returned.
 */
#pragma once
#include "ui/FileDialogs.h"

#include <vector>

// Answers file dialogs while it lives, with one prepared answer each.
class ScriptedFiles {
public:
    explicit ScriptedFiles(std::vector<ui::FileAnswer> answers) : m_answers(std::move(answers))
    {
        m_previous = ui::setFileResponder([this](const ui::FileRequest& r) {
            asked.push_back(r);
            if (m_answers.empty())
                return ui::FileAnswer{};
            ui::FileAnswer a = m_answers.front();
            m_answers.erase(m_answers.begin());
            return a;
        });
    }
    // Puts back the responder found at construction, so nested objects must end in reverse order.
    ~ScriptedFiles() { ui::setFileResponder(m_previous); }
    std::vector<ui::FileRequest> asked;

private:
    std::vector<ui::FileAnswer> m_answers;
    ui::FileResponder m_previous;
};
