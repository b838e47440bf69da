/*
 * Turns an attempt's event list and the verdict on its text into flags with their evidence. Flags
 * reads the events afresh for each check, with locals of its own, so the checks do not depend on
 * one another and their order only fixes the order of the flags. The verdict is used only at the
 * end. FlagsText then joins the result into one line.
 */
#include "JournalFlags.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <deque>

namespace examserver::journal {
namespace {

// Everything from U+2E80 up counts as Chinese, full-width punctuation included. A character
// outside the basic plane is two QChars; only its high half passes, so it counts once.
bool chinese(QChar c)
{
    return c.unicode() >= 0x2E80 && !c.isLowSurrogate();
}

QString seconds(long long ms)
{
    // One decimal: 12340 ms gives "12.3".
    return QString::number(ms / 1000.0, 'f', 1);
}

QString span(long long from, long long to)
{
    return QStringLiteral("第 %1–%2 秒").arg(seconds(from), seconds(to));
}

} // namespace

std::vector<Flag> Flags(const Events& journal, const QString& verdict)
{
    const std::vector<Event>& events = journal.list;
    std::vector<Flag> flags;

    // Inserted by input the browser did not mark as a person's.
    long long untrusted = 0, uFrom = -1, uTo = 0;
    // Sizes are in QChars. uFrom is -1 until the first such event, so an event at 0 ms still sets
    // the start.
    for (const Event& e : events)
        if (e.kind == "c" && !e.trusted && !e.inserted.isEmpty()) {
            untrusted += e.inserted.size();
            if (uFrom < 0)
                uFrom = e.t;
            uTo = e.t;
        }
    if (untrusted)
        flags.push_back({QStringLiteral("非人工输入"), QStringLiteral("%1 个字符来自浏览器未确认为人工的输入，%2").arg(untrusted).arg(span(uFrom, uTo)), uFrom, uTo});

    // One change inserting more than an input method commits.
    for (const Event& e : events)
        if (e.kind == "c" && e.via != "i" && e.inserted.size() > kBulkInsert) {
            flags.push_back({QStringLiteral("整段插入"),
                             QStringLiteral("一次插入 %1 个字符（上限 %2），第 %3 秒").arg(e.inserted.size()).arg(kBulkInsert).arg(seconds(e.t)), e.t, e.t});
            break;
        }

    // Sustained speed over ten-second windows, Chinese and Latin apart: the highest window of each.
    for (const bool han : {true, false}) {
        std::deque<std::pair<long long, int>> window; // (t, characters of the kind)
        int inWindow = 0, most = 0;
        long long mostFrom = 0, mostTo = 0;
        for (const Event& e : events) {
            if (e.kind != "c" || e.inserted.isEmpty())
                continue;
            int n = 0;
            // White space counts for neither kind. Low surrogates are left out here too, since
            // chinese() is false for them and the Latin pass would count them.
            for (QChar c : e.inserted)
                if (c != u'\n' && c != u'\r' && !c.isSpace() && chinese(c) == han && !c.isLowSurrogate())
                    ++n;
            if (!n)
                continue;
            window.emplace_back(e.t, n);
            inWindow += n;
            // An event exactly kSpeedWindowMs old stays: at 15000 ms those before 5000 go. The
            // event just added ends the loop at the latest, so the window is never empty here.
            while (window.front().first < e.t - kSpeedWindowMs) {
                inWindow -= window.front().second;
                window.pop_front();
            }
            // Strictly greater, so of equal windows the earliest is reported.
            if (inWindow > most) {
                most = inWindow;
                mostFrom = window.front().first;
                mostTo = e.t;
            }
        }
        const int bound = han ? kChinesePer10s : kLatinPer10s;
        if (most > bound)
            flags.push_back({QStringLiteral("速度超常"),
                             QStringLiteral("10 秒内输入 %1 个%2字符（上限 %3），%4").arg(most).arg(han ? QStringLiteral("中文") : QStringLiteral("西文")).arg(bound).arg(span(mostFrom, mostTo)),
                             mostFrom, mostTo});
    }

    // Key intervals too even for a person, over runs of kRhythmKeys keys (input method commits
    // are not keys: a phrase is one event).
    std::vector<long long> keyTimes;
    // Only single keys: one character inserted or one removed. Typing over a selection does both
    // and is left out.
    for (const Event& e : events)
        if (e.kind == "c" && e.via == "k" && e.inserted.size() + e.removed == 1)
            keyTimes.push_back(e.t);
    // Starts far above kRhythmSpread, so a journal without a measurable run gives no flag.
    double lowest = 1e9;
    long long lFrom = 0, lTo = 0;
    // A run of 200 gaps needs 201 key times, hence the strict bound. Runs overlap by half, so an
    // even stretch across a border is still seen: 301 times give runs starting at 0 and 100.
    for (size_t start = 0; start + kRhythmKeys < keyTimes.size(); start += kRhythmKeys / 2) {
        double sum = 0, sumSq = 0;
        int n = 0;
        for (size_t i = start + 1; i <= start + kRhythmKeys; ++i) {
            const double gap = static_cast<double>(keyTimes[i] - keyTimes[i - 1]);
            if (gap > kPauseMs)
                continue;
            sum += gap;
            sumSq += gap * gap;
            ++n;
        }
        // Too few gaps left after the pauses say little about rhythm, and a zero sum would make
        // the mean a zero divisor.
        if (n < kRhythmKeys / 2 || sum <= 0)
            continue;
        const double mean = sum / n;
        // Standard deviation over mean. Gaps alternating between 95 and 105 ms have mean 100 and
        // deviation 5, so 0.05, below the bound. The max keeps a rounding error from putting a
        // negative number under the root.
        const double spread = std::sqrt(std::max(0.0, sumSq / n - mean * mean)) / mean;
        if (spread < lowest) {
            lowest = spread;
            lFrom = keyTimes[start];
            lTo = keyTimes[start + kRhythmKeys];
        }
    }
    if (lowest < kRhythmSpread)
        flags.push_back({QStringLiteral("节奏过匀"),
                         QStringLiteral("连续 %1 次按键的间隔离散系数 %2（下限 %3），%4")
                             .arg(kRhythmKeys).arg(lowest, 0, 'f', 3).arg(kRhythmSpread).arg(span(lFrom, lTo)),
                         lFrom, lTo});

    // Away from the page: how often, how long.
    int leavings = 0;
    long long away = 0, awayFrom = -1, awayTo = 0, leftAt = -1;
    for (const Event& e : events) {
        // A second leave before the return is ignored, and handing in ends an absence as coming
        // back does. Leave at 5000, leave at 6000, back at 9000 is one leaving of 4 seconds.
        if (e.kind == "leave" && leftAt < 0) {
            ++leavings;
            leftAt = e.t;
            if (awayFrom < 0)
                awayFrom = e.t;
        } else if ((e.kind == "back" || e.kind == "handin") && leftAt >= 0) {
            away += e.t - leftAt;
            awayTo = e.t;
            leftAt = -1;
        }
    }
    if (leavings)
        flags.push_back({QStringLiteral("离开页面"), QStringLiteral("离开 %1 次，共 %2 秒").arg(leavings).arg(seconds(away)), awayFrom, awayTo});

    int desks = 0;
    long long dFrom = -1, dTo = 0;
    for (const Event& e : events)
        if (e.kind == "resume") {
            ++desks;
            if (dFrom < 0)
                dFrom = e.t;
            dTo = e.t;
        }
    if (desks)
        flags.push_back({QStringLiteral("换机"), QStringLiteral("换机 %1 次，%2").arg(desks).arg(span(dFrom, dTo)), dFrom, dTo});

    // These two concern the whole attempt, not a moment in it, so their times are 0. Any other
    // verdict adds nothing.
    if (verdict == QStringLiteral("不一致"))
        flags.push_back({QStringLiteral("文本与日志不符"), QStringLiteral("交卷文本不是输入记录重放的结果"), 0, 0});
    else if (verdict == QStringLiteral("不全"))
        flags.push_back({QStringLiteral("日志不全"), QStringLiteral("服务器缺少页面已编号的输入记录"), 0, 0});
    return flags;
}

QString FlagsText(const std::vector<Flag>& flags)
{
    QStringList parts;
    for (const Flag& f : flags)
        parts << f.name + u'：' + f.detail;
    return parts.join(u'；');
}

} // namespace examserver::journal
