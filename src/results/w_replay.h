#pragma once
#include "results/AttemptReplay.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTextEdit;
class QTimer;

// "回放": an attempt shown again from its journal, the article beside the text as it grew, at
// 1×, 2×, 4× or 8×, with a slider to seek, a timeline of what happened and the speed over time.
class Tf_replay : public QDialog {
    Q_OBJECT
public:
    Tf_replay(QWidget* parent, replay::Journal journal, QString article, const QString& who);

    void SeekTo(qint64 ms);    // shows the attempt as it stood then
    void Advance(qint64 ms);   // what the play timer does: on by ms of the attempt's time at the chosen speed
    qint64 Position() const { return m_position; }
    int Speed() const;         // 1, 2, 4 or 8
    void Play(bool on);
    // "证据包": shown once the window is told how to write the pack of its attempt.
    void SetEvidence(std::function<void()> write);

    QTextEdit* articleView;
    QPlainTextEdit* typedView;
    QSlider* seekSlider;
    QPushButton* playButton;
    QPushButton* evidenceButton;
    QComboBox* speedBox;
    QLabel* timeLabel;
    QWidget* timeline;
    QWidget* speedChart;

private:
    replay::Journal m_journal;
    QString m_article;
    QString m_counted; // the article as the typing is compared with it (no line breaks)
    qint64 m_position = -1;
    QTimer* m_timer;
    std::function<void()> m_writeEvidence;
};
