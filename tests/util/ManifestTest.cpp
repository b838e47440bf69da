/*
 * Builds small folder trees, has the update manifest written for them and compares its lines, each
 * a backslash path, a bar and a digest. The manifest is decoded from code page 936 and sorted
 * first, because the order in which a directory is read is not fixed. Expected digests come from
 * the same MD5File function, so these tests check which files are listed and how, not the digest
 * algorithm. Width conversion of text is tested at the end.
 */
#include "support/TestFolder.h"
#include "util/CodePage.h"
#include "util/Common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <future>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

QString md5Of(const QByteArray& bytes)
{
    TestFolder f;
    f.write(QStringLiteral("x"), bytes);
    return MD5File(f.file(QStringLiteral("x")));
}

// "a\r\nb\r\n" splits into "a", "b" and an empty last piece, which is dropped. An empty manifest
// splits into one empty piece and so gives an empty list.
QStringList manifestLines(const QByteArray& bytes)
{
    QStringList lines = cp936::toUnicode(bytes).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.isEmpty() || lines.back().isEmpty()) << "every line ends with CR LF";
    lines.removeLast();
    lines.sort();
    return lines;
}

// googletest builds a new fixture for each test, so each starts with its own root and an empty
// UpdateClient folder.
class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override { QDir(root.path()).mkpath(QStringLiteral("UpdateClient")); }
    QString folder() const { return root.file(QStringLiteral("UpdateClient")); } // no trailing separator
    void put(const QString& relative, const QByteArray& bytes)
    {
        // For "sub/b.txt" the path part is "sub"; for "a.txt" it is ".", which exists already, and
        // mkpath accepts that.
        QDir(folder()).mkpath(QFileInfo(relative).path());
        root.write(QStringLiteral("UpdateClient/") + relative, bytes);
    }
    QByteArray manifest() const { return root.read(QStringLiteral("UpdateClient/UpdateFile.md5")); }
    TestFolder root;
};

TEST_F(ManifestTest, EmptyFolderGivesAnEmptyFile)
{
    MakeUpdateFileMd5(folder());
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/UpdateFile.md5")));
    EXPECT_EQ(manifest(), QByteArray());
}

TEST_F(ManifestTest, FilesAtAnyDepthIncludingHiddenOnesWithPathsFromTheFolder)
{
    put(QStringLiteral("a.txt"), "alpha");
    put(QStringLiteral("sub/b.txt"), "beta");
    put(QStringLiteral("sub/deeper/.hidden"), "gamma");
    put(QStringLiteral("客户端.exe"), "delta");
    int pumped = 0;
    MakeUpdateFileMd5(folder(), [&] { ++pumped; });
    // The expected lines are written in sorted order to match manifestLines.
    EXPECT_EQ(manifestLines(manifest()),
              (QStringList{QStringLiteral("\\a.txt|") + md5Of("alpha"), QStringLiteral("\\sub\\b.txt|") + md5Of("beta"),
                           QStringLiteral("\\sub\\deeper\\.hidden|") + md5Of("gamma"),
                           QStringLiteral("\\客户端.exe|") + md5Of("delta")}));
    // manifestLines sees only decoded text, so the raw bytes are searched as well to prove the
    // name is stored in code page 936.
    EXPECT_TRUE(manifest().contains(cp936::fromUnicode(QStringLiteral("\\客户端.exe|"))));
    EXPECT_GE(pumped, 6); // every directory entry, "." and ".." included
}

TEST_F(ManifestTest, SecondManifestListsTheFirstWithItsDigest)
{
    put(QStringLiteral("a.txt"), "alpha");
    MakeUpdateFileMd5(folder());
    const QByteArray first = manifest();
    EXPECT_FALSE(first.contains("UpdateFile.md5"));
    // The expected digest is that of the first manifest's bytes, so the second run has to read the
    // old file before replacing it.
    MakeUpdateFileMd5(folder());
    EXPECT_TRUE(manifestLines(manifest()).contains(QStringLiteral("\\UpdateFile.md5|") + md5Of(first)));
}

TEST_F(ManifestTest, DepthFirstSubfolderContentsStandTogether)
{
    for (const char* p : {"s/a/1", "s/a/2", "s/a/3", "s/b/1", "s/b/2", "s/b/3", "s/x", "y"})
        put(QString::fromLatin1(p), p);
    QStringList lines;
    CollectFileMd5(&lines, folder(), QStringLiteral(".*"), folder());
    ASSERT_EQ(lines.size(), 8);
    for (const char* sub : {"\\s\\a\\", "\\s\\b\\"}) {
        QList<int> at;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String(sub)))
                at << i;
        ASSERT_EQ(at.size(), 3);
        // Three lines stand together when their first and last positions differ by 2, as in 4, 5,
        // 6; a foreign line in between would make it 3. The order within a folder is left open.
        EXPECT_EQ(at.back() - at.front(), 2) << sub << " listed where the folder is met";
    }
}

TEST_F(ManifestTest, ExtensionFilterAndBaseFolderRemovalEverywhere)
{
    put(QStringLiteral("a.TXT"), "a");
    put(QStringLiteral("b.bin"), "b");
    QStringList lines;
    // The folder comes with blanks around it and a trailing slash, and the filter in another case
    // than the file's extension. The base "/" is removed wherever it occurs, not just at the
    // front, so /tmp/r/UpdateClient/a.TXT becomes tmprUpdateClienta.TXT.
    CollectFileMd5(&lines, QStringLiteral("  ") + folder() + QStringLiteral("/ "), QStringLiteral(".txt"), QStringLiteral("/"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QString(folder()).remove(u'/') + QStringLiteral("a.TXT|"))) << lines[0].toStdString();
    CollectFileMd5(nullptr, folder(), QStringLiteral(".*"), folder()); // no list: nothing happens
}

TEST_F(ManifestTest, GbkNamesAreDigestedLinksToFoldersNotFollowedAndBarsLeftOut)
{
    put(QStringLiteral("a.txt"), "alpha");
    const QByteArray gbkName = cp936::fromUnicode(QStringLiteral("考试.txt")); // as a Windows tool leaves it
    {
        // The name is built from raw bytes and opened with fopen, because QFile would encode it in
        // the system's own encoding and not leave GBK bytes on disk.
        const QByteArray native = QFile::encodeName(folder()) + '/' + gbkName;
        FILE* f = std::fopen(native.constData(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("gbk", f);
        std::fclose(f);
    }
    QDir(folder()).mkpath(QStringLiteral("sub"));
    // This link leads back to the folder above it, so a walk that followed it would go round
    // through sub/up/sub/up.
    ASSERT_TRUE(QFile::link(QStringLiteral(".."), folder() + QStringLiteral("/sub/up")));
    // The bar separates path and digest in a manifest line, so a name containing one could not be
    // read back unambiguously.
    put(QStringLiteral("a|b.txt"), "bar");
    MakeUpdateFileMd5(folder());
    EXPECT_EQ(manifestLines(manifest()),
              (QStringList{QStringLiteral("\\a.txt|") + md5Of("alpha"), QStringLiteral("\\考试.txt|") + md5Of("gbk")}));
}

// A FIFO would block the walk in its open for good, and a link to a device never end: only
// regular files are digested (a link to one too), the rest left out.
TEST_F(ManifestTest, OnlyRegularFilesAreDigestedSoSpecialOnesCannotHangTheWalk)
{
    put(QStringLiteral("a.txt"), "alpha");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder() + QStringLiteral("/pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder() + QStringLiteral("/zero")));
    // A relative link target is resolved from the link's own folder, so link.txt must get the
    // digest of a.txt.
    ASSERT_TRUE(QFile::link(QStringLiteral("a.txt"), folder() + QStringLiteral("/link.txt")));
    // The walk runs on its own thread so that the test can give up on it. The future's destructor
    // waits for that thread, so even an early return would hang; hence the hard exit below.
    auto walked = std::async(std::launch::async, [&] { MakeUpdateFileMd5(folder()); });
    if (walked.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the walk hangs";
        std::_Exit(1); // its thread cannot be joined
    }
    // get() rethrows an exception from the walk, which would otherwise go unnoticed.
    walked.get();
    EXPECT_EQ(manifestLines(manifest()),
              (QStringList{QStringLiteral("\\a.txt|") + md5Of("alpha"), QStringLiteral("\\link.txt|") + md5Of("alpha")}));
}

TEST_F(ManifestTest, MissingFolderRaisesTheCreationError)
{
    EXPECT_THROW(MakeUpdateFileMd5(folder() + QStringLiteral("/missing")), std::runtime_error);
}

TEST(WidthConversion, FullAndHalfWidth)
{
    // The printable ASCII characters move up by 0xFEE0, so A (0x41) becomes U+FF21; the space is
    // the exception and becomes U+3000.
    EXPECT_EQ(ToFullWidth(QStringLiteral("A b")), QString::fromUtf16(u"\uFF21\u3000\uFF42"));
    // Tabs, Chinese characters and letters already in full width stay as they are. In the other
    // direction U+FF5F stays too, as it lies just past the full-width tilde U+FF5E.
    EXPECT_EQ(ToFullWidth(QString::fromUtf16(u"中\t\uFF21~")), QString::fromUtf16(u"中\t\uFF21\uFF5E"));
    EXPECT_EQ(ToHalfWidth(QString::fromUtf16(u"\uFF21\u3000\uFF42中\uFF5F")), QString::fromUtf16(u"A b中\uFF5F"));
    const QString text = QStringLiteral("Hello, 世界! {x} 123\r\n~");
    // The round trip gives the text back because it has no full-width forms of its own; those
    // would come back as ASCII.
    EXPECT_EQ(ToHalfWidth(ToFullWidth(text)), text);
    EXPECT_EQ(ToFullWidth(text).size(), text.size());
}

} // namespace
