// Runs: QT_QPA_PLATFORM=offscreen build/bench/slot_save_bench
// Saving a new slot (2,000-examinee roster, 10,000-character article, thirteen settings)
// against the bare SQLite inserts of the same rows in one transaction: target median under
// 300 ms, ratio within 3. Opening the editor on that slot: under 200 ms. The roster picker over a
// register of 20,000. Reading a 1 MB
// article file in each encoding: under 100 ms.
#include "BenchFolder.h"
#include "RatioReporter.h"
#include "data/DataModule.h"
#include "data/Schema.h"
#include "slots/ArticleFile.h"
#include "slots/RosterPicking.h"
#include "slots/SlotEditing.h"
#include "slots/w_kscc_info.h"
#include "slots/w_ksda_dr.h"
#include "util/CodePage.h"

#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kExaminees = 2000;
constexpr int kRegister = 20000;
constexpr int kArticleChars = 10000;
QString g_folder;
QString g_article;
// Stays -1 until BM_SaveSlot stores the id of a slot it has saved. BM_OpenEditor reads it, so the
// save benchmark has to run first for the editor to open a full slot.
int g_savedSlot = -1;

// Repeatable text: the generator starts from the same seed on every call, so two runs measure the
// same article. A line break follows every lineLength characters and comes on top of chars: 10,000
// characters in lines of 60 get 166 breaks, 10,332 code units in all.
QString chineseText(int chars, int lineLength)
{
    static const QString pool = QStringLiteral("的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严");
    QString text;
    text.reserve(chars + chars / lineLength * 2 + 2);
    quint32 x = 12345;
    for (int i = 0; i < chars; ++i) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very short periods, so they are shifted
        // out before the index is taken.
        text += pool[(x >> 8) % pool.size()];
        if ((i + 1) % lineLength == 0)
            text += QLatin1String("\r\n");
    }
    return text;
}

void BM_SaveSlot(benchmark::State& state)
{
    SlotForm form;
    form.name = QStringLiteral("基准场次");
    form.articleName = QStringLiteral("随机生成");
    form.articleText = g_article;
    for (auto _ : state) {
        // Only SaveSlot is timed. Loading the new slot and picking the roster happen while the
        // clock is paused. The inner block ends before the clock resumes, which keeps the
        // destructors of picker and editor out of the result too.
        state.PauseTiming();
        {
            SlotEditor editor(*DataModule1);
            editor.LoadSlot(-1);
            RosterPicker picker(*DataModule1);
            picker.Open();
            QList<int> rows;
            for (int r = 0; r < kExaminees; ++r)
                rows << r;
            picker.SetSelectedChosen(rows, 1);
            picker.AddChosen(*editor.FDQry_da, editor.CCID);
            state.ResumeTiming();
            editor.SaveSlot(form);
            state.PauseTiming();
            g_savedSlot = editor.CCID;
        }
        state.ResumeTiming();
    }
}

// The same rows with prepared statements in one transaction, nothing else.
void BM_BareInserts(benchmark::State& state)
{
    sqlite3* db = DataModule1->FDConnection1.handle();
    const QByteArray article = g_article.toUtf8();
    // An iteration takes 2,015 ids: one slot, one article, 13 settings and 2,000 roster rows. The
    // first slot is 5000000 and the next 5002015. A plain local would start again at 5000000 when
    // the function is called for the next repetition and collide with rows already stored.
    static int nextId = 5000000; // across repetitions: every row is new
    auto prepare = [db](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        return st;
    };
    for (auto _ : state) {
        const int slot = nextId++;
        // Without an explicit transaction SQLite would commit after every insert, and the baseline
        // would measure commits instead of inserts.
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_stmt* s = prepare("insert into 考试场次 (_id,场次名称,创建时间,结束,禁用,备注) values (?,?,?,0,0,'')");
        sqlite3_bind_int(s, 1, slot);
        sqlite3_bind_text(s, 2, "基准场次", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, "2026-12-15 10:00:00", -1, SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_finalize(s);
        s = prepare("insert into 考试文章 (_id,_ccid,文章名称,考试文章) values (?,?,?,?)");
        sqlite3_bind_int(s, 1, nextId++);
        sqlite3_bind_int(s, 2, slot);
        sqlite3_bind_text(s, 3, "随机生成", -1, SQLITE_STATIC);
        // The byte length is passed, so SQLite need not search for the terminator. SQLITE_STATIC
        // avoids a copy and is valid because article outlives the statement.
        sqlite3_bind_text(s, 4, article.constData(), static_cast<int>(article.size()), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_finalize(s);
        s = prepare("insert into 系统设置 (_id,_ccid,Name,Value) values (?,?,?,?)");
        for (int i = 0; i < 13; ++i) {
            sqlite3_bind_int(s, 1, nextId++);
            sqlite3_bind_int(s, 2, slot);
            sqlite3_bind_text(s, 3, "名称", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 4, "True", -1, SQLITE_STATIC);
            sqlite3_step(s);
            // A stepped statement must be reset before it can be bound again. The reset keeps the
            // compiled SQL, so the 13 rows share one prepare.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        s = prepare("insert into 场次档案 (_id,_ccid,_ksid,考生号,姓名,身份证号) values (?,?,?,?,?,?)");
        for (int i = 0; i < kExaminees; ++i) {
            const QByteArray number = QByteArray::number(100000 + i);
            const QByteArray name = QStringLiteral("考生%1").arg(i).toUtf8();
            sqlite3_bind_int(s, 1, nextId++);
            sqlite3_bind_int(s, 2, slot);
            // Matches the register filled in main: i = 0 gives _ksid 1 with number 100000, the
            // same pair as the first register row.
            sqlite3_bind_int(s, 3, i + 1);
            // number and name die at the end of each pass while the statement lives on, so SQLite
            // is told to take its own copies.
            sqlite3_bind_text(s, 4, number.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 5, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 6, "110101199001011234", -1, SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError(sqlite3_errmsg(db));
    }
}

void BM_OpenEditor(benchmark::State& state)
{
    for (auto _ : state) {
        // A new form for each iteration, so construction and destruction are timed along with
        // FormShow.
        Tf_kscc_info editor;
        editor.Tag = g_savedSlot;
        editor.FormShow();
        benchmark::DoNotOptimize(editor.Form());
    }
}

// The picker on a register of 20,000: open it, tick all, add them to a new slot's roster.
void BM_PickWholeRegister(benchmark::State& state)
{
    for (auto _ : state) {
        SlotEditor editor(*DataModule1);
        editor.LoadSlot(-1);
        TF_ksda_dr picker;
        picker.Tag = -1;
        // The picker adds straight into the editor's roster dataset. The editor is declared first
        // and so destroyed last, which keeps the dataset alive as long as the picker.
        picker.FDQry_Boot = editor.FDQry_da;
        picker.FormShow();
        picker.N1Click();
        picker.cxButton3Click();
        if (editor.FDQry_da->recordCount() != kRegister)
            state.SkipWithError("not every examinee was added");
    }
}
BENCHMARK(BM_PickWholeRegister)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_ReadArticleFile(benchmark::State& state)
{
    static const char* const names[] = {"ansi.txt", "utf8.txt", "utf16le.txt", "utf16be.txt"};
    // The benchmark argument, 0 to 3, is both the index into names and the Encoding value, so the
    // array must keep the order of that enum.
    const auto encoding = static_cast<article::Encoding>(state.range(0));
    const QString file = g_folder + QLatin1String(names[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(article::ReadFile(file, encoding));
    state.SetLabel(names[state.range(0)]);
}

// The fixed count limits how far the database grows: 3 iterations by 5 repetitions leave 15 slots
// and 30,000 roster rows.
BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadArticleFile)->Unit(benchmark::kMillisecond)->DenseRange(0, 3)->Repetitions(3);

void writeFiles()
{
    // As large as the limit allows in the widest encoding (UTF-8: 3 bytes a character).
    const QString text = chineseText(340000, 60);
    QByteArray utf16le, utf16be;
    for (const QChar c : text) {
        // Low byte first here, high byte first below: 的 is U+7684 and becomes 84 76 in one file
        // and 76 84 in the other. No byte order mark is written.
        utf16le.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
        utf16be.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode() & 0xFF));
    }
    const std::pair<const char*, QByteArray> files[] = {
        {"ansi.txt", cp936::fromUnicode(text)}, {"utf8.txt", text.toUtf8()}, {"utf16le.txt", utf16le}, {"utf16be.txt", utf16be}};
    for (const auto& [name, bytes] : files) {
        QFile f(g_folder + QLatin1String(name));
        f.open(QIODevice::WriteOnly);
        // Content over the limit is cut to one byte below it. Shorter content is written whole,
        // since left() with a larger count returns the entire array.
        f.write(bytes.left(article::kMaxFileBytes - (bytes.size() > article::kMaxFileBytes ? 1 : 0)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which chooses its platform plugin when constructed. A value
    // already set by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.path() + u'/';
    {
        // This block closes the setup connection before the data module opens the same folder.
        bench::CreateDataDb(g_folder);
        Database db;
        db.open(g_folder + QStringLiteral("data.db"), TDataModule1::DatabaseFile(g_folder).key);
        db.startTransaction();
        // Ids run from 1 to 20000 and numbers from 100000 to 119999.
        for (int i = 0; i < kRegister; ++i)
            db.exec(QStringLiteral("insert into 考生档案 (_id,考生号,姓名,密码,身份证号,选择) values (?,?,?,'pw','110101199001011234',0)"),
                    {i + 1, QString::number(100000 + i), QStringLiteral("考生%1").arg(i)});
        db.commit();
    }
    // The benchmarks reach the database through this global, so it must exist before they run.
    DataModule1 = new TDataModule1(g_folder);
    g_article = chineseText(kArticleChars, 60);
    writeFiles();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double save = reporter.time("BM_SaveSlot"), bare = reporter.time("BM_BareInserts");
    std::printf("\nslot save median %.1f ms (target < 300), bare inserts %.1f ms, ratio %.2f (goal <= 3)\n", save, bare,
                save / bare);
    std::printf("editor open median %.1f ms (target < 200)\n", reporter.time("BM_OpenEditor"));
    std::printf("picker: open, tick and add a register of %d: %.1f ms\n", kRegister, reporter.time("BM_PickWholeRegister"));
    // Deleted by hand so that the module is gone before dir, destroyed on return, removes the
    // folder.
    delete DataModule1;
    return 0;
}
