/*
 * Checks the MD5 functions at three levels: raw bytes, text and files. The byte level is compared
 * with published digests, and the text and file tests then use MD5Bytes as their reference, so a
 * fault there shows up first in the table of cases. Text is digested in its GBK form, and a file
 * that cannot be read gives the digest of no bytes instead of an error.
 */
#include "support/TestFolder.h"
#include "util/CodePage.h"
#include "util/Common.h"
#include "util/XEMD5.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The MD5 digest of zero bytes, also the answer for missing and unreadable files.
constexpr const char* kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

struct Rfc1321Case {
    const char* input;
    const char* digest;
};

class Rfc1321Test : public ::testing::TestWithParam<Rfc1321Case> {};

TEST_P(Rfc1321Test, PublishedDigests)
{
    EXPECT_EQ(DigestToHex(MD5Bytes(QByteArray(GetParam().input))), QByteArray(GetParam().digest));
}

// The lengths matter as MD5 works on 64-byte blocks and appends at least 9 bytes of padding and
// length. The 62-byte input needs 62 + 9 = 71 bytes, so its padding spills into a second block;
// the 80-byte input fills one block and leaves 16 bytes over.
INSTANTIATE_TEST_SUITE_P(
    Suite, Rfc1321Test,
    ::testing::Values(
        Rfc1321Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Rfc1321Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
        Rfc1321Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
        Rfc1321Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        Rfc1321Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        Rfc1321Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        Rfc1321Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                    "57edf4a22be3c955ac49da2e2107b67a"}));

// Splitting "message digest" into 4 and 10 bytes must give the digest of the whole, so the context
// has to carry an unfinished block between updates.
TEST(MD5, UpdateInPiecesAndContextIsReusableAfterFinal)
{
    MD5Context ctx;
    MD5Init(ctx);
    MD5Update(ctx, "mess", 4);
    MD5Update(ctx, "age digest", 10);
    EXPECT_EQ(DigestToHex(MD5Final(ctx)), QByteArray("f96b697d7cb7938d525a2f31aaf161d0"));
    // MD5Init must clear everything the first message left behind; any remainder would change the
    // digest of the empty message that follows.
    MD5Init(ctx);
    EXPECT_EQ(DigestToHex(MD5Final(ctx)), QByteArray(kEmptyDigest));
}

TEST(MD5String, DigestsTheGbkBytesOfTheText)
{
    const QString text = QStringLiteral("管理员密码");
    EXPECT_EQ(MD5String(text), QString::fromLatin1(DigestToHex(MD5Bytes(cp936::fromUnicode(text)))));
    // Guards against digesting the UTF-8 bytes, which would go unnoticed with plain ASCII text
    // because both encodings agree there.
    EXPECT_NE(MD5String(text), QString::fromLatin1(DigestToHex(MD5Bytes(text.toUtf8()))));
    EXPECT_EQ(cp936::fromUnicode(QStringLiteral("中")), QByteArray("\xD6\xD0"));
    EXPECT_EQ(MD5String(QString()), QLatin1String(kEmptyDigest));
    EXPECT_EQ(MD5String(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_NE(MD5String(QStringLiteral("Abc")), MD5String(QStringLiteral("abc")));
}

TEST(MD5File, EmptyMissingAndRegularFiles)
{
    TestFolder folder;
    folder.write(QStringLiteral("empty"), {});
    folder.write(QStringLiteral("abc"), "abc");
    EXPECT_EQ(MD5File(folder.file(QStringLiteral("empty"))), QLatin1String(kEmptyDigest));
    // A missing file gives the same result as an empty one, so callers cannot tell the two apart
    // by the digest.
    EXPECT_EQ(MD5File(folder.file(QStringLiteral("missing"))), QLatin1String(kEmptyDigest));
    EXPECT_EQ(MD5File(folder.file(QStringLiteral("abc"))), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(MD5File, FileLargerThanTheReadBufferIsDigestedWhole)
{
    TestFolder folder;
    // The 17 bytes beyond 3 MiB make the last read a partial one for a buffer of a round size. A
    // stale buffer tail or a dropped remainder would change the digest.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + 7);
    folder.write(QStringLiteral("中文名.bin"), big);
    EXPECT_EQ(MD5File(folder.file(QStringLiteral("中文名.bin"))), QString::fromLatin1(DigestToHex(MD5Bytes(big))));
}

TEST(MD5File, UnreadableFileGivesTheEmptyDigest)
{
    TestFolder folder;
    // A folder opens but cannot be read: counts as unreadable.
    EXPECT_EQ(MD5File(folder.path()), QLatin1String(kEmptyDigest));
}

} // namespace
