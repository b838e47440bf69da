// The running exam from the command line: the live desks, and an invigilator's actions, through
// the administrator routes of the console's exam server (HTTP Basic with the folder's
// credential, on the loopback); and the accommodations on a slot's roster, in the database.
#include "Commands.h"
#include "Output.h"
#include "Workspace.h"

#include "app/AdminSettings.h"
#include "app/Invigilation.h"
#include "slots/Accommodations.h"
#include "slots/SlotList.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace cli {
namespace {

constexpr int kConsoleWaitMs = 30000; // an action waits for the group commit of its audit row

// The HTTP status and the JSON object of a reply. The body is an empty object when the reply was
// not a JSON object, so lookups in it give defaults instead of failing.
struct Answer {
    int status = 0;
    QJsonObject body;
};

// A request to the exam server of the console running on this folder.
Answer askConsole(Invocation& inv, const QByteArray& method, const QString& path, const QByteArray& body = {})
{
    int port = 0;
    QString credential;
    {
        // The Workspace lives only in this block: port and credential are copied out and it is
        // gone before the request, which can wait up to kConsoleWaitMs. A --port on the command
        // line wins over the port in the settings.
        Workspace ws(inv.folder);
        port = inv.has(QStringLiteral("port")) ? static_cast<int>(inv.integer(QStringLiteral("port"))) : adminsettings::ReadPort(ws.dm());
        credential = TDataModule1::ServiceCredential(inv.folder);
    }
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setRawHeader("Authorization", "Basic " + (QByteArrayLiteral("AdminSa:") + credential.toUtf8()).toBase64());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kConsoleWaitMs);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    // The network access manager works asynchronously, so a local event loop runs until the reply
    // has finished. An error or the transfer timeout also ends in finished(), so the loop does not
    // wait for a success that never comes.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // This only schedules the deletion for a later pass of an event loop; the reply can still be
    // read in the lines below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP response the status attribute is unset and reads as 0, as when nothing
    // listens on the port or the wait ran out. An HTTP error has a status of its own and goes past
    // this test.
    if (status == 0)
        throw Refused(QStringLiteral("无法连接本程序文件夹的考试服务器（127.0.0.1:%1）：控制台没有运行，或没有启动考试服务器（%2）")
                          .arg(port)
                          .arg(reply->errorString()));
    Answer answer{status, QJsonDocument::fromJson(reply->readAll()).object()};
    // The server answered but did not accept this folder's credential, hence a different message
    // from the one for no connection. Statuses other than 0 and 401 go back to the caller; act()
    // tests for 200.
    if (status == 401)
        throw Refused(QStringLiteral("考试服务器拒绝了本程序文件夹的管理员凭据（端口 %1 上是另一个文件夹的控制台？）").arg(port));
    return answer;
}

// A missing key or a value that is not a string gives an empty string, which act() uses to tell
// whether the server sent an error text.
QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

void listDesks(Invocation& inv)
{
    const Answer answer = askConsole(inv, "GET", QStringLiteral("/api/admin/sessions"));
    // A missing liveSlot reads as -1 and counts as no running exam, so slot 0 would still pass.
    const int live = answer.body.value(QStringLiteral("liveSlot")).toInt(-1);
    if (live < 0)
        throw Refused(QStringLiteral("当前没有正在进行的考试"));
    std::vector<QJsonObject> desks;
    // The sessions may include other modes and other slots; only exam sessions of the live slot
    // are desks here.
    for (const QJsonValue& v : answer.body.value(QStringLiteral("sessions")).toArray())
        if (text(v.toObject(), "mode") == QLatin1String("exam") && v.toObject().value(QStringLiteral("slotId")).toInt() == live)
            desks.push_back(v.toObject());
    // The numbers sort as text, so "10" comes before "9" when their lengths differ.
    std::sort(desks.begin(), desks.end(), [](const QJsonObject& a, const QJsonObject& b) { return text(a, "examineeNumber") < text(b, "examineeNumber"); });
    if (inv.json) {
        json list = json::array();
        // Qt's JSON passes to the nlohmann type through its text. The whole session object is
        // kept, so the JSON form can hold more fields than the table shows.
        for (const QJsonObject& d : desks)
            list.push_back(json::parse(QJsonDocument(d).toJson(QJsonDocument::Compact).toStdString()));
        PrintJson({{"liveSlot", live}, {"desks", list}});
        return;
    }
    Out(QStringLiteral("正在考试的场次 %1：%2 台考生机").arg(live).arg(desks.size()));
    std::vector<QStringList> rows;
    for (const QJsonObject& d : desks) {
        // The marks column joins what applies with spaces: a paused desk that left the window
        // twice and has 10 extra minutes shows "已暂停 离开2次 +10分". Counts of zero add nothing.
        QStringList marks;
        if (d.value(QStringLiteral("paused")).toBool())
            marks << QStringLiteral("已暂停");
        if (d.value(QStringLiteral("handRaised")).toBool())
            marks << QStringLiteral("举手");
        if (const int left = d.value(QStringLiteral("leftWindow")).toInt(); left > 0)
            marks << QStringLiteral("离开%1次").arg(left);
        if (const int extra = d.value(QStringLiteral("extraMinutes")).toInt(); extra > 0)
            marks << QStringLiteral("+%1分").arg(extra);
        // The default of -1 keeps "no value" apart from a real 0: the first is shown as "-", the
        // second as 0.
        const int saved = d.value(QStringLiteral("lastSavedSecondsAgo")).toInt(-1);
        const int speed = d.value(QStringLiteral("netSpeed")).toInt(-1);
        // A desk that is not online shows 失联 in place of the state the server still reports for
        // it.
        rows.push_back({text(d, "examineeNumber"), text(d, "name"), d.value(QStringLiteral("online")).toBool() ? text(d, "state") : QStringLiteral("失联"),
                        text(d, "computerName"), QString::number(d.value(QStringLiteral("typedCount")).toInt(0)),
                        speed < 0 ? QStringLiteral("-") : QString::number(speed), saved < 0 ? QStringLiteral("-") : QString::number(saved),
                        marks.join(u' ')});
    }
    PrintTable({QStringLiteral("考生号"), QStringLiteral("姓名"), QStringLiteral("状态"), QStringLiteral("计算机名"), QStringLiteral("已输入"),
                QStringLiteral("字/分"), QStringLiteral("保存(秒前)"), QStringLiteral("标记")},
               rows);
}

invigilation::Action actionNamed(const QString& name)
{
    using invigilation::Action;
    // Names are matched against ActionKey(), exactly and with case. A new action has to be added
    // to this list and to the error text below, or the command line will not know it.
    for (const Action a : {Action::Message, Action::Pause, Action::Resume, Action::Extend, Action::Collect, Action::AllowMove,
                           Action::Unlock, Action::Handled})
        if (name == invigilation::ActionKey(a))
            return a;
    throw UsageError(QStringLiteral("未知的操作“%1”：可用 message、pause、resume、extend、collect、allowMove、unlock、handled").arg(name));
}

void act(Invocation& inv)
{
    // The request is put together and checked in full before askConsole() is called, so a usage
    // error sends nothing to the server.
    invigilation::Request request;
    request.action = actionNamed(inv.arguments.value(0));
    request.all = inv.has(QStringLiteral("all"));
    request.number = inv.value(QStringLiteral("number"));
    // Exactly one of the two must be given. With --all and a number both sides are true, with
    // neither both are false, and either way the test refuses.
    if (request.all == !request.number.isEmpty())
        throw UsageError(QStringLiteral("须用 --number 给出考生号，或用 --all 发给全部考生（只用于 message）"));
    if (request.action == invigilation::Action::Message) {
        // Trimming first makes a message of blanks count as missing.
        request.text = inv.value(QStringLiteral("text")).trimmed();
        if (request.text.isEmpty())
            throw UsageError(QStringLiteral("须用 --text 给出消息"));
    }
    if (request.action == invigilation::Action::Extend) {
        if (!inv.has(QStringLiteral("minutes")))
            throw UsageError(QStringLiteral("须用 --minutes 给出延长的分钟数"));
        request.minutes = static_cast<int>(inv.integer(QStringLiteral("minutes")));
    }
    request.operatorName = ToolOperator();
    const Answer answer = askConsole(inv, "POST", QStringLiteral("/api/admin/action"), invigilation::RequestJson(request));
    // OutcomeOf() takes bytes, so the parsed body is written out again for it.
    const invigilation::Outcome outcome = invigilation::OutcomeOf(request, QJsonDocument(answer.body).toJson(QJsonDocument::Compact));
    // Both the status and the outcome must agree that the action was done. The server's own error
    // text is preferred; the outcome's message stands in when there is none.
    if (answer.status != 200 || !outcome.done)
        throw Refused(text(answer.body, "error").isEmpty() ? outcome.message : text(answer.body, "error"));
    if (inv.json)
        PrintJson(json::parse(QJsonDocument(answer.body).toJson(QJsonDocument::Compact).toStdString()));
    else
        Out(outcome.message);
}

void setAccommodation(Invocation& inv)
{
    if (!inv.has(QStringLiteral("slot")) || !inv.has(QStringLiteral("number")))
        throw UsageError(QStringLiteral("须用 --slot 和 --number 给出场次 ID 和考生号"));
    const qint64 slotId = inv.integer(QStringLiteral("slot"));
    const QString number = inv.value(QStringLiteral("number"));
    Workspace ws(inv.folder);
    // The name is looked up for the messages, and an unknown slot is told apart from an examinee
    // who is not on its roster.
    const std::optional<QString> name = SlotList(ws.dm()).FindSlot(slotId);
    if (!name)
        throw Refused(QStringLiteral("没有 ID 为 %1 的考试场次").arg(slotId));
    // The stored accommodation is the starting point and the options change parts of it. With 10
    // extra minutes stored, --large-text alone writes back 10 minutes and large text.
    std::optional<accommodations::Accommodation> a = accommodations::Read(ws.dm().FDConnection1, int(slotId), number);
    if (!a)
        throw Refused(QStringLiteral("考生 %1 不在场次 %2“%3”的考生名单中").arg(number).arg(slotId).arg(*name));
    if (inv.has(QStringLiteral("extra-minutes")))
        a->extraMinutes = static_cast<int>(inv.integer(QStringLiteral("extra-minutes")));
    if (inv.has(QStringLiteral("time-factor"))) {
        bool ok = false;
        a->timeFactor = inv.value(QStringLiteral("time-factor")).toDouble(&ok);
        if (!ok)
            throw UsageError(QStringLiteral("--time-factor 须是数，如 1.25"));
    }
    if (inv.has(QStringLiteral("large-text")))
        a->largeText = true;
    if (inv.has(QStringLiteral("high-contrast")))
        a->highContrast = true;
    // This comes after the two switches, so --plain wins when they are given together.
    if (inv.has(QStringLiteral("plain")))
        a->largeText = a->highContrast = false;
    // The merged record is tested, stored values included, and nothing has been written yet when
    // it is refused.
    if (const auto refusal = accommodations::Refusal(*a))
        throw UsageError(*refusal);
    accommodations::Write(ws.dm().FDConnection1, int(slotId), number, *a);
    if (inv.json)
        PrintJson({{"slot", slotId}, {"number", number.toStdString()}, {"加时分钟", a->extraMinutes}, {"时间倍数", a->timeFactor},
                   {"大字", a->largeText}, {"高对比度", a->highContrast}});
    else
        Out(QStringLiteral("考生 %1 在场次 %2“%3”的照顾：%4（下次登录起生效）").arg(number).arg(slotId).arg(*name, accommodations::Describe(*a)));
}

} // namespace

std::vector<Command> LiveCommands()
{
    // The two live commands share this option because both go through askConsole(). roster set has
    // no port: it writes to the database itself. Option has no field for "required", so the
    // handlers test for the options they need.
    const Option port{QStringLiteral("port"), QStringLiteral("PORT"), QStringLiteral("考试服务器的端口（默认取系统设置的端口）")};
    return {
        {QStringLiteral("live"), QStringLiteral("desks"), {}, 0, 0, QStringLiteral("列出正在进行的考试的考生机"),
         QStringLiteral("通过本机控制台的考试服务器：状态、已输入字数、速度、输入记录最后保存的时间、暂停、举手、离开和加时。没有考试时拒绝。"),
         {port}, listDesks, true},
        {QStringLiteral("live"), QStringLiteral("act"), QStringLiteral("ACTION"), 1, 1,
         QStringLiteral("对正在考试的考生机执行监考操作"),
         QStringLiteral("ACTION：message（--text，可 --all）、pause、resume、extend（--minutes）、collect（收卷）、allowMove（允许换机）、"
                        "unlock（解除锁定）、handled（举手已处理）。写入操作记录，操作员为 ravlin-admin 和当前用户。"),
         {{QStringLiteral("number"), QStringLiteral("NUMBER"), QStringLiteral("考生号")},
          {QStringLiteral("all"), {}, QStringLiteral("发给全部正在考试的考生（只用于 message）")},
          {QStringLiteral("text"), QStringLiteral("TEXT"), QStringLiteral("消息")},
          {QStringLiteral("minutes"), QStringLiteral("N"), QStringLiteral("延长的分钟数 1–120")},
          port},
         act, true},
        {QStringLiteral("roster"), QStringLiteral("set"), {}, 0, 0, QStringLiteral("设定一名考生在一个场次的照顾：加时、时间倍数、大字、高对比度"),
         QStringLiteral("考试服务器的计时、页面的倒计时和自动交卷都按它算；下次登录起生效。--plain 取消大字和高对比度。"),
         {{QStringLiteral("slot"), QStringLiteral("ID"), QStringLiteral("场次 ID")},
          {QStringLiteral("number"), QStringLiteral("NUMBER"), QStringLiteral("考生号")},
          {QStringLiteral("extra-minutes"), QStringLiteral("M"), QStringLiteral("加时分钟 0–600")},
          {QStringLiteral("time-factor"), QStringLiteral("F"), QStringLiteral("时间倍数 1–4，如 1.25")},
          {QStringLiteral("large-text"), {}, QStringLiteral("页面预设大字")},
          {QStringLiteral("high-contrast"), {}, QStringLiteral("页面预设高对比度")},
          {QStringLiteral("plain"), {}, QStringLiteral("取消大字和高对比度")}},
         setAccommodation, true},
    };
}

} // namespace cli
