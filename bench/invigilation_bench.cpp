// Runs: build/bench/invigilation_bench [desks=4000] [seconds=20]
//   (the component's share of the machine: e.g. `taskset -c 0-3 build/bench/invigilation_bench`)
// A centre on one console, every desk typing (a journal batch a second): first heartbeating
// every 10 s as a page did before the invigilator could reach it, then every 1.5 s as the exam
// page does now, while an invigilator sends a message to one desk after another (20 a second,
// through the administrator route). Prints the heartbeat p99 of both runs and their ratio, and
// how long an action took to reach its page (from the invigilator's request to the heartbeat
// answer that carried it): p50, p99 (goal p99 < 2 s), and actions sent against delivered.
#include "Centre.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "initdb/ProgramFolder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClientThreads = bench::Centre::kClientThreads;
constexpr int kActionsPerSecond = 20;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(v.size() * p / 100))];
}

struct Run {
    std::vector<double> heartbeats, deliveries;
    long long sent = 0, delivered = 0, errors = 0;
};

// What the invigilator sent a desk and has not yet seen arrive.
struct Pending {
    std::mutex m;
    std::vector<std::optional<Clock::time_point>> sentAt;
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
    const int port = centre.port;
    const std::vector<std::string>& tokens = centre.tokens;
    std::vector<int> nextSeq(static_cast<size_t>(desks), 1);

    // beatMs: each desk's heartbeat interval; acting: an invigilator messages desks meanwhile.
    const auto runCentre = [&](int beatMs, bool acting) {
        Run run;
        std::mutex m;
        Pending pending;
        pending.sentAt.assign(static_cast<size_t>(desks), std::nullopt);
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::seconds(seconds);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClientThreads; ++c)
            clients.emplace_back([&, c] {
                httplib::Client cli("127.0.0.1", port);
                cli.set_keep_alive(true);
                cli.set_tcp_nodelay(true);
                cli.set_read_timeout(30, 0);
                std::vector<double> beats, deliveries;
                long long delivered = 0, errors = 0;
                std::vector<std::vector<long long>> acks(static_cast<size_t>(desks / kClientThreads + 1));
                // Ticks of 100 ms: a desk beats when its interval has come round (spread by its
                // number), and sends a journal batch once a second.
                for (int tick = 0; Clock::now() < end; ++tick) {
                    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * tick));
                    for (int d = c, k = 0; d < desks; d += kClientThreads, ++k) {
                        const std::string& token = tokens[static_cast<size_t>(d)];
                        if ((tick * 100 + d * 37) % beatMs < 100) {
                            json beat{{"token", token}, {"typing", true}, {"typedCount", tick}};
                            if (!acks[static_cast<size_t>(k)].empty())
                                beat["acks"] = acks[static_cast<size_t>(k)];
                            const auto s = Clock::now();
                            auto r = cli.Post("/api/heartbeat", beat.dump(), "application/json");
                            const auto now = Clock::now();
                            beats.push_back(std::chrono::duration<double, std::milli>(now - s).count());
                            if (!r || r->status != 200) {
                                ++errors;
                                continue;
                            }
                            acks[static_cast<size_t>(k)].clear();
                            const json answer = json::parse(r->body);
                            for (const json& command : answer.value("commands", json::array()))
                                acks[static_cast<size_t>(k)].push_back(command["id"].get<long long>());
                            if (!acks[static_cast<size_t>(k)].empty()) {
                                std::lock_guard lock(pending.m);
                                if (auto& at = pending.sentAt[static_cast<size_t>(d)]) {
                                    deliveries.push_back(std::chrono::duration<double, std::milli>(now - *at).count());
                                    at.reset();
                                    ++delivered;
                                }
                            }
                        }
                        if ((tick + d) % 10 == 0) {
                            int& seq = nextSeq[static_cast<size_t>(d)];
                            json events = json::array();
                            for (int e = 0; e < 8; ++e)
                                events.push_back({{"t", tick * 100 + e}, {"e", "c"}, {"p", (seq - 1) * 8 + e}, {"d", 0}, {"s", "春"}, {"v", "k"}, {"u", 1}});
                            const json batch{{"token", token}, {"attemptId", "bench-" + std::to_string(d)}, {"seq", seq}, {"events", events}};
                            auto r = cli.Post("/api/journal", batch.dump(), "application/json");
                            if (r && r->status == 200)
                                ++seq;
                            else
                                ++errors;
                        }
                    }
                }
                std::lock_guard lock(m);
                run.heartbeats.insert(run.heartbeats.end(), beats.begin(), beats.end());
                run.deliveries.insert(run.deliveries.end(), deliveries.begin(), deliveries.end());
                run.delivered += delivered;
                run.errors += errors;
            });
        std::thread invigilator;
        if (acting)
            invigilator = std::thread([&] {
                httplib::Client cli("127.0.0.1", port);
                cli.set_keep_alive(true);
                cli.set_basic_auth("AdminSa", "x");
                std::mt19937 random(7);
                // Stops sending a few intervals before the end, so every message can arrive.
                const auto last = end - std::chrono::milliseconds(3 * beatMs);
                for (int i = 0; Clock::now() < last; ++i) {
                    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(1000 * i / kActionsPerSecond));
                    const int d = static_cast<int>(random() % static_cast<unsigned>(desks));
                    {
                        std::lock_guard lock(pending.m);
                        if (pending.sentAt[static_cast<size_t>(d)])
                            continue; // one at a time per desk: its delivery is then unambiguous
                        pending.sentAt[static_cast<size_t>(d)] = Clock::now();
                    }
                    const json action{{"action", "message"}, {"examineeNumber", std::to_string(50000 + d)}, {"operator", "bench"}, {"text", "请安静"}};
                    auto r = cli.Post("/api/admin/action", action.dump(), "application/json");
                    std::lock_guard lock(m);
                    if (r && r->status == 200)
                        ++run.sent;
                    else
                        ++run.errors;
                }
            });
        for (std::thread& t : clients)
            t.join();
        if (invigilator.joinable())
            invigilator.join();
        return run;
    };

    const Run before = runCentre(10000, false);
    const Run invigilated = runCentre(1500, true);
    centre.Stop();
    const double beforeP99 = percentile(before.heartbeats, 99), nowP99 = percentile(invigilated.heartbeats, 99);
    std::printf("%d desks typing (a journal batch a second each), %d s each run\n", desks, seconds);
    std::printf("heartbeat p99 every 10 s without actions %.2f ms (%zu beats), every 1.5 s with %d actions a second %.2f ms (%zu beats), ratio %.2f\n",
                beforeP99, before.heartbeats.size(), kActionsPerSecond, nowP99, invigilated.heartbeats.size(), beforeP99 > 0 ? nowP99 / beforeP99 : 0.0);
    std::printf("action to its page: p50 %.0f ms, p99 %.0f ms (goal p99 < 2000), sent %lld, delivered %lld, errors %lld\n",
                percentile(invigilated.deliveries, 50), percentile(invigilated.deliveries, 99), invigilated.sent, invigilated.delivered,
                before.errors + invigilated.errors);
    return 0;
}
