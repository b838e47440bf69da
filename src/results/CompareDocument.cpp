#include "results/CompareDocument.h"

#include "exam/AttemptComparison.h"
#include "util/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <algorithm>
#include <array>

QString KindFormat(TChangeKind kind)
{
    switch (kind) {
    case TChangeKind::ckNone: return QStringLiteral("\\cf0\\ulnone\\strike0 ");
    case TChangeKind::ckAdd: return QStringLiteral("\\cf3\\ulnone\\strike ");
    case TChangeKind::ckDelete: return QStringLiteral("\\cf2\\ul ");
    case TChangeKind::ckModify: return QStringLiteral("\\cf1 ");
    }
    return QString();
}

namespace {

// How each UTF-16 unit goes into the code-page-936 document. Most Chinese characters are their
// GBK bytes as they stand; a character whose trail byte is "\\", "{" or "}" would be read as a
// control symbol, so its two bytes are written as \'hh escapes; a unit the code page cannot
// hold (an emoji's halves, a rare ideograph) is written \uN with "?" for readers without
// Unicode, instead of the "?" it would become.
class CodePageEscapes {
public:
    CodePageEscapes()
    {
        // Each unit above 0x7F once (a few milliseconds, on the first comparison): its bytes, and
        // whether they read back as it (the converter's substitutes and best fits do not).
        QStringEncoder encoder(cp936::kName);
        QStringDecoder decoder(cp936::kName);
        for (int u = 0x80; u < 0x10000; ++u) {
            const QChar c{char16_t(u)};
            if (c.isSurrogate()) {
                m_kind[u] = Kind::Unicode;
                continue;
            }
            const QByteArray bytes = encoder.encode(QStringView(&c, 1));
            if (QString(decoder.decode(bytes)) != QStringView(&c, 1))
                m_kind[u] = Kind::Unicode;
            else if (bytes.size() == 2 && isControlByte(bytes[1]))
                m_kind[u] = Kind::Hex;
        }
    }
    QString escaped(char16_t c) const
    {
        switch (m_kind[c]) {
        case Kind::AsItIs:
            if (c < 0x80 && isControlByte(char(c)))
                return QString(QChar(u'\\')) + QChar(c);
            return QString(QChar(c));
        case Kind::Hex: {
            const QByteArray bytes = cp936::fromUnicode(QString(QChar(c)));
            return QStringLiteral("\\'%1\\'%2")
                .arg(static_cast<unsigned char>(bytes[0]), 2, 16, QChar(u'0'))
                .arg(static_cast<unsigned char>(bytes[1]), 2, 16, QChar(u'0'));
        }
        case Kind::Unicode:
            return QStringLiteral("\\u%1?").arg(static_cast<int16_t>(c)); // RTF's \uN is signed 16-bit
        }
        return QString();
    }

private:
    enum class Kind : unsigned char { AsItIs, Hex, Unicode };
    static bool isControlByte(char b) { return b == '\\' || b == '{' || b == '}'; }
    std::array<Kind, 0x10000> m_kind{};
};

} // namespace

QString RtfEscapeChar(char16_t c)
{
    static const CodePageEscapes escapes;
    return escapes.escaped(c);
}

QString RecordText(const TCompareRec& record)
{
    switch (record.Kind) {
    case TChangeKind::ckNone:
    case TChangeKind::ckDelete:
        return RtfEscapeChar(record.chars.chr1);
    case TChangeKind::ckAdd:
        return RtfEscapeChar(record.chars.chr2);
    case TChangeKind::ckModify:
        return RtfEscapeChar(record.chars.chr2) + u'(' + RtfEscapeChar(record.chars.chr1) + u')';
    }
    return QString();
}

TCompareDocument BuildCompareDocument(const TDiff& diff, int untypedRecords, const QString& untypedRest)
{
    TCompareDocument doc;
    QString body;
    body.reserve(diff.Count() + diff.Count() / 4 + untypedRest.size());
    TChangeKind previous = TChangeKind::ckNone;
    const auto& records = diff.Records();
    const size_t typedEnd = records.size() - static_cast<size_t>(std::clamp(untypedRecords, 0, static_cast<int>(records.size())));
    for (size_t i = 0; i < typedEnd; ++i) {
        const TCompareRec& r = records[i];
        if (r.Kind != previous)
            body += KindFormat(r.Kind);
        body += RecordText(r);
        previous = r.Kind;
        switch (r.Kind) {
        case TChangeKind::ckNone: ++doc.counts.correct; break;
        case TChangeKind::ckAdd: ++doc.counts.extra; break;
        case TChangeKind::ckDelete: ++doc.counts.missing; break;
        case TChangeKind::ckModify: ++doc.counts.wrong; break;
        }
    }
    if (typedEnd < records.size() || !untypedRest.isEmpty()) {
        body += QStringLiteral("\\cf4\\ulnone\\strike0 ");
        for (size_t i = typedEnd; i < records.size(); ++i)
            body += RecordText(records[i]);
        for (const QChar c : untypedRest)
            body += RtfEscapeChar(c.unicode());
        doc.counts.unfinished = static_cast<int>(records.size() - typedEnd) + static_cast<int>(untypedRest.size());
    }
    doc.counts.total = diff.Count() + static_cast<int>(untypedRest.size());
    const QString text = QStringLiteral(
                             "{\\rtf1\\ansi\\ansicpg936\\deff0\\nouicompat{\\fonttbl{\\f0\\fnil\\fcharset134 "
                             "\\'ce\\'a2\\'c8\\'ed\\'d1\\'c5\\'ba\\'da;}}\r\n"
                             "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green176\\blue80;\\red0\\green77\\blue187;\\red112\\green112\\blue112;}\r\n"
                             "{\\*\\generator Riched20 10.0.17763}\\viewkind4\\uc1\r\n"
                             "\\pard\\sl240\\slmult1\\f0\\fs28\\lang2052\r\n")
                         + body + QStringLiteral("\r\n\\par}\r\n");
    doc.bytes = cp936::fromUnicode(text);
    return doc;
}

std::optional<TCompareDocument> CompareAsStored(TDiff& diff, const QString& article, const QString& typed)
{
    const std::optional<exam::AttemptCounts> counted = exam::CompareAttempt(diff, article, typed);
    if (!counted)
        return std::nullopt;
    // The deletions after the last typed character are the part of the untyped count inside
    // what was compared; the rest of it is the article the comparison did not reach.
    return BuildCompareDocument(diff, counted->unfinished - (counted->total - counted->reached), article.mid(counted->reached));
}

QStringList CountTexts(const TCompareCounts& c)
{
    return {QStringLiteral("总数：%1").arg(c.total), QStringLiteral("正确：%1").arg(c.correct),
            QStringLiteral("错误：%1").arg(c.wrong), QStringLiteral("多打：%1").arg(c.extra),
            QStringLiteral("少打：%1").arg(c.missing) + (c.unfinished > 0 ? QStringLiteral("　未完成：%1").arg(c.unfinished) : QString())};
}
