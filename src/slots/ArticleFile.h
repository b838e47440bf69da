#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

// Article text files: lines in a chosen encoding, each line ended by CR LF in the article.
namespace article {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Larger files are refused: an article is typed in minutes, and a mistaken pick of a big file
// would otherwise fill the database and the clients' memory.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

// A file that cannot be used as an article; the text names the file.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The text of the bytes, or nothing when they are not text in that encoding. "ANSI" follows a
// UTF-8 or UTF-16 byte-order mark and is otherwise code page 936; an explicit choice skips a
// leading mark of its own kind.
std::optional<QString> Decode(const QByteArray& bytes, Encoding encoding);

// CR, LF and CR LF each end a line; every line, the last too, is followed by CR LF.
QString NormaliseLines(const QString& text);

// Reads, checks and decodes the file; throws FileError.
QString ReadFile(const QString& fileName, Encoding encoding);
// The two halves of ReadFile: the bytes (size checked), then their article text.
QByteArray ReadBytes(const QString& fileName);
QString TextOf(const QString& fileName, const QByteArray& bytes, Encoding encoding);

// Valid UTF-8 holding non-ASCII text, without a byte-order mark: code page 936 would take
// most such files too, as mojibake, so a choice of ANSI is worth a question.
bool LooksLikeUtf8(const QByteArray& bytes);
// A byte-order mark's encoding; else UTF-8 where the bytes are valid UTF-8; else ANSI.
Encoding DetectEncoding(const QByteArray& bytes);

} // namespace article
