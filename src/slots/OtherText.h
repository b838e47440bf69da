#pragma once
#include <QString>
#include <QStringList>

class IniFile;

// "其它文本.txt": the administrator's own entries, one per line, and the random rate that
// thins them out.
namespace othertext {

inline const QString kFileName = QStringLiteral("其它文本.txt");
inline const QString kRateSection = QStringLiteral("随机文本");
inline const QString kRateKey = QStringLiteral("随机率");
inline constexpr int kDefaultRate = 10;

enum class Encoding { Ansi, Utf8, Utf8Bom, Utf16LE, Utf16BE };

struct File {
    bool exists = false;
    Encoding encoding = Encoding::Ansi; // how it was read; a new file is written in code page 936
    QStringList lines;
};

// Reads as the profile files are read: a byte-order mark's encoding; without one each line is
// UTF-8 where it is valid UTF-8 and code page 936 where it is not (the file counts as code page
// 936 as soon as one line was). A missing file is empty.
File Load(const QString& path);
// Every line followed by CR LF, in the file's encoding (with its mark). Text that encoding
// cannot hold (a code page 936 file given an emoji) is written as UTF-8 with a mark instead of
// as "?". Throws std::runtime_error naming the file when it cannot be written.
void Save(const QString& path, const QStringList& lines, Encoding encoding);

// Lines as a memo holds them: CR, LF or CR LF end a line; a break at the very end starts none.
QStringList SplitLines(const QString& text);

int ReadRate(IniFile& config);
void WriteRate(IniFile& config, const QString& text);

} // namespace othertext
