#pragma once
#include <QString>
#include <QVector>

#include <optional>
#include <vector>

class Database;

// An attempt's journal as it can be shown again, without widgets: the typed text at any moment,
// the moments worth marking, and the speed over time. The replay window, the evidence pack and
// the tests read it (server/PROTOCOL.md, The attempt journal, has the events).
namespace replay {

struct Event {
    qint64 t = 0;        // ms since the attempt started
    QString kind;        // "start", "c", "cs", "ce", "leave", "back", "resume", "handin"
    int at = 0;          // a change's position, units removed and inserted (UTF-16 units)
    int removed = 0;
    QString inserted;
    QString via;         // "k", "i", "p", "o"
    bool trusted = true;
};

// A moment for the timeline.
struct Mark {
    enum class Kind { Pause, Leave, Resume, HandIn } kind;
    qint64 from = 0, to = 0;
};

class Journal {
public:
    // The batches' events in order (each batch a JSON array).
    static Journal FromBatches(const std::vector<std::string>& batches);

    const std::vector<Event>& Events() const { return m_events; }
    qint64 Duration() const { return m_events.empty() ? 0 : m_events.back().t; }
    // The article a practice journal keeps with its start (exams have theirs in the slot).
    const QString& Article() const { return m_article; }
    // The typing area's text after every change up to and including time t, and where the
    // last change left the cursor.
    QString TextAt(qint64 t, int* cursor = nullptr) const;
    // Pauses of more than pauseMs without a change, time away from the page, desk changes, the hand-in.
    std::vector<Mark> Marks(qint64 pauseMs = 5000) const;
    // Correct-or-not characters typed per minute over the last windowMs, every stepMs (the
    // net characters the text gained, line breaks left out).
    QVector<double> SpeedPerMinute(qint64 stepMs = 1000, qint64 windowMs = 10000) const;

private:
    std::vector<Event> m_events;
    QString m_article;
    // Every kSnapshotEvery changes the text so far: seeking replays from the nearest one.
    static constexpr int kSnapshotEvery = 256;
    struct Snapshot {
        size_t nextEvent;
        QString text;
        int cursor;
    };
    std::vector<Snapshot> m_snapshots;
};

// The journal of an exam result (by 联网考试._id): empty when the result has none (a page
// without a journal, or an attempt sent without an id).
std::optional<Journal> ForExamResult(const Database& db, qint64 resultId);
// The journal of a practice result (by 联网练习._id).
std::optional<Journal> ForPracticeResult(const Database& db, qint64 resultId);
// The batches of that journal as stored, for the evidence pack.
std::vector<std::string> BatchesOfExamResult(const Database& db, qint64 resultId);

} // namespace replay
