#include "examinees/ExamineeImport.h"
#include "examinees/SheetFiles.h"
#include "examinees/Workbook.h"
#include "support/TestFolder.h"

#include <QDir>
#include <gtest/gtest.h>
#include <random>

// Damaged workbooks: every mutation of the corpus files (bits flipped, bytes inserted or
// dropped, the file cut) is either read or refused with a workbook error; nothing else may
// happen. The corpus lives in tests/examinees/corpus; a file that once broke a reader is kept
// there. RAVLIN_FUZZ_ITERATIONS runs longer (the sanitizer build catches memory faults).
namespace {

QByteArray mutate(QByteArray bytes, std::mt19937& random)
{
    auto pick = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, std::max<qsizetype>(n - 1, 0))(random); };
    const int edits = std::uniform_int_distribution<int>(1, 6)(random);
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0: bytes[pick(bytes.size())] = static_cast<char>(random()); break;
        case 1: bytes[pick(bytes.size())] ^= static_cast<char>(1 << (random() % 8)); break;
        case 2: bytes.insert(pick(bytes.size()), QByteArray(1 + random() % 8, static_cast<char>(random()))); break;
        case 3: bytes.remove(pick(bytes.size()), 1 + random() % 16); break;
        default: bytes.truncate(pick(bytes.size())); break;
        }
    }
    return bytes;
}

TEST(WorkbookFuzz, DamagedFilesAreReadOrRefused)
{
    const int iterations = qEnvironmentVariableIsSet("RAVLIN_FUZZ_ITERATIONS") ? qEnvironmentVariableIntValue("RAVLIN_FUZZ_ITERATIONS") : 300;
    const QDir corpus(QStringLiteral(RAVLIN_SOURCE_DIR "/tests/examinees/corpus"));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 4);
    TestFolder folder;
    std::mt19937 random(20261215);
    int read = 0, refused = 0;
    for (const QString& name : files) {
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray seed = f.readAll();
        const QString target = folder.file(QStringLiteral("fuzz.") + QFileInfo(name).suffix());
        for (int i = 0; i < iterations; ++i) {
            const QByteArray bytes = mutate(seed, random);
            writeBytes(target, bytes);
            try {
                const workbook::Sheet sheet = workbook::ReadFirstSheet(target);
                examineeimport::FromSheet(sheet);
                ++read;
            } catch (const workbook::Error&) {
                ++refused;
            } catch (const std::exception& e) {
                writeBytes(folder.file(QStringLiteral("failing-") + name), bytes);
                FAIL() << name.toStdString() << " mutation " << i << " threw " << e.what();
            }
        }
    }
    EXPECT_EQ(read + refused, iterations * files.size());
    std::printf("fuzz: %d read, %d refused\n", read, refused);
}

} // namespace
