/*
 * Reads and writes INI text while keeping the lines it does not change, comments and blank ones
 * included. Nothing is cached: each read or write loads the whole file into a Document of raw
 * lines plus an encoding. Reads scan those lines, with find serving the value lookups; writes
 * change or add an entry, then save the document in the encoding that load detected. Section and
 * key names match without regard to case.
 */
#include "util/IniFile.h"

#include "util/CodePage.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[name]" → name, or nullopt when the line is no section header.
std::optional<QString> sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(u'[') )
        return std::nullopt;
    // Text after the first closing bracket is ignored, so "[ Main ] x" names the section "Main".
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

struct KeyValue {
    QString key;
    QString value;
};

std::optional<KeyValue> keyValue(const QString& line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';'))
        return std::nullopt;
    // The first '=' splits the line, so a value may contain more of them: a = "b=c" gives key a
    // and value b=c. A line without one holds no key.
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    QString value = t.mid(eq + 1).trimmed();
    // The profile API drops one pair of matching quotes around a value.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return KeyValue{t.left(eq).trimmed(), value};
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

// Reads an optional sign, then an optional "$" or "0x" prefix, then the digits: "-$1F" gives -31.
// Empty, malformed or out-of-range text gives nullopt, which lets ReadInteger fall back to its
// default.
std::optional<int> IniFile::parseInteger(const QString& text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // The sign is applied in 64 bits before the range check, since the digits of -2147483648 alone
    // exceed the largest int.
    const qlonglong signedValue = negative ? -v : v;
    if (signedValue < INT_MIN || signedValue > INT_MAX)
        return std::nullopt;
    return static_cast<int>(signedValue);
}

IniFile::Document IniFile::load() const
{
    Document doc;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return doc; // reads never fail: a missing file holds nothing
    const QByteArray bytes = file.readAll();
    QString text;
    // The mark is cut off before decoding, so it cannot become part of the first line and hide a
    // section header there; save puts it back.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.encoding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        doc.encoding = Encoding::Utf16LE;
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        doc.encoding = Encoding::Utf16BE;
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    } else {
        // Without a byte-order mark each line is read as UTF-8 where it is valid UTF-8 and as
        // code page 936 where it is not: a file saved as UTF-8 with one line added by a GBK
        // editor still reads every other key. Such a file is written back in code page 936.
        bool anyAnsi = false;
        const QList<QByteArray> rawLines = bytes.split('\n');
        for (qsizetype i = 0; i < rawLines.size(); ++i) {
            QByteArray raw = rawLines[i];
            if (raw.endsWith('\r'))
                raw.chop(1);
            // Text ending in a line break splits into one extra empty piece. "a\r\nb\r\n" must
            // give two lines, or each save would add a blank one.
            if (i == rawLines.size() - 1 && raw.isEmpty())
                break;
            QStringDecoder utf8(QStringDecoder::Utf8);
            QString line = utf8.decode(raw);
            if (utf8.hasError()) {
                anyAnsi = true;
                line = cp936::toUnicode(raw);
            }
            doc.lines.append(line);
        }
        doc.encoding = anyAnsi ? Encoding::Ansi : Encoding::Utf8;
        return doc;
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    doc.lines = text.split(u'\n');
    // Drops the empty piece after the final line break here too.
    if (!doc.lines.isEmpty() && doc.lines.back().isEmpty())
        doc.lines.removeLast();
    return doc;
}

void IniFile::save(const Document& doc) const
{
    // Lines carry no terminators in memory, so one write gives the whole file CR LF endings, even
    // if it had bare LF before.
    const QString text = doc.lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
    QByteArray bytes;
    switch (doc.encoding) {
    case Encoding::Utf8: bytes = text.toUtf8(); break;
    case Encoding::Utf8Bom: bytes = "\xEF\xBB\xBF" + text.toUtf8(); break;
    case Encoding::Utf16LE: bytes = "\xFF\xFE" + QStringEncoder(QStringEncoder::Utf16LE).encode(text); break;
    case Encoding::Utf16BE: bytes = "\xFE\xFF" + QStringEncoder(QStringEncoder::Utf16BE).encode(text); break;
    case Encoding::Ansi: bytes = cp936::fromUnicode(text); break;
    }
    // The data goes to a temporary file that replaces the target on commit, so a failed write
    // leaves the old file intact. The fallback writes in place where no temporary file can be
    // created, without that protection.
    QSaveFile file(m_fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw IniWriteError(QStringLiteral("Unable to write to %1 (%2)")
                                .arg(m_fileName, file.errorString())
                                .toStdString());
}

// Returns the first matching key of the section. Keys above the first header belong to no section
// and are never found.
std::optional<QString> IniFile::find(const Document& doc, const QString& section, const QString& key) const
{
    bool inSection = false;
    for (const QString& line : doc.lines) {
        if (auto name = sectionName(line)) {
            if (inSection)
                break; // only the first section of a name is read, as on Windows
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = keyValue(line); kv && sameName(kv->key, key))
            return kv->value;
    }
    return std::nullopt;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    // The default applies only when the key is absent; "key=" returns an empty string.
    return find(load(), section, key).value_or(def);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const auto text = find(load(), section, key);
    if (!text)
        return def;
    // Text that is no integer gives the default, just as a missing key does.
    return parseInteger(*text).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any non-zero integer counts as true, while words such as "true" do not parse and give the
    // default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const QString& section) const
{
    const Document doc = load();
    for (const QString& line : doc.lines)
        if (auto name = sectionName(line); name && sameName(*name, section))
            return true;
    return false;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return find(load(), section, key).has_value();
}

// Replaces the key's line in the first section of that name, or else adds it at the end of that
// section, or else appends a new section.
void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    Document doc = load();
    const QString entry = key + u'=' + value;
    bool inSection = false;
    qsizetype sectionEnd = -1; // index after the last non-empty line of the section
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        const QString& line = doc.lines[i];
        if (auto name = sectionName(line)) {
            if (inSection)
                break;
            inSection = sameName(*name, section);
            // A section with no entries yet takes the new one directly below its header.
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = keyValue(line); kv && sameName(kv->key, key)) {
            // The whole line is replaced, so the key takes the caller's spelling, and old spacing
            // or quotes around the value go.
            doc.lines[i] = entry;
            save(doc);
            return;
        }
        // Blank lines do not move the insertion point. With "[a]", "x=1", "" and "[b]", a new key
        // for a goes in at index 2, above the blank line that separates the sections.
        if (!line.trimmed().isEmpty())
            sectionEnd = i + 1;
    }
    if (sectionEnd >= 0) {
        doc.lines.insert(sectionEnd, entry);
    } else {
        // Sets the new section apart with one blank line, unless the file is empty or already ends
        // in one.
        if (!doc.lines.isEmpty() && !doc.lines.back().trimmed().isEmpty())
            doc.lines.append(QString());
        doc.lines.append(u'[' + section + u']');
        doc.lines.append(entry);
    }
    save(doc);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    // Written as digits because ReadBool parses the value as an integer.
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
