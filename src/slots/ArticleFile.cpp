/*
 * Turns the bytes of an article file into text with uniform line ends, or refuses them. ReadFile
 * chains ReadBytes, which limits the size, and TextOf, which decodes and then normalises; both
 * report trouble as FileError, while Decode just returns nothing. Decoding is strict: one bad
 * sequence rejects the whole file instead of leaving replacement characters in the article.
 * LooksLikeUtf8 and DetectEncoding work on the same raw bytes, so an encoding can be settled
 * between the two halves without reading the file again.
 */
#include "slots/ArticleFile.h"

#include "util/CodePage.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace article {

namespace {

// Text has no NUL (a UTF-16 file read as bytes is full of them) and no unpaired surrogate
// (the UTF-16 decoder passes those through).
bool plausibleText(const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isNull())
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text[i + 1].isLowSurrogate())
                return false;
            // The low half has just been checked with its high half; unless it is stepped over,
            // the next round would reject it as unpaired.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

std::optional<QString> finish(QStringDecoder& decoder, QByteArrayView bytes)
{
    // decode() returns a lazy result and the conversion to QString is what runs the decoder, so
    // hasError() means something only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || !plausibleText(text))
        return std::nullopt;
    return text;
}

std::optional<QString> decodeStrict(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    const bool utf16 = encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE;
    // UTF-16 units take two bytes: 5 bytes would be two units and a half.
    if (utf16 && bytes.size() % 2 != 0)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call that never comes.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return finish(decoder, bytes);
}

std::optional<QString> decodeAnsi(QByteArrayView bytes)
{
    QStringDecoder decoder(cp936::kName, QStringConverter::Flag::Stateless);
    return finish(decoder, bytes);
}

bool startsWith(const QByteArray& bytes, const char* mark)
{
    // The view's length is found by looking for the terminating NUL, so a mark must not contain a
    // zero byte itself.
    return bytes.startsWith(QByteArrayView(mark));
}

} // namespace

std::optional<QString> Decode(const QByteArray& bytes, Encoding encoding)
{
    static const char* const kUtf8Bom = "\xEF\xBB\xBF";
    static const char* const kLeBom = "\xFF\xFE";
    static const char* const kBeBom = "\xFE\xFF";
    const QByteArrayView all(bytes);
    switch (encoding) {
    case Encoding::Ansi:
        if (startsWith(bytes, kUtf8Bom))
            return decodeStrict(all.sliced(3), QStringConverter::Utf8);
        // For example FF FE 41 00: the mark is cut off and 41 00 decodes to "A".
        if (startsWith(bytes, kLeBom))
            return decodeStrict(all.sliced(2), QStringConverter::Utf16LE);
        if (startsWith(bytes, kBeBom))
            return decodeStrict(all.sliced(2), QStringConverter::Utf16BE);
        return decodeAnsi(all);
    case Encoding::Utf8:
        // A mark of another kind is not skipped: FF FE at the start fails here, as neither byte
        // can occur in UTF-8.
        return decodeStrict(startsWith(bytes, kUtf8Bom) ? all.sliced(3) : all, QStringConverter::Utf8);
    case Encoding::Utf16LE:
        return decodeStrict(startsWith(bytes, kLeBom) ? all.sliced(2) : all, QStringConverter::Utf16LE);
    case Encoding::Utf16BE:
        return decodeStrict(startsWith(bytes, kBeBom) ? all.sliced(2) : all, QStringConverter::Utf16BE);
    }
    return std::nullopt;
}

QString NormaliseLines(const QString& text)
{
    QString out;
    // A lone CR or LF grows by one character. The sixteenth allows for one such break in 16
    // characters and the 2 for a break added at the end; beyond that the string simply grows.
    out.reserve(text.size() + text.size() / 16 + 2);
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(QStringView(text).sliced(lineStart, i - lineStart));
        out.append(QLatin1String("\r\n"));
        // CR LF is one break: "a\r\nb\rc" gives the lines a, b and c, with no empty line after a.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        lineStart = i + 1;
    }
    // An empty file has no lines; a last line without a break still gets one.
    if (lineStart < n) {
        out.append(QStringView(text).sliced(lineStart));
        out.append(QLatin1String("\r\n"));
    }
    return out;
}

QString ReadFile(const QString& fileName, Encoding encoding)
{
    return TextOf(fileName, ReadBytes(fileName), encoding);
}

QByteArray ReadBytes(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("无法读取文件“%1”：%2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.read(kMaxFileBytes + 1); // never more than the limit and a byte
    // A file of exactly 1048576 bytes passes; the one extra byte asked for above is what reveals a
    // larger one.
    if (bytes.size() > kMaxFileBytes)
        throw FileError(QStringLiteral("文件“%1”超过 %2 MB，不能作为考试文章。")
                            .arg(fileName)
                            .arg(kMaxFileBytes / (1024 * 1024)));
    return bytes;
}

QString TextOf(const QString& fileName, const QByteArray& bytes, Encoding encoding)
{
    const std::optional<QString> text = Decode(bytes, encoding);
    if (!text)
        throw FileError(QStringLiteral("文件“%1”不是所选编码的文本文件，请选择正确的文件编码。").arg(fileName));
    return NormaliseLines(*text);
}

bool LooksLikeUtf8(const QByteArray& bytes)
{
    // A mark already settles the matter, since Decode follows it even when ANSI is chosen.
    if (startsWith(bytes, "\xEF\xBB\xBF") || startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF"))
        return false;
    // Plain ASCII reads the same either way and does not count. The cast is needed because char
    // may be signed, and then no byte would reach 0x80.
    const bool nonAscii = std::any_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    return nonAscii && decodeStrict(bytes, QStringConverter::Utf8).has_value();
}

Encoding DetectEncoding(const QByteArray& bytes)
{
    if (startsWith(bytes, "\xFF\xFE"))
        return Encoding::Utf16LE;
    if (startsWith(bytes, "\xFE\xFF"))
        return Encoding::Utf16BE;
    // Plain ASCII and an empty file are valid UTF-8 too, so ANSI is left for bytes that fail the
    // strict decoding.
    if (startsWith(bytes, "\xEF\xBB\xBF") || decodeStrict(bytes, QStringConverter::Utf8))
        return Encoding::Utf8;
    return Encoding::Ansi;
}

} // namespace article
