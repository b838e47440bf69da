/*
 * Checks IniFile against real files: the reading tests put exact bytes into a TestFolder, open an
 * IniFile on the path and compare what the Read methods return. The writing tests go on to compare
 * the bytes left on disk, so encoding, line ends and the order of entries count as well as values.
 * Integer and boolean parsing run as tables of cases, where the default is part of the check
 * because text that cannot be parsed must give it back. Reads after a write go through the same
 * IniFile object, which has to show the new value at once.
 */
#include "support/TestFolder.h"
#include "util/CodePage.h"
#include "util/IniFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// One value text and the integer it must read as. An expected 32201 means the text is refused,
// since that is the default the test passes in.
struct IntegerCase {
    const char* text;
    int expected;
};

class IniIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

// The default is 32201 rather than 0, so a refused text cannot be mistaken for one that was parsed
// as zero.
TEST_P(IniIntegerTest, ReadsIntegerTextOrDefault)
{
    TestFolder folder;
    // An empty text leaves the line "端口=", a key that is present without a value, and this too
    // must give the default.
    folder.write(QStringLiteral("Config.ini"), QByteArray("[配置]\r\n端口=") + GetParam().text + "\r\n");
    const IniFile ini(folder.file(QStringLiteral("Config.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("配置"), QStringLiteral("端口"), 32201), GetParam().expected);
}

// Blanks around a number are dropped, and both "0x10" and "$10" are hexadecimal, giving 16. A
// number must fill the whole text: "12abc" gives the default, not 12. 99999999999 is above
// 2147483647, the largest 32-bit int, and gives the default rather than a wrapped value.
INSTANTIATE_TEST_SUITE_P(Cases, IniIntegerTest,
                         ::testing::Values(IntegerCase{"8080", 8080}, IntegerCase{" 42 ", 42}, IntegerCase{"-7", -7},
                                           IntegerCase{"0x10", 16}, IntegerCase{"$10", 16}, IntegerCase{"abc", 32201},
                                           IntegerCase{"", 32201}, IntegerCase{"12abc", 32201},
                                           IntegerCase{"99999999999", 32201}));

struct BoolCase {
    const char* text; // nullptr: key absent
    bool def;
    bool expected;
};

class IniBoolTest : public ::testing::TestWithParam<BoolCase> {};

// Booleans are read as numbers: nonzero is true, so "2" is true. The word "true" is no number and
// yields whatever default was passed, which is why it stands in the table with both defaults.
TEST_P(IniBoolTest, ReadsBooleansAsTheProfileApiDoes)
{
    TestFolder folder;
    QByteArray text = "[OEM]\r\n";
    // The key's line is left out altogether for nullptr, a different case from a key with an empty
    // value.
    if (GetParam().text)
        text += QByteArray("IsOem=") + GetParam().text + "\r\n";
    folder.write(QStringLiteral("Oem.ini"), text);
    const IniFile ini(folder.file(QStringLiteral("Oem.ini")));
    EXPECT_EQ(ini.ReadBool(QStringLiteral("OEM"), QStringLiteral("IsOem"), GetParam().def), GetParam().expected);
}

// The numeric cases pair each text with the opposite default ("1" with false, "0" with true), so
// they cannot pass by merely returning the default.
INSTANTIATE_TEST_SUITE_P(Cases, IniBoolTest,
                         ::testing::Values(BoolCase{"1", false, true}, BoolCase{"0", true, false},
                                           BoolCase{"2", false, true}, BoolCase{"true", false, false},
                                           BoolCase{"true", true, true}, BoolCase{nullptr, false, false},
                                           BoolCase{nullptr, true, true}));

TEST(IniFile, SectionsAndKeysIgnoreCaseAndMissingFileGivesDefaults)
{
    TestFolder folder;
    // The file also has bare LF line ends and blanks around "=", and the value must still come out
    // as 5.
    folder.write(QStringLiteral("a.ini"), "[Server]\n;Port=6\nPort = 5\n"); // a comment is no key, even before it
    const IniFile ini(folder.file(QStringLiteral("a.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SERVER"), QStringLiteral("port"), 0), 5);
    EXPECT_EQ(ini.ReadString(QStringLiteral("server"), QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
    // Nothing wrote none.ini. Opening it must not fail, and each read falls back to its default.
    const IniFile none(folder.file(QStringLiteral("none.ini")));
    EXPECT_EQ(none.ReadString(QStringLiteral("数据库"), QStringLiteral("数据库"), QStringLiteral("data.db")), QStringLiteral("data.db"));
    EXPECT_FALSE(QFile::exists(none.fileName())); // reading never creates the file
}

TEST(IniFile, FirstOfTwoEqualKeysWins)
{
    TestFolder folder;
    folder.write(QStringLiteral("Config.ini"), "[配置]\r\n端口=1\r\n端口=2\r\n");
    const IniFile ini(folder.file(QStringLiteral("Config.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("配置"), QStringLiteral("端口"), 0), 1);
}

// The second [配置] is ignored even for a key that only it has: 用户 stands there alone, yet the read
// gives the default 无. Sections of the same name are not merged.
TEST(IniFile, OnlyTheFirstSectionOfANameIsRead)
{
    TestFolder folder;
    folder.write(QStringLiteral("Config.ini"), "[配置]\r\n端口=1\r\n[其它]\r\n[配置]\r\n端口=2\r\n用户=x\r\n");
    const IniFile ini(folder.file(QStringLiteral("Config.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("配置"), QStringLiteral("端口"), 0), 1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("配置"), QStringLiteral("用户"), QStringLiteral("无")), QStringLiteral("无"));
}

// The middle line is in GBK between UTF-8 lines, so no single encoding fits the whole file. The
// key after it must read correctly too, which rules out switching to GBK for everything that
// follows.
TEST(IniFile, AUtf8FileWithOneGbkLineReadsEveryKeyAndIsWrittenBackInGbk)
{
    TestFolder folder;
    folder.write(QStringLiteral("db.ini"), QStringLiteral("[数据库]\r\n数据库=考试.db\r\n").toUtf8() +
                                               cp936::fromUnicode(QStringLiteral("密码=口令\r\n")) +
                                               QStringLiteral("字库密码=字库\r\n").toUtf8());
    IniFile ini(folder.file(QStringLiteral("db.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("数据库"), QStringLiteral("数据库"), QString()), QStringLiteral("考试.db"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("数据库"), QStringLiteral("密码"), QString()), QStringLiteral("口令"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("数据库"), QStringLiteral("字库密码"), QString()), QStringLiteral("字库"));
    // Changing one value rewrites the whole file in GBK: the lines that were UTF-8 are converted
    // as well, and the changed entry keeps its place between its neighbours.
    ini.WriteString(QStringLiteral("数据库"), QStringLiteral("密码"), QStringLiteral("新"));
    EXPECT_EQ(folder.read(QStringLiteral("db.ini")),
              cp936::fromUnicode(QStringLiteral("[数据库]\r\n数据库=考试.db\r\n密码=新\r\n字库密码=字库\r\n")));
}

TEST(IniFile, ReadsAGbkFileAndWritesItBackInGbk)
{
    TestFolder folder;
    folder.write(QStringLiteral("db.ini"), cp936::fromUnicode(QStringLiteral("[数据库]\r\n数据库=考试.db\r\n")));
    IniFile ini(folder.file(QStringLiteral("db.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("数据库"), QStringLiteral("数据库"), QString()), QStringLiteral("考试.db"));
    // The key is new to an existing section, so it is added at that section's end. The file keeps
    // its GBK encoding even though UTF-8 could hold the text.
    ini.WriteString(QStringLiteral("数据库"), QStringLiteral("密码"), QStringLiteral("新"));
    EXPECT_EQ(folder.read(QStringLiteral("db.ini")),
              cp936::fromUnicode(QStringLiteral("[数据库]\r\n数据库=考试.db\r\n密码=新\r\n")));
}

TEST(IniFile, ReadsUtf16WithByteOrderMark)
{
    TestFolder folder;
    const QString text = QStringLiteral("[配置]\r\n端口=4000\r\n");
    // These two bytes are the mark of little-endian UTF-16. The code units appended next are in
    // the machine's own order, so the data matches the mark on a little-endian machine.
    QByteArray bytes("\xFF\xFE");
    // The length is in bytes, and each UTF-16 code unit takes two.
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    folder.write(QStringLiteral("Config.ini"), bytes);
    IniFile ini(folder.file(QStringLiteral("Config.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("配置"), QStringLiteral("端口"), 0), 4000);
    ini.WriteInteger(QStringLiteral("配置"), QStringLiteral("端口"), 4001);
    // A write must keep the mark; without it the UTF-16 text could not be recognised on the next
    // read.
    EXPECT_TRUE(folder.read(QStringLiteral("Config.ini")).startsWith("\xFF\xFE"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("配置"), QStringLiteral("端口"), 0), 4001);
}

// Starts without a file, so the first write has to create it. Entries stand in the order they were
// first written: the last call turns 默认密码=0 into 默认密码=1 on its first line instead of adding
// another. A blank line separates the new section from the one before.
TEST(IniFile, WritesReplaceOrAddEntriesAndBooleansAsDigits)
{
    TestFolder folder;
    IniFile ini(folder.file(QStringLiteral("Config.ini")));
    ini.WriteBool(QStringLiteral("配置"), QStringLiteral("默认密码"), false);
    ini.WriteInteger(QStringLiteral("配置"), QStringLiteral("端口"), 1234);
    ini.WriteString(QStringLiteral("随机文本"), QStringLiteral("随机率"), QStringLiteral("8"));
    ini.WriteBool(QStringLiteral("配置"), QStringLiteral("默认密码"), true);
    EXPECT_EQ(QString::fromUtf8(folder.read(QStringLiteral("Config.ini"))),
              QStringLiteral("[配置]\r\n默认密码=1\r\n端口=1234\r\n\r\n[随机文本]\r\n随机率=8\r\n"));
}

TEST(IniFile, RefusedWriteNamesTheFile)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("nowhere/Config.ini")); // folder does not exist
    IniFile ini(path);
    try {
        ini.WriteInteger(QStringLiteral("配置"), QStringLiteral("端口"), 1);
        // Reached only if the write returned normally; a silent failure would lose the setting
        // without the caller knowing.
        FAIL() << "write should fail";
    } catch (const IniWriteError& e) {
        // The message is decoded as UTF-8 before the search, so a path with non-ASCII letters is
        // found too.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
    }
}

} // namespace
