#pragma once
#include <QPlainTextEdit>

// A read-only text pane that keeps the exact text it was given: the editor normalises line
// breaks, and comparisons need the original CR LF pairs and lone CRs or LFs.
class TextPane : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextPane(QWidget* parent = nullptr) : QPlainTextEdit(parent)
    {
        setReadOnly(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    void setRawText(const QString& text)
    {
        m_raw = text;
        setPlainText(text);
    }
    const QString& rawText() const { return m_raw; }

private:
    QString m_raw;
};
