// Runs: build/bench/journal_bench [desks=4000] [seconds=20]
//   (the component's share of the machine: e.g. `taskset -c 0-3 build/bench/journal_bench`)
// A centre on one console: every desk logged in, heartbeating every 10 s as the page does; once
// without journals, then with every desk also sending a journal batch every second (eight
// events, as a typist's second). Prints the heartbeat p99 of both runs and their ratio, the
// journal acknowledgement p99, batches acknowledged against batches stored (none lost, none
// twice), and journal appends per second beside single-row commits and rows batched in one
// transaction on the same database settings, in one run. Then every desk hands in, its result
// checked against its journal: the hand-in p50/p99 and how many agree.
#include "Centre.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Statement.h"
#include "initdb/ProgramFolder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Each thread sends its desks' requests one after another on one connection: enough of them
// that a second's batches are all sent within the second.
constexpr int kClientThreads = bench::Centre::kClientThreads;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(v.size() * p / 100))];
}

struct Run {
    std::vector<double> heartbeats, acks;
    long long acknowledged = 0, errors = 0;
    double seconds = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int desks = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    bench::Centre centre(desks);
    if (!centre.Start()) {
        std::fprintf(stderr, "the server did not start, or not every desk logged in\n");
        return 1;
    }
    Database& db = centre.db;
    const int port = centre.port;
    const std::vector<std::string>& tokens = centre.tokens;
    std::vector<int> nextSeq(static_cast<size_t>(desks), 1);

    // One run: each client thread keeps its desks, a heartbeat every 10 s each (spread), and
    // with journals a batch every second each.
    const auto runCentre = [&](bool journals) {
        Run run;
        std::mutex m;
        std::atomic<bool> stop{false};
        const auto t0 = Clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClientThreads; ++c)
            clients.emplace_back([&, c] {
                httplib::Client cli("127.0.0.1", port);
                cli.set_keep_alive(true);
                cli.set_tcp_nodelay(true); // a head and a body in two writes must not wait for a delayed ACK
                cli.set_read_timeout(30, 0);
                std::vector<double> beats, acks;
                long long acknowledged = 0, errors = 0;
                for (int second = 0; second < seconds && !stop; ++second) {
                    const auto slot = t0 + std::chrono::seconds(second);
                    std::this_thread::sleep_until(slot);
                    for (int d = c; d < desks; d += kClientThreads) {
                        const std::string& token = tokens[static_cast<size_t>(d)];
                        if ((d + second) % 10 == 0) {
                            const json beat{{"token", token}, {"typing", true}, {"typedCount", second * 8}};
                            const auto s = Clock::now();
                            auto r = cli.Post("/api/heartbeat", beat.dump(), "application/json");
                            beats.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
                            if (!r || r->status != 200)
                                ++errors;
                        }
                        if (journals) {
                            int& seq = nextSeq[static_cast<size_t>(d)];
                            json events = json::array();
                            for (int k = 0; k < 8; ++k)
                                events.push_back({{"t", second * 1000 + k * 120}, {"e", "c"}, {"p", (seq - 1) * 8 + k}, {"d", 0}, {"s", "春"}, {"v", "k"}, {"u", 1}});
                            const json batch{{"token", token}, {"attemptId", "bench-" + std::to_string(d)}, {"seq", seq}, {"events", events}};
                            const auto s = Clock::now();
                            auto r = cli.Post("/api/journal", batch.dump(), "application/json");
                            acks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
                            if (r && r->status == 200 && json::parse(r->body)["stored"] == seq) {
                                ++acknowledged;
                                ++seq;
                            } else {
                                ++errors;
                            }
                        }
                    }
                }
                std::lock_guard lock(m);
                run.heartbeats.insert(run.heartbeats.end(), beats.begin(), beats.end());
                run.acks.insert(run.acks.end(), acks.begin(), acks.end());
                run.acknowledged += acknowledged;
                run.errors += errors;
            });
        for (std::thread& t : clients)
            t.join();
        run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        return run;
    };

    const Run calm = runCentre(false);
    const Run journalled = runCentre(true);

    // Every desk hands in: the server reads its journal back, replays and checks it, and looks
    // for hints, with each result.
    std::vector<double> handIns;
    long long handInErrors = 0;
    {
        std::mutex m;
        std::vector<std::thread> clients;
        const std::string now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
        for (int c = 0; c < kClientThreads; ++c)
            clients.emplace_back([&, c] {
                httplib::Client cli("127.0.0.1", port);
                cli.set_keep_alive(true);
                cli.set_read_timeout(60, 0);
                std::vector<double> times;
                long long errors = 0;
                for (int d = c; d < desks; d += kClientThreads) {
                    const int held = nextSeq[static_cast<size_t>(d)] - 1;
                    std::string typed;
                    for (int k = 0; k < held * 8; ++k)
                        typed += "春";
                    const json result{{"token", tokens[static_cast<size_t>(d)]}, {"slotId", 1}, {"startTime", now}, {"endTime", now},
                                      {"typedText", typed}, {"attemptId", "bench-" + std::to_string(d)}, {"journalSeq", held}};
                    const auto s = Clock::now();
                    auto r = cli.Post("/api/exam/result", result.dump(), "application/json");
                    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
                    if (!r || r->status != 200)
                        ++errors;
                }
                std::lock_guard lock(m);
                handIns.insert(handIns.end(), times.begin(), times.end());
                handInErrors += errors;
            });
        for (std::thread& t : clients)
            t.join();
    }
    centre.Stop();
    const long long agreeing = db.scalar(QStringLiteral("select count(*) from 联网考试 where 日志核对='一致'")).toLongLong();
    const long long stored = db.scalar(QStringLiteral("select count(*) from 答题日志")).toLongLong();
    const long long distinct = db.scalar(QStringLiteral("select count(*) from (select distinct _ksid, 尝试号, 批号 from 答题日志)")).toLongLong();

    // The same database settings, two ways of writing rows: one commit each, and all in one.
    QTemporaryDir bareFolder;
    Database bare;
    bare.open(bareFolder.filePath(QStringLiteral("bare.db")), TDataModule1::kDefaultPassword, true);
    bare.execScript(QStringLiteral("create table t (_id integer primary key, a integer, b text)"));
    const std::string row(480, 'x'); // about a batch's size
    const int n = 3000;
    auto t1 = Clock::now();
    for (int i = 0; i < n; ++i) {
        bare.startTransaction();
        bare.exec(QStringLiteral("insert into t (a,b) values (?,?)"), {i, QString::fromStdString(row)});
        bare.commit();
    }
    const double single = n / std::chrono::duration<double>(Clock::now() - t1).count();
    t1 = Clock::now();
    bare.startTransaction();
    for (int i = 0; i < n * 10; ++i)
        bare.exec(QStringLiteral("insert into t (a,b) values (?,?)"), {i, QString::fromStdString(row)});
    bare.commit();
    const double batched = n * 10 / std::chrono::duration<double>(Clock::now() - t1).count();

    const double calmP99 = percentile(calm.heartbeats, 99), withP99 = percentile(journalled.heartbeats, 99);
    std::printf("%d desks, %d s each run\n", desks, seconds);
    std::printf("heartbeat p99 without journals %.2f ms, with journals %.2f ms, ratio %.2f (goal < 50 ms and <= 2)\n", calmP99, withP99,
                calmP99 > 0 ? withP99 / calmP99 : 0.0);
    std::printf("journal acknowledgement p50 %.2f ms, p99 %.2f ms (goal p99 < 250)\n", percentile(journalled.acks, 50), percentile(journalled.acks, 99));
    std::printf("batches acknowledged %lld, stored %lld, distinct %lld, errors %lld (goal: all three equal, 0 errors)\n", journalled.acknowledged,
                stored, distinct, calm.errors + journalled.errors);
    std::printf("hand-ins with the journal checked: p50 %.2f ms, p99 %.2f ms, %zu sent, %lld errors, %lld results whose text agrees with its journal\n",
                percentile(handIns, 50), percentile(handIns, 99), handIns.size(), handInErrors, agreeing);
    std::printf("journal appends %.0f/s; on the same settings single-row commits %.0f/s, rows batched in one transaction %.0f/s\n",
                journalled.acknowledged / journalled.seconds, single, batched);
    return 0;
}
