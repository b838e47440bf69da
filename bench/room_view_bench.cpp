// Runs: QT_QPA_PLATFORM=offscreen build/bench/room_view_bench
// The room view's refresh with 500 roster examinees and 500 sessions (the session list as JSON,
// the seats built from it, the page updated and painted as the screen paints it) against the
// bare session-list call of the exam service; target: median under 10 ms, ratio within 5.
// Between two refreshes a tenth of the examinees report progress (a refresh every 2 s, a
// heartbeat every 10 s: a fifth of them at most). The refresh that paints every tile in view
// is printed beside it. The invigilator's view (异常优先, every tile's live line: speed, last
// save, pauses and raised hands, the journal saving a tenth of the desks each round) is held to
// 50 ms for 500 tiles.
#include "ExamService.h"
#include "RatioReporter.h"
#include "app/RoomView.h"
#include "app/w_room.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kExaminees = 500;
constexpr int kArticleLength = 1000;
examserver::ExamService* g_service;
std::vector<room::RosterRow>* g_roster;
std::vector<examserver::json>* g_tokens;
// The room as the component's changes make it (the console registers for them): told on each
// heartbeat, applied here as the console's queue applies them.
room::LiveSessions* g_live;

// The next tenth of the examinees report more typed characters.
void heartbeats(int round)
{
    const int tenth = kExaminees / 10;
    for (int i = (round % 10) * tenth; i < (round % 10 + 1) * tenth; ++i)
        g_service->Heartbeat({{"token", (*g_tokens)[static_cast<size_t>(i)]}, {"typing", true}, {"typedCount", (round * 37 + i) % kArticleLength}});
}

void BM_RoomRefresh(benchmark::State& state)
{
    RoomPage page;
    page.resize(1600, 760);
    page.show();
    page.ShowRoom(room::BuildRoom(*g_roster, QByteArray::fromStdString(g_service->Sessions().dump()), 1, page.Order()), kArticleLength);
    QApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        heartbeats(round++);
        state.ResumeTiming();
        const QByteArray sessions = QByteArray::fromStdString(g_service->Sessions().dump());
        page.ShowRoom(room::BuildRoom(*g_roster, sessions, 1, page.Order()), kArticleLength);
        QApplication::processEvents(); // the window paints what changed
    }
}

void BM_RoomRefreshAllPainted(benchmark::State& state)
{
    RoomPage page;
    page.resize(1600, 760);
    QImage canvas(page.size(), QImage::Format_ARGB32_Premultiplied); // as a window's backing store
    for (auto _ : state) {
        const QByteArray sessions = QByteArray::fromStdString(g_service->Sessions().dump());
        page.ShowRoom(room::BuildRoom(*g_roster, sessions, 1, page.Order()), kArticleLength);
        page.render(&canvas); // every tile in view painted
    }
}

void BM_BuildOnly(benchmark::State& state)
{
    for (auto _ : state) {
        const QByteArray sessions = QByteArray::fromStdString(g_service->Sessions().dump());
        benchmark::DoNotOptimize(room::BuildRoom(*g_roster, sessions, 1, room::Order::ByNumber));
    }
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The same refresh with the room told, not asked: no list is made, written or read.
void BM_RoomRefreshTold(benchmark::State& state)
{
    RoomPage page;
    page.resize(1600, 760);
    page.show();
    page.ShowRoom(room::BuildRoom(*g_roster, g_live->At(1, room::LiveSessions::Clock::now()), 1, page.Order()), kArticleLength);
    QApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        heartbeats(round++);
        state.ResumeTiming();
        page.ShowRoom(room::BuildRoom(*g_roster, g_live->At(1, room::LiveSessions::Clock::now()), 1, page.Order()), kArticleLength);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RoomRefreshTold)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The invigilator's view: incidents first, each round a tenth of the desks saving their journal
// and beating, every live line (the save's age) new each second.
void BM_RoomRefreshInvigilating(benchmark::State& state)
{
    RoomPage page;
    page.resize(1600, 760);
    page.show();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int tenth = kExaminees / 10;
        for (int i = (round % 10) * tenth; i < (round % 10 + 1) * tenth; ++i)
            g_service->AppendJournal({{"token", (*g_tokens)[static_cast<size_t>(i)]}, {"attemptId", QString::number(i).prepend(u'a').toStdString()},
                                      {"seq", round / 10 + 1},
                                      {"events", {{{"t", round}, {"e", "c"}, {"p", round / 10}, {"d", 0}, {"s", "春"}, {"v", "k"}, {"u", 1}}}}});
        heartbeats(round++);
        state.ResumeTiming();
        page.ShowRoom(room::BuildRoom(*g_roster, g_live->At(1, room::LiveSessions::Clock::now() + std::chrono::seconds(round)), 1,
                                      room::Order::Incidents),
                      kArticleLength);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RoomRefreshInvigilating)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(40);

void BM_BuildOnlyTold(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(room::BuildRoom(*g_roster, g_live->At(1, room::LiveSessions::Clock::now()), 1, room::Order::ByNumber));
}
BENCHMARK(BM_BuildOnlyTold)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_BareSessionList(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_service->Sessions());
}

BENCHMARK(BM_RoomRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RoomRefreshAllPainted)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareSessionList)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Database db;
    db.open(dir.filePath(QStringLiteral("data.db")), QStringLiteral("k"), true);
    schema::createDataTables(db);
    db.startTransaction();
    db.exec(QStringLiteral("insert into 考试场次 (_id,场次名称,结束,禁用) values (1,'bench',0,0)"));
    std::vector<room::RosterRow> roster;
    for (int i = 0; i < kExaminees; ++i) {
        db.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码) values (?,?,?,'pw')"), {i + 1, QString::number(50000 + i), QStringLiteral("考生%1").arg(i)});
        db.exec(QStringLiteral("insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,考试次数) values (?,1,?,?,?,0)"),
                {i + 1, i + 1, QString::number(50000 + i), QStringLiteral("考生%1").arg(i)});
        roster.push_back({i + 1, QString::number(50000 + i), QStringLiteral("考生%1").arg(i), QString(), QString()});
    }
    db.exec(QStringLiteral("insert into 系统设置 (_ccid,Name,Value) values (1,'考试次数','3')"));
    db.commit();
    examserver::ExamService service;
    room::LiveSessions live;
    g_live = &live;
    service.SetChangeListener([&live](const examserver::SessionChange& c) {
        room::SeatChange s;
        s.kind = static_cast<room::SeatChange::Kind>(c.kind);
        s.exam = c.exam;
        s.slotId = c.slotId;
        s.rosterId = c.rosterId;
        s.number = c.number;
        s.state = c.state;
        s.computerName = c.computerName;
        s.submitted = c.submitted;
        s.typedCount = c.typedCount;
        s.leftWindow = c.leftWindow;
        s.paused = c.paused;
        s.handRaised = c.handRaised;
        s.saved = c.saved;
        s.netSpeed = c.netSpeed;
        s.extraMinutes = c.extraMinutes;
        s.timeFactor = c.timeFactor;
        live.Apply(s, room::LiveSessions::Clock::now());
    });
    service.SetConnection(db.handle());
    service.SetTestSession(1);
    std::vector<examserver::json> tokens;
    for (int i = 0; i < kExaminees; ++i) {
        const auto s = service.Login({{"examineeNumber", std::to_string(50000 + i)}, {"password", "pw"}, {"computerName", "PC-" + std::to_string(i)}, {"mode", "exam"}});
        if (i % 2)
            service.Heartbeat({{"token", s["token"]}, {"typing", true}, {"typedCount", i}});
        tokens.push_back(s["token"]);
    }
    // Desks in every state the invigilator sees: paused, a hand raised, time added.
    for (int i = 0; i < kExaminees; i += 7)
        service.Act({{"action", "pause"}, {"examineeNumber", std::to_string(50000 + i)}, {"operator", "bench"}});
    for (int i = 3; i < kExaminees; i += 11)
        service.Heartbeat({{"token", tokens[static_cast<size_t>(i)]}, {"hand", true}});
    for (int i = 5; i < kExaminees; i += 13)
        service.Act({{"action", "extend"}, {"examineeNumber", std::to_string(50000 + i)}, {"operator", "bench"}, {"minutes", 5}});
    g_tokens = &tokens;
    g_service = &service;
    g_roster = &roster;
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double refresh = reporter.time("BM_RoomRefresh"), bare = reporter.time("BM_BareSessionList");
    std::printf("\nroom view refresh median %.2f ms (target < 10), bare session list %.2f ms, ratio %.2f (goal <= 5)\n", refresh, bare,
                refresh / bare);
    std::printf("refresh that paints every tile in view %.2f ms, ratio %.2f\n", reporter.time("BM_RoomRefreshAllPainted"),
                reporter.time("BM_RoomRefreshAllPainted") / bare);
    std::printf("told instead of asked: refresh %.2f ms (%.2f of asking), seats built %.3f ms against %.3f ms asked (%.2f)\n",
                reporter.time("BM_RoomRefreshTold"), reporter.time("BM_RoomRefreshTold") / refresh, reporter.time("BM_BuildOnlyTold"),
                reporter.time("BM_BuildOnly"), reporter.time("BM_BuildOnlyTold") / reporter.time("BM_BuildOnly"));
    const double invigilating = reporter.time("BM_RoomRefreshInvigilating");
    std::printf("invigilating (异常优先, live lines, journals saving): refresh %.2f ms (target < 50), ratio to the bare list %.2f\n",
                invigilating, invigilating / bare);
    return 0;
}
