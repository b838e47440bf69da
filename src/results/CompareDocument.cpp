#include "results/CompareDocument.h"

#include "util/CodePage.h"

#include <QStringList>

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

QString RtfEscapeChar(char16_t c)
{
    if (c == u'\\' || c == u'{' || c == u'}')
        return QString(QChar(u'\\')) + QChar(c);
    return QString(QChar(c));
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

TCompareDocument BuildCompareDocument(const TDiff& diff)
{
    TCompareDocument doc;
    QString body;
    body.reserve(diff.Count() + diff.Count() / 4);
    TChangeKind previous = TChangeKind::ckNone;
    for (const TCompareRec& r : diff.Records()) {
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
    doc.counts.total = diff.Count();
    const QString text = QStringLiteral(
                             "{\\rtf1\\ansi\\ansicpg936\\deff0\\nouicompat{\\fonttbl{\\f0\\fnil\\fcharset134 "
                             "\\'ce\\'a2\\'c8\\'ed\\'d1\\'c5\\'ba\\'da;}}\r\n"
                             "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green176\\blue80;\\red0\\green77\\blue187;}\r\n"
                             "{\\*\\generator Riched20 10.0.17763}\\viewkind4\\uc1\r\n"
                             "\\pard\\sl240\\slmult1\\f0\\fs28\\lang2052\r\n")
                         + body + QStringLiteral("\r\n\\par}\r\n");
    doc.bytes = cp936::fromUnicode(text);
    return doc;
}

QStringList CountTexts(const TCompareCounts& c)
{
    return {QStringLiteral("总数：%1").arg(c.total), QStringLiteral("正确：%1").arg(c.correct),
            QStringLiteral("错误：%1").arg(c.wrong), QStringLiteral("多打：%1").arg(c.extra),
            QStringLiteral("少打：%1").arg(c.missing)};
}
