/*
 * Rebuilds a typed text from its stored log of editing events and derives what a replay shows: the
 * text and cursor at a given moment, the notable stretches and a speed curve. The database
 * functions fetch a result's JSON batches in order, and Journal::FromBatches joins them into one
 * event list, taking snapshots of the text on the way. TextAt starts from such a snapshot instead
 * of from the first event. Events have to be in order of time, because the lookups are binary
 * searches on t.
 */
#include "results/AttemptReplay.h"

#include "data/Database.h"
#include "data/Statement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace replay {

Journal Journal::FromBatches(const std::vector<std::string>& batches)
{
    Journal j;
    for (const std::string& batch : batches) {
        // A batch that is not a JSON array yields an empty one and adds no events; the other
        // batches are still used.
        const QJsonArray events = QJsonDocument::fromJson(QByteArray::fromStdString(batch)).array();
        for (const QJsonValue& v : events) {
            const QJsonObject o = v.toObject();
            Event e;
            e.t = static_cast<qint64>(o.value(QStringLiteral("t")).toDouble());
            e.kind = o.value(QStringLiteral("e")).toString();
            e.at = o.value(QStringLiteral("p")).toInt();
            e.removed = o.value(QStringLiteral("d")).toInt();
            e.inserted = o.value(QStringLiteral("s")).toString();
            e.via = o.value(QStringLiteral("v")).toString();
            // Without a "u" field an event counts as trusted; only an explicit 0 clears the flag.
            e.trusted = o.value(QStringLiteral("u")).toInt(1) != 0;
            if (e.kind == QLatin1String("start") && o.contains(QStringLiteral("article")))
                j.m_article = o.value(QStringLiteral("article")).toString();
            j.m_events.push_back(std::move(e));
        }
    }
    // Snapshots for seeking; a change that does not fit (a broken journal) is left out here,
    // as the server's check has already said.
    QString text;
    int cursor = 0, changes = 0;
    j.m_snapshots.push_back({0, text, 0});
    for (size_t i = 0; i < j.m_events.size(); ++i) {
        const Event& e = j.m_events[i];
        // This test must stay the same as the one in TextAt, or the text would depend on which
        // snapshot was used. With "abc", removing 2 characters at position 2 reaches 4, past the
        // length of 3, and is skipped.
        if (e.kind != QLatin1String("c") || e.at < 0 || e.removed < 0 || e.at + e.removed > text.size())
            continue;
        text.replace(e.at, e.removed, e.inserted);
        cursor = e.at + static_cast<int>(e.inserted.size());
        // Event i is already in the text, so replay from this snapshot begins at i + 1. Skipped
        // events do not count towards the interval.
        if (++changes % kSnapshotEvery == 0)
            j.m_snapshots.push_back({i + 1, text, cursor});
    }
    return j;
}

QString Journal::TextAt(qint64 t, int* cursor) const
{
    // The last snapshot taken before the first event after t.
    const auto firstAfter = std::upper_bound(m_events.begin(), m_events.end(), t, [](qint64 v, const Event& e) { return v < e.t; });
    // The number of events up to and including time t. With snapshots at events 0, 50 and 100 and
    // end at 70, the one at 50 is taken and events 50 to 69 are replayed.
    const size_t end = static_cast<size_t>(firstAfter - m_events.begin());
    auto snap = std::upper_bound(m_snapshots.begin(), m_snapshots.end(), end, [](size_t v, const Snapshot& s) { return v < s.nextEvent; });
    --snap; // the first snapshot is at event 0
    QString text = snap->text;
    int at = snap->cursor;
    for (size_t i = snap->nextEvent; i < end; ++i) {
        const Event& e = m_events[i];
        if (e.kind != QLatin1String("c") || e.at < 0 || e.removed < 0 || e.at + e.removed > text.size())
            continue;
        text.replace(e.at, e.removed, e.inserted);
        at = e.at + static_cast<int>(e.inserted.size());
    }
    if (cursor)
        *cursor = at;
    return text;
}

std::vector<Mark> Journal::Marks(qint64 pauseMs) const
{
    std::vector<Mark> marks;
    // -1 means not set. A start event also sets lastChange, so a long wait before the first change
    // is a pause too. Repeated leave events keep the earliest time, and a leave with no back or
    // handin after it gives no mark.
    qint64 lastChange = -1, leftAt = -1;
    for (const Event& e : m_events) {
        if (e.kind == QLatin1String("c")) {
            if (lastChange >= 0 && e.t - lastChange > pauseMs)
                marks.push_back({Mark::Kind::Pause, lastChange, e.t});
            lastChange = e.t;
        } else if (e.kind == QLatin1String("start")) {
            lastChange = e.t;
        } else if (e.kind == QLatin1String("leave")) {
            if (leftAt < 0)
                leftAt = e.t;
        } else if ((e.kind == QLatin1String("back") || e.kind == QLatin1String("handin")) && leftAt >= 0) {
            marks.push_back({Mark::Kind::Leave, leftAt, e.t});
            leftAt = -1;
        }
        // Kept apart from the chain above, because a handin can both end an absence and have a
        // mark of its own.
        if (e.kind == QLatin1String("resume"))
            marks.push_back({Mark::Kind::Resume, e.t, e.t});
        if (e.kind == QLatin1String("handin"))
            marks.push_back({Mark::Kind::HandIn, e.t, e.t});
    }
    return marks;
}

QVector<double> Journal::SpeedPerMinute(qint64 stepMs, qint64 windowMs) const
{
    // Net characters at each event (what the text gained), then a window over them.
    std::vector<std::pair<qint64, int>> counted; // (t, characters of the text after it)
    int length = 0;
    for (const Event& e : m_events)
        if (e.kind == QLatin1String("c")) {
            // Inserted line breaks are not counted: putting in "ab\n" while removing 1 character
            // adds 2 - 1 = 1.
            length += static_cast<int>(e.inserted.size() - e.inserted.count(u'\n')) - e.removed;
            counted.emplace_back(e.t, length);
        }
    QVector<double> speeds;
    const auto lengthAt = [&](qint64 t) {
        const auto it = std::upper_bound(counted.begin(), counted.end(), t, [](qint64 v, const auto& p) { return v < p.first; });
        return it == counted.begin() ? 0 : std::prev(it)->second;
    };
    // stepMs and windowMs must be above 0. A last partial step gets its own value: a duration of
    // 2500 with steps of 1000 gives values at 1000, 2000 and 3000.
    for (qint64 t = stepMs; t <= Duration() + stepMs - 1; t += stepMs) {
        // Near the start the window is cut to the time elapsed: 5 characters in the first 1000 ms
        // give 300 a minute, whatever the longer window. A net loss counts as 0.
        const qint64 from = std::max<qint64>(0, t - windowMs);
        const double minutes = static_cast<double>(t - from) / 60000.0;
        speeds.push_back(std::max(0, lengthAt(t) - lengthAt(from)) / minutes);
    }
    return speeds;
}

std::vector<std::string> BatchesOfExamResult(const Database& db, qint64 resultId)
{
    Statement find = db.prepare(QStringLiteral("select a._ccid, a._ksid, a.尝试号 from 联网考试尝试 a where a.联网考试_id=?"));
    find.bindAll({resultId});
    if (!find.step())
        return {};
    // The order by batch number matters, since FromBatches joins the batches as they come.
    Statement read = db.prepare(QStringLiteral("select 事件 from 答题日志 where 模式='exam' and _ccid=? and _ksid=? and 尝试号=? order by 批号"));
    read.bindAll({find.column(0), find.column(1), find.column(2)});
    std::vector<std::string> batches;
    while (read.step())
        batches.push_back(read.column(0).toString().toStdString());
    return batches;
}

std::optional<Journal> ForExamResult(const Database& db, qint64 resultId)
{
    const std::vector<std::string> batches = BatchesOfExamResult(db, resultId);
    if (batches.empty())
        return std::nullopt;
    return Journal::FromBatches(batches);
}

// Practice logs are stored with _ccid 0, so examinee and attempt number identify them. No batches
// gives nullopt, which differs from a journal without events.
std::optional<Journal> ForPracticeResult(const Database& db, qint64 resultId)
{
    Statement read = db.prepare(QStringLiteral("select j.事件 from 联网练习 p join 答题日志 j on j.模式='practice' and j._ccid=0 and j._ksid=p._ksid "
                                               "and j.尝试号=p.尝试号 where p._id=? order by j.批号"));
    read.bindAll({resultId});
    std::vector<std::string> batches;
    while (read.step())
        batches.push_back(read.column(0).toString().toStdString());
    if (batches.empty())
        return std::nullopt;
    return Journal::FromBatches(batches);
}

} // namespace replay
