/*
 * Turns an invigilator's request into the JSON the component takes and reads its answer back as an
 * outcome with a text to show. Act chains the two around one DeskAction call; RequestJson and
 * OutcomeOf can also be used apart, as neither touches the server. Both draw an action's key or
 * word from one table.
 */
#include "app/Invigilation.h"

#include "app/RestSvrDLL.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace invigilation {
namespace {

struct Named {
    Action action;
    const char* key;
    const char* word;
};
// Each Action needs a row here, or named() falls back to the message row.
constexpr Named kNames[] = {
    {Action::Message, "message", "发送消息"}, {Action::Pause, "pause", "暂停"},         {Action::Resume, "resume", "继续"},
    {Action::Extend, "extend", "延时"},       {Action::Collect, "collect", "收卷"},     {Action::AllowMove, "allowMove", "允许换机"},
    {Action::Unlock, "unlock", "解除锁定"},   {Action::Handled, "handled", "已处理"},
};

const Named& named(Action a)
{
    for (const Named& n : kNames)
        if (n.action == a)
            return n;
    return kNames[0];
}

} // namespace

QString ActionWord(Action action)
{
    return QString::fromUtf8(named(action).word);
}

QString ActionKey(Action action)
{
    return QString::fromLatin1(named(action).key);
}

QByteArray RequestJson(const Request& r)
{
    QJsonObject o{{QStringLiteral("action"), ActionKey(r.action)}, {QStringLiteral("operator"), r.operatorName}};
    if (r.all)
        o.insert(QStringLiteral("all"), true);
    else
        o.insert(QStringLiteral("examineeNumber"), r.number);
    if (r.action == Action::Message)
        o.insert(QStringLiteral("text"), r.text);
    if (r.action == Action::Extend)
        o.insert(QStringLiteral("minutes"), r.minutes);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Outcome OutcomeOf(const Request& r, const QByteArray& answerJson)
{
    if (answerJson.isEmpty())
        return {false, QStringLiteral("考试服务器组件不支持监考操作")};
    // Text that is not a JSON object parses to an empty object, so it has neither key and ends as
    // the unrecognised answer below.
    const QJsonObject o = QJsonDocument::fromJson(answerJson).object();
    if (o.contains(QStringLiteral("error")))
        return {false, o.value(QStringLiteral("error")).toString()};
    if (!o.value(QStringLiteral("ok")).toBool())
        return {false, QStringLiteral("考试服务器的答复无法识别")};
    const int count = static_cast<int>(o.value(QStringLiteral("actions")).toArray().size());
    if (r.all)
        return {true, QStringLiteral("消息已发给 %1 名考生").arg(count)};
    // Both texts go into one arg call, so a %2 inside the number is not replaced.
    return {true, QStringLiteral("已对考生 %1 执行“%2”").arg(r.number, ActionWord(r.action))};
}

Outcome Act(IRestSvr& server, const Request& request)
{
    return OutcomeOf(request, server.DeskAction(RequestJson(request)));
}

} // namespace invigilation
