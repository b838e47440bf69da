/*
 * Plays examinees against the exam server's HTTP interface and times the requests. RunLoad starts
 * one thread per examinee; each runs RunExaminee, which logs in, makes up typed text with Type,
 * sends heartbeats, submits the result and logs out through a Client of its own. Login has to come
 * first, because the later calls send the token, and for an exam the slot id, that it stored. The
 * threads all write to one LatencyLog, guarded by its mutex, while each outcome goes to an element
 * of its own.
 */
#include "simclient/SimClient.h"

#include <QDateTime>
#include <algorithm>
#include <httplib.h>
#include <thread>

namespace simclient {

void LatencyLog::add(const std::string& kind, double ms)
{
    std::lock_guard lock(m_mutex);
    m_samples[kind].push_back(ms);
}

double LatencyLog::percentile(const std::string& kind, double p) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_samples.find(kind);
    // An unknown kind gives 0, the same as a very fast one; count tells them apart.
    if (it == m_samples.end() || it->second.empty())
        return 0;
    // Sorts a copy, so the samples stay as they are and the method can be const.
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    // Truncates to an index and caps it at the last sample: with 10 samples, p = 50 gives index 5,
    // and p = 100 gives 10, capped to 9.
    const size_t index = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())));
    return v[index];
}

size_t LatencyLog::count(const std::string& kind) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_samples.find(kind);
    return it == m_samples.end() ? 0 : it->second.size();
}

std::vector<std::string> LatencyLog::kinds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [k, v] : m_samples)
        out.push_back(k);
    return out;
}

Client::Client(const std::string& host, int port, LatencyLog* log)
    : m_http(std::make_unique<httplib::Client>(host, port)), m_log(log)
{
    // Without this, small requests could be held back to be joined with later ones, which would
    // distort the measured times.
    m_http->set_tcp_nodelay(true);
    m_http->set_keep_alive(true);
    // Both timeouts are in seconds.
    m_http->set_connection_timeout(10);
    m_http->set_read_timeout(60);
}

Client::~Client() = default;

Reply Client::Post(const std::string& kind, const std::string& path, const json& body)
{
    const auto start = std::chrono::steady_clock::now();
    auto res = m_http->Post(path, body.dump(), "application/json");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Logged before the result is looked at, so failed and timed-out requests count in the
    // percentiles too. The log may be null.
    if (m_log)
        m_log->add(kind, ms);
    Reply reply;
    if (!res)
        return reply;
    reply.status = res->status;
    // The last argument turns exceptions off: an invalid body becomes a discarded value, for which
    // is_object is false.
    reply.body = json::parse(res->body, nullptr, false);
    return reply;
}

Reply Client::Login(const QString& number, const QString& password, const QString& computer, bool exam)
{
    Reply r = Post("login", "/api/login",
                   {{"examineeNumber", number.toStdString()},
                    {"password", password.toStdString()},
                    {"computerName", computer.toStdString()},
                    {"mode", exam ? "exam" : "practice"}});
    // Only a successful login changes the stored token, slot id and article. An answer without an
    // article leaves that empty, and RunExaminee then turns to the dictated text.
    if (r.status == 200) {
        m_token = r.body.value("token", "");
        if (r.body.contains("slot"))
            m_slotId = r.body["slot"].value("id", -1);
        if (r.body.contains("article"))
            m_article = QString::fromStdString(r.body["article"].value("text", ""));
    }
    return r;
}

Reply Client::Heartbeat(bool typing, int typedCount)
{
    json body{{"token", m_token}, {"typing", typing}};
    // A negative count means unknown and leaves the field out of the request.
    if (typedCount >= 0)
        body["typedCount"] = typedCount;
    return Post("heartbeat", "/api/heartbeat", body);
}

Reply Client::SubmitExam(const QString& start, const QString& end, const QString& typed, const std::string& attemptId)
{
    json body{{"token", m_token},
              {"slotId", m_slotId},
              {"startTime", start.toStdString()},
              {"endTime", end.toStdString()},
              {"typedText", typed.toStdString()}};
    if (!attemptId.empty())
        body["attemptId"] = attemptId;
    return Post("result", "/api/exam/result", body);
}

Reply Client::SubmitPractice(const QString& start, const QString& end, const QString& article, const QString& typed)
{
    return Post("result", "/api/practice/result",
                {{"token", m_token},
                 {"startTime", start.toStdString()},
                 {"endTime", end.toStdString()},
                 {"articleText", article.toStdString()},
                 {"typedText", typed.toStdString()}});
}

Reply Client::Logout()
{
    return Post("logout", "/api/logout", {{"token", m_token}});
}

// Copies the article with random mistakes and returns the text with the seconds it would take to
// type. The caller's generator makes all the choices, so the same seed repeats the same text.
std::pair<QString, int> Type(const QString& article, const TypingOptions& options, std::mt19937& rng)
{
    std::uniform_real_distribution<double> p(0, 1);
    std::uniform_int_distribution<int> han(0x4E00, 0x4E00 + 2999);
    // Clamping the fraction keeps every index inside the article: 0.5 of 200 characters stops
    // after 100.
    const qsizetype stop = static_cast<qsizetype>(std::clamp(options.stopFraction, 0.0, 1.0) * static_cast<double>(article.size()));
    QString typed;
    for (qsizetype i = 0; i < stop; ++i) {
        // One draw picks among three equally likely mistakes. With errorRate 0.03, a draw below
        // 0.01 replaces the character, below 0.02 skips it, below 0.03 adds an extra one, and the
        // rest copy it.
        const double r = p(rng);
        if (r < options.errorRate / 3)
            typed += QChar(han(rng)); // typed another character
        else if (r < 2 * options.errorRate / 3)
            continue; // left one out
        else if (r < options.errorRate) {
            typed += article[i];
            typed += QChar(han(rng)); // one too many
        } else
            typed += article[i];
    }
    // Uses the length typed, extra characters included: 120 characters at 60 a minute take 120
    // seconds. A speed of zero or less gives 0 and avoids the division.
    const int seconds = options.charsPerMinute > 0 ? static_cast<int>(typed.size() * 60.0 / options.charsPerMinute) : 0;
    return {typed, seconds};
}

Outcome RunExaminee(const std::string& host, int port, const ExamineeOptions& o, LatencyLog* log)
{
    Outcome out;
    if (o.startDelay.count() > 0)
        std::this_thread::sleep_for(o.startDelay);
    Client client(host, port, log);
    // Counts every failure but keeps only the latest message. Only a failed login ends the run;
    // after the others it goes on, as far as the logout.
    auto fail = [&](const char* step, const Reply& r) {
        ++out.errors;
        out.error = QStringLiteral("%1: %2 %3").arg(QLatin1String(step)).arg(r.status).arg(
            QString::fromStdString(r.body.is_object() ? r.body.value("error", "") : std::string()));
    };
    const Reply login = client.Login(o.number, o.password, o.computer, o.exam);
    if (login.status != 200) {
        fail("login", login);
        return out;
    }
    out.loggedIn = true;
    std::mt19937 rng(o.seed);
    const QString article = !o.exam                    ? QStringLiteral("春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。")
                            : client.Article().isEmpty() ? o.dictated
                                                         : client.Article();
    const auto [typed, seconds] = Type(article, o.typing, rng);
    const QDateTime end = QDateTime::currentDateTime();
    // The server bounds a start before the login by its clock tolerance (two minutes): a
    // simulator that does not wait for its typing claims at most 100 seconds of it.
    const QDateTime start = end.addSecs(-std::min(seconds, 100));
    for (int i = 0; i < o.heartbeats; ++i) {
        if (o.heartbeatInterval.count() > 0)
            std::this_thread::sleep_for(o.heartbeatInterval);
        // Reports progress in even steps: 100 characters over 4 heartbeats give 25, 50, 75 and
        // 100.
        const Reply beat = client.Heartbeat(true, static_cast<int>(typed.size() * (i + 1) / o.heartbeats));
        if (beat.status != 200)
            fail("heartbeat", beat);
    }
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // As a real client does: a busy server (503) or a lost answer is asked again, the same
    // attempt id making sure the result is stored once.
    const std::string attemptId = "sim-" + o.number.toStdString() + "-" + std::to_string(rng());
    Reply result;
    for (int attempt = 0; attempt < 8; ++attempt) {
        result = o.exam ? client.SubmitExam(start.toString(format), end.toString(format), typed, attemptId)
                        : client.SubmitPractice(start.toString(format), end.toString(format), article, typed);
        // Any other answer is final, an error status included; only a busy server or no answer is
        // worth another try.
        if (result.status != 503 && result.status != 0)
            break;
        // The wait doubles from 100 ms to 1600 ms and stays there, as the shift is capped at 4.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 << std::min(attempt, 4)));
    }
    if (result.status == 200) {
        out.stored = true;
        out.result = result.body;
    } else {
        fail("result", result);
    }
    const Reply logout = client.Logout();
    if (logout.status != 200)
        fail("logout", logout);
    return out;
}

LoadReport RunLoad(const std::string& host, int port, const std::vector<ExamineeOptions>& examinees, LatencyLog* log)
{
    LoadReport report;
    report.clients = static_cast<int>(examinees.size());
    // Given its full size before the threads start, so each can write its own element without a
    // lock and nothing is moved meanwhile.
    std::vector<Outcome> outcomes(examinees.size());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    threads.reserve(examinees.size());
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (size_t i = 0; i < examinees.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = RunExaminee(host, port, examinees[i], log); });
    for (auto& t : threads)
        t.join();
    // Taken after the last join, so it covers the slowest examinee, start delays included.
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const Outcome& o : outcomes) {
        report.logins += o.loggedIn ? 1 : 0;
        report.stored += o.stored ? 1 : 0;
        report.errors += o.errors;
        // Samples at most five messages, one per examinee, in the order of the input.
        if (!o.error.isEmpty() && report.errorSamples.size() < 5)
            report.errorSamples.push_back(o.error);
    }
    return report;
}

} // namespace simclient
