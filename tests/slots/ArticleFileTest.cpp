/*
 * Checks how the bytes of an article file become text whose lines end in CR LF. Decoding and line
 * ending are first tested apart, each from a table of cases, and then together through ReadFile on
 * real files in a temporary folder. Decode reports bad bytes by returning nothing, while ReadFile
 * throws a FileError that carries the path.
 */
#include "slots/ArticleFile.h"
#include "support/TestFolder.h"
#include "util/CodePage.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using article::Encoding;

QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8);
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        // Surrogate pairs need no special care, since each QChar is one 16-bit unit. No mark is
        // written; the cases that want one put it in front.
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

struct DecodeCase {
    const char* label;
    Encoding encoding;
    QByteArray bytes;
    std::optional<QString> text; // nothing: not text in that encoding
};

class ArticleDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ArticleDecode, ReadsTheEncodingChosen)
{
    const DecodeCase& c = GetParam();
    const std::optional<QString> text = article::Decode(c.bytes, c.encoding);
    // ASSERT rather than EXPECT: a mismatch must end the test here, or the comparison below could
    // dereference an empty optional. An empty input is still text, so its case expects a value.
    ASSERT_EQ(text.has_value(), c.text.has_value()) << c.label;
    if (c.text) {
        EXPECT_EQ(*text, *c.text) << c.label;
    }
}

const QString kChinese = QStringLiteral("打字测试abc");

// Explicit lengths keep the zero bytes that a C string would end at. "\x00\xD8" is split from "a"
// because the hex escape would otherwise swallow the letter. D8 3D DE 00 is the pair for U+1F600:
// 0x10000 + (0x3D << 10) + 0x200. The UTF-16 "ab" read as UTF-8 must be refused although zero
// bytes are legal UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArticleDecode,
    ::testing::Values(
        DecodeCase{"ANSI without a mark is code page 936", Encoding::Ansi, cp936::fromUnicode(kChinese), kChinese},
        DecodeCase{"ANSI follows a UTF-8 mark", Encoding::Ansi, "\xEF\xBB\xBF" + kChinese.toUtf8(), kChinese},
        DecodeCase{"ANSI follows a UTF-16 LE mark", Encoding::Ansi, "\xFF\xFE" + utf16(kChinese, false), kChinese},
        DecodeCase{"ANSI follows a UTF-16 BE mark", Encoding::Ansi, "\xFE\xFF" + utf16(kChinese, true), kChinese},
        DecodeCase{"UTF-8 without a mark read as ANSI is not the same text", Encoding::Ansi, kChinese.toUtf8(),
                   cp936::toUnicode(kChinese.toUtf8())},
        DecodeCase{"UTF-8", Encoding::Utf8, kChinese.toUtf8(), kChinese},
        DecodeCase{"UTF-8 skips its mark", Encoding::Utf8, "\xEF\xBB\xBF" + kChinese.toUtf8(), kChinese},
        DecodeCase{"UTF-16 LE", Encoding::Utf16LE, utf16(kChinese, false), kChinese},
        DecodeCase{"UTF-16 LE skips its mark", Encoding::Utf16LE, "\xFF\xFE" + utf16(kChinese, false), kChinese},
        DecodeCase{"UTF-16 BE skips its mark", Encoding::Utf16BE, "\xFE\xFF" + utf16(kChinese, true), kChinese},
        DecodeCase{"UTF-16 BE", Encoding::Utf16BE, utf16(kChinese, true), kChinese},
        DecodeCase{"invalid UTF-8", Encoding::Utf8, QByteArray("ab\xC3\x28", 4), std::nullopt},
        DecodeCase{"code page 936 bytes are not UTF-8", Encoding::Utf8, cp936::fromUnicode(kChinese), std::nullopt},
        DecodeCase{"an odd number of UTF-16 bytes", Encoding::Utf16LE, QByteArray("a\0b", 3), std::nullopt},
        DecodeCase{"a lone surrogate", Encoding::Utf16LE, QByteArray("\x00\xD8" "a\0", 4), std::nullopt},
        DecodeCase{"a GBK lead byte without its trail", Encoding::Ansi, QByteArray("ab\xB0", 3), std::nullopt},
        DecodeCase{"a UTF-16 file read as UTF-8", Encoding::Utf8, utf16(QStringLiteral("ab"), false), std::nullopt},
        DecodeCase{"a UTF-16 file without a mark read as ANSI", Encoding::Ansi, utf16(QStringLiteral("ab"), false),
                   std::nullopt},
        DecodeCase{"a pair of surrogates", Encoding::Utf16BE, QByteArray("\xD8\x3D\xDE\x00", 4), QStringLiteral("😀")},
        DecodeCase{"empty", Encoding::Ansi, QByteArray(), QString()}));

struct LineCase {
    const char* text;
    const char* article;
};

class ArticleLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ArticleLines, EveryLineEndsWithCrLf)
{
    EXPECT_EQ(article::NormaliseLines(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().article));
}

// Only CR followed by LF counts as one line end, so "\n\r" makes two and leaves an empty line
// between. An unfinished last line gets its CR LF, a finished one gets no second, and spaces are
// kept.
INSTANTIATE_TEST_SUITE_P(Cases, ArticleLines,
                         ::testing::Values(LineCase{"", ""}, LineCase{"a", "a\r\n"}, LineCase{"a\r\n", "a\r\n"},
                                           LineCase{"a\nb", "a\r\nb\r\n"}, LineCase{"a\rb\r", "a\r\nb\r\n"},
                                           LineCase{"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
                                           LineCase{"a\n\rb", "a\r\n\r\nb\r\n"},
                                           LineCase{"\n", "\r\n"}, LineCase{"  x  \n", "  x  \r\n"}));

TEST(ArticleFile, ReadsDecodesAndEndsTheLines)
{
    TestFolder folder;
    // The UTF-8 mark must win over the Ansi passed below.
    folder.write(QStringLiteral("a.txt"), "\xEF\xBB\xBF" + QStringLiteral("第一行\n第二行").toUtf8());
    EXPECT_EQ(article::ReadFile(folder.file(QStringLiteral("a.txt")), Encoding::Ansi),
              QStringLiteral("第一行\r\n第二行\r\n"));
}

TEST(ArticleFile, RefusalsNameTheFile)
{
    TestFolder folder;
    folder.write(QStringLiteral("bad.txt"), QByteArray("ab\xC3\x28", 4));
    folder.write(QStringLiteral("big.txt"), QByteArray(article::kMaxFileBytes + 1, 'a'));
    // The limit is inclusive: this size is read, one byte more is refused.
    folder.write(QStringLiteral("limit.txt"), QByteArray(article::kMaxFileBytes, 'a'));
    for (const QString& name : {QStringLiteral("bad.txt"), QStringLiteral("big.txt"), QStringLiteral("missing.txt")}) {
        try {
            article::ReadFile(folder.file(name), Encoding::Utf8);
            ADD_FAILURE() << name.toStdString() << " was accepted";
        } catch (const article::FileError& e) {
            // The message is compared as UTF-8 and must hold the full path, not just the name.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(folder.file(name))) << e.what();
        }
    }
    // The file is one line without an end, so the text grows by the two characters of CR LF.
    EXPECT_EQ(article::ReadFile(folder.file(QStringLiteral("limit.txt")), Encoding::Utf8).size(),
              article::kMaxFileBytes + 2);
}

} // namespace
