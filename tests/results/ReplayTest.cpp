// An attempt shown again from its journal: the text at any moment, the marks, the speed, the
// window that plays it, and the button of 考试成绩 that opens it.
#include "data/DataModule.h"
#include "results/AttemptReplay.h"
#include "results/w_kscj.h"
#include "results/w_lxcj.h"
#include "results/w_replay.h"
#include "results/EvidencePack.h"
#include "support/ModalScript.h"
#include "support/ScriptedFiles.h"
#include "support/Screenshot.h"
#include "support/ScriptedMessages.h"
#include "support/TestFolder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using json = nlohmann::json;

namespace {

// One edit of the journal: at time t in milliseconds, d characters are removed at position p and s
// is inserted there. Positions count characters of the text, not UTF-8 bytes, so the edit after 春
// is at 1.
json change(long long t, int at, int removed, const char* inserted)
{
    return {{"t", t}, {"e", "c"}, {"p", at}, {"d", removed}, {"s", inserted}, {"v", "k"}, {"u", 1}};
}

// 春眠 typed, a slip mended, away for 6 s, a pause of 8 s, 晓 and the hand-in.
std::vector<std::string> sample()
{
    return {json::array({json{{"t", 0}, {"e", "start"}}, change(500, 0, 0, "春"), change(900, 1, 0, "眠"), change(1300, 2, 0, "x")}).dump(),
            json::array({change(1700, 2, 1, ""), change(2000, 2, 0, "不觉"), json{{"t", 3000}, {"e", "leave"}, {"why", "hidden"}},
                         json{{"t", 9000}, {"e", "back"}}})
                .dump(),
            json::array({change(17000, 4, 0, "晓"), json{{"t", 18000}, {"e", "resume"}}, json{{"t", 20000}, {"e", "handin"}}}).dump()};
}

TEST(AttemptReplay, TheTextAsItStoodAtEachMoment)
{
    const replay::Journal j = replay::Journal::FromBatches(sample());
    // The pairs sit on both sides of an edit: an event counts from its own millisecond on, so 499
    // is still empty and 500 has 春. A moment past the end gives the final text.
    const std::pair<long long, const char*> moments[] = {
        {0, ""}, {499, ""}, {500, "春"}, {1300, "春眠x"}, {1699, "春眠x"}, {1700, "春眠"}, {2000, "春眠不觉"}, {16999, "春眠不觉"}, {17000, "春眠不觉晓"}, {99999, "春眠不觉晓"},
    };
    for (const auto& [t, text] : moments)
        EXPECT_EQ(j.TextAt(t).toStdString(), text) << t;
    int cursor = -1;
    j.TextAt(1700, &cursor);
    // The edit at 1700 removes one character at position 2 and inserts nothing, so the cursor
    // stays at 2.
    EXPECT_EQ(cursor, 2);
    // The length runs to the last event, the hand-in, not to the last edit at 17000.
    EXPECT_EQ(j.Duration(), 20000);
}

TEST(AttemptReplay, MarksAreThePausesTheTimeAwayTheDeskChangeAndTheHandIn)
{
    const replay::Journal j = replay::Journal::FromBatches(sample());
    std::vector<std::tuple<replay::Mark::Kind, long long, long long>> marks;
    for (const replay::Mark& m : j.Marks())
        marks.emplace_back(m.kind, m.from, m.to);
    using K = replay::Mark::Kind;
    // The pause is measured between edits, from 2000 to 17000, and so overlaps the time away.
    // Resume and hand-in are moments and have equal ends. The comparison includes the order, which
    // here follows the end of each mark: 9000, 17000, 18000, 20000.
    const std::vector<std::tuple<K, long long, long long>> expected{{K::Leave, 3000, 9000}, {K::Pause, 2000, 17000}, {K::Resume, 18000, 18000}, {K::HandIn, 20000, 20000}};
    EXPECT_EQ(marks, expected);
}

TEST(AttemptReplay, SpeedIsTheCharactersGainedOverTheLastTenSeconds)
{
    const replay::Journal j = replay::Journal::FromBatches(sample());
    const QVector<double> speed = j.SpeedPerMinute();
    // One value for each second of the 20 s; index i holds the speed at second i + 1.
    ASSERT_EQ(speed.size(), 20);
    // Near the start the window is only as long as the time passed, so the divisor is 3 s and not
    // 10 s, giving 80 a minute. The x that was typed and removed adds nothing.
    EXPECT_DOUBLE_EQ(speed[2], 4 / (3.0 / 60)); // 春眠不觉 by 3 s: four characters in three seconds
    EXPECT_DOUBLE_EQ(speed[15], 0);             // nothing gained between 6 s and 16 s
    // The window now has its full ten seconds and holds one new character: 6 a minute.
    EXPECT_DOUBLE_EQ(speed[16], 1 / (10.0 / 60)); // 晓 at 17 s
}

// Seeking goes from the nearest snapshot: the same text as replaying everything, at any moment.
TEST(AttemptReplay, SeekingAgreesWithReplayingFromTheStart)
{
    // A fixed seed, so a failing moment comes back on the next run.
    std::mt19937 rng(3);
    json events = json::array();
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        const long long t = i * 150;
        // About one edit in five removes the last character, and none does while the text is
        // empty. With single-byte letters the positions in this std::string equal the journal's
        // character positions.
        if (!text.empty() && rng() % 5 == 0) {
            events.push_back(change(t, static_cast<int>(text.size()) - 1, 1, ""));
            text.pop_back();
        } else {
            events.push_back(change(t, static_cast<int>(text.size()), 0, "a"));
            text.push_back('a');
        }
    }
    const replay::Journal j = replay::Journal::FromBatches({events.dump()});
    // The moments jump back and forth at random, so an answer must not depend on where the
    // previous seek ended. The last edit is at 2999 × 150 = 449850, so a few probes may fall after
    // it.
    for (int probe = 0; probe < 200; ++probe) {
        const long long t = static_cast<long long>(rng() % 450000);
        std::string expected;
        // The slow reference: each edit from the first up to and including time t is applied to an
        // empty string. Times only rise, so the first later event ends the loop.
        for (const json& e : events) {
            if (e["t"].get<long long>() > t)
                break;
            expected.replace(e["p"].get<size_t>(), e["d"].get<size_t>(), e["s"].get<std::string>());
        }
        ASSERT_EQ(j.TextAt(t).toStdString(), expected) << t;
    }
}

TEST(ReplayWindow, SeeksPlaysAtEachSpeedAndStopsAtTheEnd)
{
    Tf_replay view(nullptr, replay::Journal::FromBatches(sample()), QStringLiteral("春眠不觉晓，\r\n处处闻啼鸟。"), QStringLiteral("1001 张三"));
    view.show();
    EXPECT_EQ(view.typedView->toPlainText(), QStringLiteral("春眠不觉晓")) << "opens on the attempt as handed in";
    EXPECT_EQ(view.timeLabel->text(), QStringLiteral("00:20 / 00:20"));
    // The slider's value is the time in milliseconds, and moving it seeks just as SeekTo does.
    view.seekSlider->setValue(1300);
    EXPECT_EQ(view.typedView->toPlainText(), QStringLiteral("春眠x"));
    // The x stands in the place of 不, so that character counts as passed and 觉 is the next to
    // type.
    EXPECT_EQ(view.articleView->extraSelections().value(0).cursor.selectedText(), QStringLiteral("觉")) << "the article marked where the typing stands";
    saveScreenshot(view, "replay.png");
    view.SeekTo(17000); // 春眠不觉晓 typed: the mark is on the comma after it, past the line's end nothing
    EXPECT_EQ(view.articleView->extraSelections().value(0).cursor.selectedText(), QStringLiteral("，"));
    // Advance takes elapsed real time and multiplies it by the chosen speed, so 250 ms at 8× moves
    // the position to 2000. Calling it directly keeps the test from waiting on a timer, and
    // seeking to 0 first makes each speed start from the same place.
    for (const auto& [index, speed] : {std::pair{0, 1}, {1, 2}, {2, 4}, {3, 8}}) {
        view.speedBox->setCurrentIndex(index);
        view.SeekTo(0);
        view.Advance(250);
        EXPECT_EQ(view.Position(), 250 * speed) << speed << "×";
    }
    view.SeekTo(19000);
    view.Play(true);
    // The box is still on the last speed of the loop, so 19000 + 8 × 1000 would be 27000; the
    // position is held at the journal's length of 20000.
    view.Advance(1000); // 8×: past the end, which is where it stops
    EXPECT_EQ(view.Position(), 20000);
    // The button offers to play again, which shows that reaching the end also stopped the
    // playback.
    EXPECT_EQ(view.playButton->text(), QStringLiteral("播放"));
}

// One exam result with a journal (result 7, examinee 1001) and one without (8).
void journalledResults(const TestFolder& folder)
{
    folder.createDataDb();
    QDir(folder.path()).mkpath(QStringLiteral("temp"));
    DataModule1 = new TDataModule1(folder.path());
    for (const char* sql : {
             "insert into 考试场次 (_id,场次名称,创建时间,备注,结束,禁用) values (1,'甲场','2026-12-01 08:00:00','',0,0)",
             "insert into 考生档案 (_id,考生号,姓名,密码,身份证号) values (1,'1001','张三','x','id1')",
             "insert into 考生档案 (_id,考生号,姓名,密码,身份证号) values (2,'1002','李四','x','id2')",
             "insert into 考试文章 (_id,_ccid,文章名称,考试文章) values (1,1,'a','春眠不觉晓')",
             "insert into 联网考试 (_id,_ccid,_ksid,正确率,正确速度,分数,输入文本) values (7,1,1,100,30,90,'春眠不觉晓')",
             "insert into 联网考试 (_id,_ccid,_ksid,正确率,正确速度,分数,输入文本) values (8,1,2,100,30,90,'春')",
             "insert into 联网考试尝试 (_ccid,_ksid,尝试号,联网考试_id) values (1,1,'a-1',7)"})
        DataModule1->FDConnection1.exec(QString::fromUtf8(sql));
    // Batch numbers start at 1 and follow the order of sample(). The JSON is bound as a parameter,
    // so its quotes need no escaping and the stored text is exactly what the hash is later
    // computed from.
    int seq = 0;
    for (const std::string& batch : sample())
        DataModule1->FDConnection1.exec(QStringLiteral("insert into 答题日志 values ('exam',1,1,'a-1',?,?,'2026-12-01 09:00:00')"),
                                        {++seq, QString::fromStdString(batch)});
    // The end time written here, 09:10, is the limit that keeps the 09:20 action out of the
    // evidence pack.
    DataModule1->FDConnection1.exec(QStringLiteral("update 联网考试 set 日志核对='一致', 标记='离开页面：离开 1 次，共 6.0 秒；换机：换机 1 次', "
                                                   "结束时间='2026-12-01 09:10:00', 时间调整='延时 5 分钟' where _id=7"));
    // The attempt's own actions, and one before its first batch named it; not another
    // attempt's, another examinee's, nor one after its end.
    for (const char* row : {"('2026-12-01 08:59:00','监考甲',1,1,'1001','','延时','5','2026-12-01 08:59:01')",
                            "('2026-12-01 09:05:00','监考甲',1,1,'1001','a-1','暂停','',null)",
                            "('2026-12-01 09:05:00','监考甲',1,1,'1001','b-2','收卷','','2026-12-01 09:05:01')",
                            "('2026-12-01 09:05:00','监考甲',1,2,'1002','','发送消息','别看旁边','2026-12-01 09:05:01')",
                            "('2026-12-01 09:20:00','监考甲',1,1,'1001','','解除锁定','',null)"})
        DataModule1->FDConnection1.exec(QStringLiteral("insert into 操作记录 (时间,操作员,_ccid,_ksid,考生号,尝试号,操作,值,确认时间) values ") +
                                        QString::fromUtf8(row));
}

// A file that cannot be opened reads as empty, the same as an empty one, so callers have to check
// the content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ReplayWindow, TheResultsWindowOpensTheReplayOfTheCurrentResult)
{
    TestFolder folder;
    journalledResults(folder);
    {
        Tf_kscj w;
        w.show();
        w.cxLookupComboBox1->setCurrentIndex(w.cxLookupComboBox1->findText(QStringLiteral("甲场"), Qt::MatchContains));
        w.btn_ref_da->click();
        // Finds a result and also selects it: the grid's current row and the query's record are
        // moved together and stay on the match, which is the row the replay button then uses. The
        // calls inside the assertions below are therefore needed for their effect, not just for
        // their answer.
        const auto rowOf = [&](int id) {
            for (int r = 0; r < w.tvgrid1->model()->rowCount(); ++r) {
                w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(r, 2));
                w.FDQuery1->setRecNo(r);
                if (w.FDQuery1->value(QStringLiteral("_id")).toInt() == id)
                    return r;
            }
            return -1;
        };
        ASSERT_GE(rowOf(7), 0);
        QString shown, title;
        ModalScript script;
        // Registered before the click, because the replay runs as a modal window and the click
        // returns only after it is closed. What is checked later is copied out here, while the
        // window exists.
        script.when<Tf_replay>([&](Tf_replay& view) {
            shown = view.typedView->toPlainText();
            title = view.windowTitle();
            view.close();
        });
        w.btn_replay->click();
        ASSERT_EQ(script.ran, 1);
        EXPECT_EQ(shown, QStringLiteral("春眠不觉晓"));
        EXPECT_EQ(title, QStringLiteral("回放 - 1001 张三"));
        // A result without a journal says so.
        ASSERT_GE(rowOf(8), 0);
        ScriptedMessages messages;
        w.btn_replay->click();
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("没有输入记录")));
    }
    delete DataModule1;
    DataModule1 = nullptr;
}

// The pack from the replay window and from the tool: the same bytes apart from the creation
// time; its text says what it holds, its JSON is the journal with the SHA-256 of what is stored.
TEST(EvidencePack, TheWindowAndTheToolWriteTheSamePack)
{
    TestFolder folder;
    journalledResults(folder);
    const QString fromWindow = folder.file(QStringLiteral("window.pdf"));
    {
        Tf_kscj w;
        w.show();
        w.cxLookupComboBox1->setCurrentIndex(w.cxLookupComboBox1->findText(QStringLiteral("甲场"), Qt::MatchContains));
        w.btn_ref_da->click();
        for (int r = 0; r < w.tvgrid1->model()->rowCount(); ++r) {
            w.FDQuery1->setRecNo(r);
            if (w.FDQuery1->value(QStringLiteral("_id")).toInt() == 7) {
                w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(r, 2));
                break;
            }
        }
        // Answers the file dialog of the export with acceptance and this path; the message
        // expected below is the export's report.
        ScriptedFiles files({ui::FileAnswer{true, fromWindow}});
        ScriptedMessages messages;
        ModalScript script;
        script.when<Tf_replay>([&](Tf_replay& view) {
            EXPECT_TRUE(view.evidenceButton->isVisible());
            view.evidenceButton->click();
            view.close();
        });
        w.btn_replay->click();
        ASSERT_EQ(script.ran, 1);
        ASSERT_EQ(messages.texts().size(), 1) << "the export is said";
    }
    // The connection is closed before the tool starts on the same folder as a process of its own.
    delete DataModule1;
    DataModule1 = nullptr;

    const QString fromTool = folder.file(QStringLiteral("tool.pdf")), journal = folder.file(QStringLiteral("journal.json"));
    QProcess tool;
    tool.start(QStringLiteral(RAVLIN_ADMIN_EXE), {QStringLiteral("--folder"), folder.path(), QStringLiteral("results"), QStringLiteral("evidence"),
                                                  QStringLiteral("--slot"), QStringLiteral("1"), QStringLiteral("--number"), QStringLiteral("1001"),
                                                  QStringLiteral("--out"), fromTool, QStringLiteral("--journal"), journal});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    QByteArray a = readAll(fromWindow), b = readAll(fromTool);
    ASSERT_FALSE(a.isEmpty());
    const QRegularExpression date(QStringLiteral("/CreationDate \\(D:[0-9+\\-Z']*\\)"));
    // Latin-1 turns each byte into one character, so comparing the strings compares the files'
    // bytes. Only the creation date is cut out, since the two packs are written at different
    // moments.
    const QString sa = QString::fromLatin1(a).remove(date), sb = QString::fromLatin1(b).remove(date);
    EXPECT_EQ(sa.size(), sb.size());
    // Compared inside EXPECT_TRUE so that a mismatch prints the message and not two whole PDF
    // files.
    EXPECT_TRUE(sa == sb) << "the same pack, byte for byte apart from the creation time";

    QProcess text;
    // Needs pdftotext on the search path; the final dash sends the text to standard output.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), fromTool, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString said = QString::fromUtf8(text.readAllStandardOutput());
    // The hash covers the stored batches in order, each followed by a line feed, the last one
    // included. Any other separator gives a different SHA-256.
    const QByteArray stored = QByteArray::fromStdString(sample()[0] + "\n" + sample()[1] + "\n" + sample()[2] + "\n");
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(stored, QCryptographicHash::Sha256).toHex());
    // Spaces are removed on both sides before searching, because a line break may fall inside a
    // value: the 64 hash digits wrap, and 延时 5 分钟 is looked for as 延时5分钟.
    for (const QString& part : {QStringLiteral("证据包"), QStringLiteral("1001"), QStringLiteral("换机"), QStringLiteral("离开页面"), sha,
                                QStringLiteral("文本比较"), QStringLiteral("3 批"), QStringLiteral("监考操作"), QStringLiteral("延时 5 分钟"),
                                QStringLiteral("未确认")})
        EXPECT_TRUE(QString(said).remove(QRegularExpression(QStringLiteral("\\s"))).contains(QString(part).remove(u' ')))
            << part.toStdString() << "\n" << said.toStdString(); // the page wraps the long hash
    const json j = json::parse(readAll(journal).toStdString());
    EXPECT_EQ(j["sha256"], sha.toStdString());
    EXPECT_EQ(j["batches"].size(), 3u);
    EXPECT_EQ(j["batches"][2]["events"][0]["s"], "晓");
    // Two of the five stored actions remain: the one at 08:59, which names no attempt, and the one
    // that names a-1.
    ASSERT_EQ(j["actions"].size(), 2u);
    EXPECT_EQ(j["actions"][0]["action"], "延时");
    EXPECT_EQ(j["actions"][1]["action"], "暂停");
    EXPECT_EQ(j["actions"][1]["confirmed"], "");
    for (const char* absent : {"收卷", "别看旁边", "解除锁定"})
        EXPECT_FALSE(said.contains(QString::fromUtf8(absent))) << absent;
    // Keeps a copy for viewing when the variable is set. QFile::copy does not overwrite, so an
    // older evidence.pdf in that folder stays as it is.
    if (const QString dir = qEnvironmentVariable("RAVLIN_SCREENSHOT_DIR"); !dir.isEmpty())
        QFile::copy(fromTool, dir + QStringLiteral("/evidence.pdf"));
}

TEST(ReplayWindow, APracticeIsShownAgainWithTheArticleItsJournalKept)
{
    TestFolder folder;
    journalledResults(folder);
    DataModule1->FDConnection1.exec(QStringLiteral("insert into 联网练习 (_id,_ksid,开始时间,结束时间,总字数,正确字数,尝试号) "
                                                   "values (3,1,'2026-12-01 10:00:00','2026-12-01 10:01:00',5,2,'p-1')"));
    // The practice row has no article text, so the replay has to take it from the start event. The
    // attempt number p-1 links the row to this journal.
    const json events = json::array({json{{"t", 0}, {"e", "start"}, {"article", "练习文章"}}, change(400, 0, 0, "练习")});
    DataModule1->FDConnection1.exec(QStringLiteral("insert into 答题日志 values ('practice',0,1,'p-1',1,?,'2026-12-01 10:00:30')"),
                                    {QString::fromStdString(events.dump())});
    {
        Tf_lxcj w;
        w.show();
        // Both ends of the range are the same day, so the range includes its last day. One row is
        // expected although the folder also holds exam results, which this window does not list.
        w.cxDateEdit1->setDate(QDate(2026, 12, 1));
        w.cxDateEdit2->setDate(QDate(2026, 12, 1));
        w.btn_ref_da->click();
        ASSERT_EQ(w.tvgrid1->model()->rowCount(), 1);
        w.tvgrid1->setCurrentIndex(w.tvgrid1->model()->index(0, 1));
        QString article, typed;
        ModalScript script;
        script.when<Tf_replay>([&](Tf_replay& view) {
            article = view.articleView->toPlainText();
            typed = view.typedView->toPlainText();
            view.close();
        });
        w.btn_replay->click();
        ASSERT_EQ(script.ran, 1);
        EXPECT_EQ(article, QStringLiteral("练习文章"));
        EXPECT_EQ(typed, QStringLiteral("练习"));
    }
    delete DataModule1;
    DataModule1 = nullptr;
}

TEST(ReplayWindow, TheArticleIsMarkedWhereTheServerCountsTheTypingReached)
{
    // 不 skipped: the mark stands on the next character to type, not at the count of characters
    // typed; a third 处 stands in place of 闻, as the server counts it, so 啼 is next.
    const json events = json::array({change(100, 0, 0, "春眠觉晓"), change(200, 4, 0, "，处处处")});
    Tf_replay view(nullptr, replay::Journal::FromBatches({events.dump()}), QStringLiteral("春眠不觉晓，处处闻啼鸟"), QStringLiteral("x"));
    // At 100 four characters are typed, and counting alone would point at 晓; with 不 skipped, 晓 is
    // already done and the comma is next. At 200 eight are typed, which would point at 闻, but with
    // the skip and the third 处 in the place of 闻 the typing has reached 啼.
    const std::pair<long long, const char*> cases[] = {{100, "，"}, {200, "啼"}};
    for (const auto& [t, next] : cases) {
        view.SeekTo(t);
        EXPECT_EQ(view.articleView->extraSelections().value(0).cursor.selectedText(), QString::fromUtf8(next)) << t;
    }
}

} // namespace
