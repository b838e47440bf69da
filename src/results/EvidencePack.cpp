/*
 * Gathers what the database stores about one exam result into a Pack, and writes the pack's
 * journal out as JSON. LatestResult turns a slot and an examinee's number into a result id, and
 * ForResult fills the pack from such an id. JournalJson then works from the pack alone, with no
 * further query. The digest is taken over the batches' text exactly as stored, before any parsing,
 * so it can be checked against the database rows.
 */
#include "results/EvidencePack.h"

#include "data/Database.h"
#include "data/Statement.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace evidence {

std::optional<qint64> LatestResult(const Database& db, qint64 slotId, const QString& number)
{
    // max() without a group gives one row even when nothing matches, holding null, so the null
    // test is what detects "no result". Latest means the highest _id, not the latest end time.
    Statement find = db.prepare(QStringLiteral("select max(a._id) from 联网考试 a join 考生档案 c on c._id=a._ksid where a._ccid=? and c.考生号=?"));
    find.bindAll({slotId, number});
    if (!find.step() || find.column(0).isNull())
        return std::nullopt;
    return find.column(0).toLongLong();
}

std::optional<Pack> ForResult(const Database& db, qint64 resultId)
{
    // The left joins keep the result when its slot, examinee, article or attempt row is gone. The
    // columns are read by position below, so the select list and those numbers must change
    // together. Column 20, the examinee's key, is not kept in the pack but is read again for the
    // two later queries.
    Statement row = db.prepare(QStringLiteral(
        "select a._ccid, b.场次名称, c.考生号, c.姓名, a.开始时间, a.结束时间, a.总字数, a.所用时间, a.正确字数, a.错误字数, a.多打数, a.少打数, "
        "a.未完成字数, a.正确率, a.正确速度, a.分数, a.日志核对, a.标记, d.考试文章, t.尝试号, a._ksid, a.时间调整 from 联网考试 a "
        "left join 考试场次 b on b._id=a._ccid left join 考生档案 c on c._id=a._ksid left join 考试文章 d on d._ccid=a._ccid "
        "left join 联网考试尝试 t on t.联网考试_id=a._id where a._id=?"));
    row.bindAll({resultId});
    if (!row.step())
        return std::nullopt;
    Pack p;
    p.resultId = resultId;
    p.slotId = row.column(0).toInt();
    p.slotName = row.column(1).toString();
    p.number = row.column(2).toString();
    p.name = row.column(3).toString();
    p.started = row.column(4).toString();
    p.ended = row.column(5).toString();
    p.total = row.column(6).toInt();
    p.seconds = row.column(7).toInt();
    p.correct = row.column(8).toInt();
    p.wrong = row.column(9).toInt();
    p.extra = row.column(10).toInt();
    p.missing = row.column(11).toInt();
    p.unfinished = row.column(12).toInt();
    p.accuracy = row.column(13).toDouble();
    p.speed = row.column(14).toDouble();
    p.score = row.column(15).toDouble();
    p.check = row.column(16).toString();
    p.hints = row.column(17).toString();
    p.article = row.column(18).toString();
    p.attemptId = row.column(19).toString();
    p.timeAdjustments = row.column(21).toString();
    // The attempt's actions, and those before its first batch named it (none of them past its
    // end, none before the examinee's result before it).
    Statement actions = db.prepare(QStringLiteral(
        "select 时间, 操作员, 操作, 值, 确认时间 from 操作记录 where _ccid=? and _ksid=? and (尝试号=? and 尝试号<>'' or 尝试号='' and 时间<=? "
        "and 时间>=(select coalesce(max(结束时间), '') from 联网考试 where _ccid=? and _ksid=? and _id<?)) order by _id"));
    // The values follow the placeholders in order; slot and examinee come twice because the
    // subquery needs them too. Times are compared as text, so their stored form must sort by time.
    // If the previous result ended at 09:00 and this one at 10:00, an unnamed action at 09:30 is
    // taken and one at 08:50 is not. With no earlier result the lower bound is '', which lets
    // every earlier time in.
    actions.bindAll({p.slotId, row.column(20), p.attemptId, p.ended, p.slotId, row.column(20), resultId});
    while (actions.step())
        p.actions.push_back({actions.column(0).toString(), actions.column(1).toString(), actions.column(2).toString(), actions.column(3).toString(),
                             actions.column(4).toString()});
    // Without an attempt id the batches stay empty, and the digest below is that of no data. The
    // order by batch number matters: both the digest and the replay depend on it.
    if (!p.attemptId.isEmpty()) {
        Statement batches = db.prepare(QStringLiteral("select 批号, 收到时间, 事件 from 答题日志 where 模式='exam' and _ccid=? and _ksid=? and 尝试号=? order by 批号"));
        batches.bindAll({p.slotId, row.column(20), p.attemptId});
        while (batches.step())
            p.batches.push_back({batches.column(0).toInt(), batches.column(1).toString(), batches.column(2).toString().toStdString()});
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The line feed after each batch makes the boundaries count: batches [1] and [2] are hashed as
    // "[1]", line feed, "[2]", line feed.
    for (const Batch& b : p.batches) {
        hash.addData(QByteArrayView(b.events.data(), static_cast<qsizetype>(b.events.size())));
        hash.addData(QByteArrayView("\n", 1));
    }
    p.sha256 = QString::fromLatin1(hash.result().toHex());
    return p;
}

namespace {

QJsonArray actionsJson(const Pack& p)
{
    QJsonArray out;
    for (const Action& a : p.actions)
        out.append(QJsonObject{{QStringLiteral("time"), a.time},
                               {QStringLiteral("operator"), a.operatorName},
                               {QStringLiteral("action"), a.action},
                               {QStringLiteral("value"), a.value},
                               {QStringLiteral("confirmed"), a.confirmed}});
    return out;
}

} // namespace

QByteArray JournalJson(const Pack& p)
{
    QJsonArray batches;
    // The events are parsed so that they nest as real JSON instead of a quoted string. Text that
    // is not a JSON array becomes an empty array without an error. Parsing and indenting change
    // the bytes, so the digest cannot be recomputed from this output as it is laid out.
    for (const Batch& b : p.batches)
        batches.append(QJsonObject{{QStringLiteral("seq"), b.seq},
                                   {QStringLiteral("received"), b.received},
                                   {QStringLiteral("events"), QJsonDocument::fromJson(QByteArray::fromStdString(b.events)).array()}});
    const QJsonObject o{{QStringLiteral("resultId"), p.resultId},  {QStringLiteral("slotId"), p.slotId},
                        {QStringLiteral("slot"), p.slotName},      {QStringLiteral("number"), p.number},
                        {QStringLiteral("name"), p.name},          {QStringLiteral("attemptId"), p.attemptId},
                        {QStringLiteral("sha256"), p.sha256},      {QStringLiteral("batches"), batches},
                        {QStringLiteral("actions"), actionsJson(p)}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace evidence
