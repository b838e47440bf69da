/*
 * Replays a recorded attempt: the typed text at a chosen moment beside the article, with a
 * timeline and a speed chart. The position changes in SeekTo alone; the play timer, the slider and
 * a click on the timeline all lead there, and it brings the texts, the mark, the slider, the label
 * and both pictures into line. The journal belongs to the window, and the two painted widgets ask
 * for the position through callbacks when they draw.
 */
#include "results/w_replay.h"

#include "exam/ExamText.h"
#include "exam/TypedPrefix.h"
#include "results/ReplayPictures.h"

#include "ui/WindowFrame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Twenty steps a second; at 8× each step covers 400 ms of the attempt.
constexpr int kTickMs = 50;

// Part seconds are dropped and minutes run on past the hour: 125900 ms gives "02:05", 3725000 ms
// gives "62:05".
QString clock(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The timeline; a click seeks there.
class Timeline : public QWidget {
public:
    // Keeps a reference to the journal, so it must be given the window's own member, not the
    // constructor's argument, which has been moved from by then.
    Timeline(QWidget* parent, const replay::Journal& journal, std::function<qint64()> position, std::function<void(qint64)> seek)
        : QWidget(parent), m_journal(journal), m_position(std::move(position)), m_seek(std::move(seek))
    {
        setMinimumHeight(22);
        setToolTip(QStringLiteral("灰：停顿；橙：离开页面；蓝：换机；黑：交卷；红：当前位置"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        replay::PaintTimeline(p, rect(), m_journal, m_position());
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // The click's share of the width becomes the same share of the duration: x = 125 of 500 in
        // an attempt of 60000 ms seeks to 15000. The max keeps a width of zero from dividing, the
        // clamp keeps the share from 0 to 1.
        m_seek(static_cast<qint64>(m_journal.Duration() * std::clamp(e->position().x() / std::max(1, width()), 0.0, 1.0)));
    }

private:
    const replay::Journal& m_journal;
    std::function<qint64()> m_position;
    std::function<void(qint64)> m_seek;
};

// Draws the typing speed over the attempt. The speeds are worked out once, when the chart is made,
// and kept as its own copy; a repaint asks for nothing but the position.
class SpeedChart : public QWidget {
public:
    SpeedChart(QWidget* parent, const replay::Journal& journal, std::function<qint64()> position)
        : QWidget(parent), m_speeds(journal.SpeedPerMinute()), m_position(std::move(position))
    {
        setMinimumHeight(90);
        setToolTip(QStringLiteral("速度（字/分钟，近 10 秒）"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        replay::PaintSpeed(p, rect(), m_speeds, m_position());
    }

private:
    QVector<double> m_speeds;
    std::function<qint64()> m_position;
};

} // namespace

Tf_replay::Tf_replay(QWidget* parent, replay::Journal journal, QString article, const QString& who)
    : QDialog(parent), m_journal(std::move(journal)), m_article(std::move(article))
{
    setObjectName(QStringLiteral("f_replay"));
    setWindowTitle(QStringLiteral("回放 - %1").arg(who));
    auto* layout = new QVBoxLayout(this);
    auto* texts = new QSplitter(Qt::Horizontal, this);
    articleView = new QTextEdit(texts);
    articleView->setObjectName(QStringLiteral("articleView"));
    articleView->setReadOnly(true);
    articleView->setPlainText(m_article);
    // The article as it is counted, without line breaks. Kept because SeekTo matches the typed
    // text against it at each step.
    m_counted = exam::WithoutLineBreaks(m_article);
    typedView = new QPlainTextEdit(texts);
    typedView->setObjectName(QStringLiteral("typedView"));
    typedView->setReadOnly(true);
    for (QWidget* w : {static_cast<QWidget*>(articleView), static_cast<QWidget*>(typedView)}) {
        QFont f = w->font();
        f.setPointSize(14);
        w->setFont(f);
    }
    layout->addWidget(texts, 1);
    // Keeps a negative position away from the painters.
    const auto position = [this] { return std::max<qint64>(0, m_position); };
    timeline = new Timeline(this, m_journal, position, [this](qint64 ms) { SeekTo(ms); });
    timeline->setObjectName(QStringLiteral("timeline"));
    layout->addWidget(timeline);
    speedChart = new SpeedChart(this, m_journal, position);
    speedChart->setObjectName(QStringLiteral("speedChart"));
    layout->addWidget(speedChart);
    auto* controls = new QHBoxLayout;
    playButton = new QPushButton(QStringLiteral("播放"), this);
    playButton->setObjectName(QStringLiteral("playButton"));
    speedBox = new QComboBox(this);
    speedBox->setObjectName(QStringLiteral("speedBox"));
    speedBox->addItems({QStringLiteral("1×"), QStringLiteral("2×"), QStringLiteral("4×"), QStringLiteral("8×")});
    seekSlider = new QSlider(Qt::Horizontal, this);
    seekSlider->setObjectName(QStringLiteral("seekSlider"));
    // The slider counts milliseconds in an int, so its range is cut at INT_MAX, a little under 25
    // days.
    seekSlider->setRange(0, static_cast<int>(std::min<qint64>(m_journal.Duration(), INT_MAX)));
    timeLabel = new QLabel(this);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    controls->addWidget(playButton);
    controls->addWidget(speedBox);
    controls->addWidget(seekSlider, 1);
    controls->addWidget(timeLabel);
    evidenceButton = new QPushButton(QStringLiteral("证据包"), this);
    evidenceButton->setObjectName(QStringLiteral("evidenceButton"));
    evidenceButton->setToolTip(QStringLiteral("成绩、文本比较、提示、时间线、速度和输入记录的 SHA-256，写成 PDF"));
    // Stays hidden until SetEvidence supplies something for it to do.
    evidenceButton->hide();
    controls->addWidget(evidenceButton);
    connect(evidenceButton, &QPushButton::clicked, this, [this] {
        if (m_writeEvidence)
            m_writeEvidence();
    });
    layout->addLayout(controls);
    m_timer = new QTimer(this);
    m_timer->setInterval(kTickMs);
    // Advances by the nominal interval, not by measured time, so a late tick slows the replay down
    // and skips nothing.
    connect(m_timer, &QTimer::timeout, this, [this] { Advance(kTickMs); });
    connect(playButton, &QPushButton::clicked, this, [this] { Play(!m_timer->isActive()); });
    // SeekTo moves the slider too, which fires this signal again. By then m_position already holds
    // the new value, so the test ends the loop.
    connect(seekSlider, &QSlider::valueChanged, this, [this](int v) {
        if (v != m_position)
            SeekTo(v);
    });
    resize(1000, 640);
    ui::SetSizeableWindowFrame(this);
    ui::CentreOn(this, parent);
    SeekTo(m_journal.Duration()); // opens on the attempt as handed in
}

// An empty function hides the button again.
void Tf_replay::SetEvidence(std::function<void()> write)
{
    m_writeEvidence = std::move(write);
    evidenceButton->setVisible(static_cast<bool>(m_writeEvidence));
}

// The index in the box is the power of two: 0 to 3 give 1, 2, 4 and 8. Entries added to the box
// must keep to this.
int Tf_replay::Speed() const
{
    return 1 << speedBox->currentIndex();
}

void Tf_replay::Play(bool on)
{
    if (on && m_position >= m_journal.Duration())
        SeekTo(0); // from the start again
    on ? m_timer->start() : m_timer->stop();
    playButton->setText(on ? QStringLiteral("暂停") : QStringLiteral("播放"));
}

// At 4× a tick of 50 ms moves on by 200 ms, but not past the end. On reaching the end it stops the
// timer, and Play(false) sets the button back to "播放".
void Tf_replay::Advance(qint64 ms)
{
    const qint64 next = std::min(m_journal.Duration(), m_position + ms * Speed());
    SeekTo(next);
    if (next >= m_journal.Duration())
        Play(false);
}

void Tf_replay::SeekTo(qint64 ms)
{
    ms = std::clamp<qint64>(ms, 0, m_journal.Duration());
    // A seek to the present position does nothing, which saves the work below.
    if (ms == m_position)
        return;
    // Stored before the slider is set further down; the slider's handler relies on it.
    m_position = ms;
    int cursor = 0;
    const QString text = m_journal.TextAt(ms, &cursor);
    // Replacing the text resets the view's document and scroll position, so it is left alone while
    // the text is the same, as during a pause.
    if (typedView->toPlainText() != text)
        typedView->setPlainText(text);
    QTextCursor typedCursor(typedView->document());
    // characterCount() includes the closing paragraph mark, so the last valid position is one
    // less: an empty document counts 1 and allows position 0.
    typedCursor.setPosition(std::min<int>(cursor, static_cast<int>(typedView->document()->characterCount()) - 1));
    typedView->setTextCursor(typedCursor);
    typedView->ensureCursorVisible();
    // The article's next character as the server reaches it (a skipped one is behind, an extra
    // key does not move it), marked; line breaks are no characters.
    const int reached = exam::TypedPrefixLength(m_counted, QString(text).remove(u'\n').remove(u'\r'), std::chrono::steady_clock::time_point::max())
                            .value_or(0);
    // Turns the count of characters reached into an index in the article with its line breaks. For
    // "ab\ncd" with 2 reached, the first loop stops at index 2, the line break; the second steps
    // over it to 3, so "c" is marked.
    int at = 0;
    for (int counted = 0; at < m_article.size() && counted < reached; ++at)
        if (m_article[at] != u'\n' && m_article[at] != u'\r')
            ++counted;
    while (at < m_article.size() && (m_article[at] == u'\n' || m_article[at] == u'\r'))
        ++at;
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(articleView->document());
    mark.cursor.setPosition(std::min<int>(at, static_cast<int>(articleView->document()->characterCount()) - 1));
    // Selects the one character to be coloured. At the article's end there is none left, so the
    // selection stays empty and nothing is marked.
    mark.cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    mark.format.setBackground(QColor(0xff, 0xd2, 0x4d));
    articleView->setExtraSelections({mark});
    QTextCursor plain = mark.cursor;
    plain.clearSelection(); // the mark shows where, not the editor's own selection
    articleView->setTextCursor(plain);
    articleView->ensureCursorVisible();
    seekSlider->setValue(static_cast<int>(ms));
    timeLabel->setText(QStringLiteral("%1 / %2").arg(clock(ms), clock(m_journal.Duration())));
    // The pictures draw the position themselves, so they need a repaint, not a value.
    timeline->update();
    speedChart->update();
}
