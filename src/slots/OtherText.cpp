/*
 * Loads and saves the entry file as a list of lines, and keeps the random rate in an ini file.
 * Load works out the encoding from the mark or the bytes and records it in File; passing that
 * value back to Save keeps the file in its encoding. A missing file is a normal, empty result,
 * while one that cannot be opened or written throws.
 */
#include "slots/OtherText.h"

#include "util/CodePage.h"
#include "util/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <stdexcept>

namespace othertext {

// Empty lines in the middle are kept: "a\n\nb\n" gives a, an empty line and b.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

File Load(const QString& path)
{
    File file;
    QFile f(path);
    // Asked before opening, so that a missing file returns with exists false instead of ending in
    // the exception below.
    if (!f.exists())
        return file;
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("无法读取文件“%1”：%2").arg(path, f.errorString()).toStdString());
    const QByteArray bytes = f.readAll();
    file.exists = true;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        file.encoding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        file.encoding = Encoding::Utf16LE;
        text = QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        file.encoding = Encoding::Utf16BE;
        text = QStringDecoder(QStringConverter::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
    } else {
        // Line by line, as IniFile reads: a tool may have stored some lines in either encoding.
        file.encoding = Encoding::Utf8;
        QStringList decoded;
        // Cutting the bytes at LF cannot split a character: 0x0A is no part of a multi-byte
        // character in UTF-8 or code page 936. A CR before it stays on the piece, and SplitLines
        // takes the pair as one break after the join.
        for (const QByteArray& line : bytes.split('\n')) {
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const QString asUtf8 = utf8.decode(line);
            if (!utf8.hasError()) {
                decoded << asUtf8;
            } else {
                decoded << cp936::toUnicode(line);
                // One such line decides for the whole file: Save will then write the lines that
                // were UTF-8 in code page 936 as well.
                file.encoding = Encoding::Ansi;
            }
        }
        text = decoded.join(u'\n');
        // Plain ASCII is the same in both: kept as code page 936, as a new file is written.
        if (file.encoding == Encoding::Utf8 && std::all_of(bytes.begin(), bytes.end(), [](char b) { return b >= 0; }))
            file.encoding = Encoding::Ansi;
    }
    file.lines = SplitLines(text);
    return file;
}

void Save(const QString& path, const QStringList& lines, Encoding encoding)
{
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1String("\r\n");
    // Converting there and back shows a loss, as the "?" differs from the original character. Only
    // the local parameter changes, so the caller's File still says Ansi and the check is made
    // afresh on the next save.
    if (encoding == Encoding::Ansi && cp936::toUnicode(cp936::fromUnicode(text)) != text)
        encoding = Encoding::Utf8Bom; // code page 936 would turn what it cannot hold into "?"
    QByteArray bytes;
    switch (encoding) {
    case Encoding::Ansi: bytes = cp936::fromUnicode(text); break;
    case Encoding::Utf8: bytes = text.toUtf8(); break;
    case Encoding::Utf8Bom: bytes = "\xEF\xBB\xBF" + text.toUtf8(); break;
    // The encoder writes no mark unless asked to, so it is put in front by hand.
    case Encoding::Utf16LE: bytes = "\xFF\xFE" + QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text)); break;
    case Encoding::Utf16BE: bytes = "\xFE\xFF" + QByteArray(QStringEncoder(QStringConverter::Utf16BE).encode(text)); break;
    }
    // Written whole or not at all: a failure half-way keeps the old entries.
    QSaveFile f(path);
    // The order matters: commit() replaces the old file and is reached only after a complete
    // write.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("无法写入文件“%1”：%2").arg(path, f.errorString()).toStdString());
}

int ReadRate(IniFile& config)
{
    return config.ReadInteger(kRateSection, kRateKey, kDefaultRate);
}

void WriteRate(IniFile& config, const QString& text)
{
    // The text is stored as given; ReadRate is where it is read as a number.
    config.WriteString(kRateSection, kRateKey, text);
}

} // namespace othertext
