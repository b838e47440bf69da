// Runs: QT_QPA_PLATFORM=offscreen build/bench/evidence_bench [minutes=10] [keys a second=8]
// A journalled attempt of that length, batched a second at a time as the page sends it: the
// journal's size as stored, the replay window opened on it (journal read, snapshots, pictures),
// and its evidence pack written as PDF; beside reading the same rows bare, as a ratio.
#include "data/Database.h"
#include "data/Statement.h"
#include "results/AttemptReplay.h"
#include "results/EvidencePack.h"
#include "results/w_replay.h"

#include <QApplication>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <random>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Fills one temporary database, untimed, with an exam session, an examinee, an article, a result
// and its journal, then times three readers of it over the same connection. The ids tie the steps
// together: the journal rows carry session 1, examinee 1 and attempt 'a-1', the attempt row maps
// these to result 1, and both the replay and the evidence pack are asked for result 1. The clock
// variable is restarted before each measurement, so each figure has to be taken before the next
// step begins.
int main(int argc, char** argv)
{
    // Must exist before any widget, and takes Qt's own options out of argv, so the positions read
    // below count only what remains.
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const int perSecond = argc > 2 ? std::atoi(argv[2]) : 8;
    QTemporaryDir dir;
    Database db;
    db.open(dir.filePath(QStringLiteral("data.db")), QStringLiteral("bench"), true);
    db.execScript(QStringLiteral("create table 联网考试 (_id integer primary key, _ccid, _ksid, 开始时间, 结束时间, 总字数, 所用时间, 正确字数, 错误字数, 多打数, 少打数, "
                                 "未完成字数, 正确率, 正确速度, 分数, 日志核对, 标记);"
                                 "create table 考试场次 (_id integer primary key, 场次名称);"
                                 "create table 考生档案 (_id integer primary key, 考生号, 姓名);"
                                 "create table 考试文章 (_id integer primary key, _ccid, 考试文章);"
                                 "create table 联网考试尝试 (_ccid, _ksid, 尝试号, 联网考试_id);"
                                 "create table 答题日志 (模式, _ccid, _ksid, 尝试号, 批号, 事件, 收到时间, primary key (模式,_ccid,_ksid,尝试号,批号));"));
    const QString pool = QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声花落知多少床前明月光疑是地上霜");
    // The fixed seed gives the same article on each run with the same arguments, which keeps the
    // timings comparable.
    std::mt19937 rng(5);
    QString article;
    const int keys = minutes * 60 * perSecond;
    for (int i = 0; i < keys; ++i)
        article += pool[static_cast<int>(rng() % pool.size())];
    db.exec(QStringLiteral("insert into 考试场次 values (1,'甲场')"));
    db.exec(QStringLiteral("insert into 考生档案 values (1,'1001','张三')"));
    db.exec(QStringLiteral("insert into 考试文章 values (1,1,?)"), {article});
    // 600 seconds and a speed of 480 match the default arguments (8 keys x 60); only the two
    // character counts are bound from keys.
    db.exec(QStringLiteral("insert into 联网考试 values (1,1,1,'2026-12-01 09:00:00','2026-12-01 09:10:00',?,600,?,0,0,0,0,100,480,100,'一致','')"), {keys, keys});
    db.exec(QStringLiteral("insert into 联网考试尝试 values (1,1,'a-1',1)"));
    // One commit for all batches spares the setup a commit per row.
    db.startTransaction();
    qint64 bytes = 0;
    for (int second = 0; second < minutes * 60; ++second) {
        json events = json::array();
        for (int k = 0; k < perSecond; ++k) {
            // At 8 keys a second, second 2 and k 3 give position 19 and time 2000 + 3 * 125 = 2375
            // ms; each event types the article's own character there.
            const int at = second * perSecond + k;
            events.push_back({{"t", second * 1000 + k * (1000 / perSecond)}, {"e", "c"}, {"p", at}, {"d", 0},
                              {"s", article.mid(at, 1).toStdString()}, {"v", "k"}, {"u", 1}});
        }
        const std::string batch = events.dump();
        // Counts the JSON as UTF-8, where each of these Chinese characters takes three bytes.
        bytes += static_cast<qint64>(batch.size());
        db.exec(QStringLiteral("insert into 答题日志 values ('exam',1,1,'a-1',?,?,'2026-12-01 09:00:00')"), {second + 1, QString::fromStdString(batch)});
    }
    db.commit();

    auto t0 = Clock::now();
    Statement bare = db.prepare(QStringLiteral("select 事件 from 答题日志 order by 批号"));
    qint64 read = 0;
    // Fetches and converts each batch's text but parses no JSON.
    while (bare.step())
        read += bare.column(0).toString().size();
    const double bareMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    t0 = Clock::now();
    {
        std::optional<replay::Journal> journal = replay::ForExamResult(db, 1);
        Tf_replay view(nullptr, std::move(*journal), article, QStringLiteral("1001 张三"));
        view.show();
        // Handles the events show() has queued, so that they count in the opening time.
        QApplication::processEvents();
    }
    // Read after the block closes, so destroying the window is included.
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    t0 = Clock::now();
    const std::optional<evidence::Pack> pack = evidence::ForResult(db, 1);
    evidence::WritePdf(dir.filePath(QStringLiteral("evidence.pdf")), *pack);
    const double pdfMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    std::printf("%d minutes at %d keys a second: %d events in %d batches, journal %.0f KB stored (goal <= 300)\n", minutes, perSecond, keys,
                minutes * 60, bytes / 1024.0);
    std::printf("replay window opened in %.0f ms (goal < 1000); reading the rows bare %.1f ms, ratio %.1f\n", openMs, bareMs, openMs / bareMs);
    std::printf("evidence pack PDF in %.0f ms (goal < 2000)\n", pdfMs);
    (void)read;
    return 0;
}
