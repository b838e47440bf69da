#pragma once
#include "diff/Diff.h"

#include <QByteArray>
#include <QString>

// The coloured comparison of an article with a typed text, as an RTF document in code page
// 936: matches plain, additions blue and struck through, deletions green and underlined,
// modifications red as "typed(article)".
struct TCompareCounts {
    int total = 0;
    int correct = 0; // 正确
    int wrong = 0;   // 错误
    int extra = 0;   // 多打
    int missing = 0; // 少打
};

QString KindFormat(TChangeKind kind);
QString RtfEscapeChar(char16_t c);
QString RecordText(const TCompareRec& record);

struct TCompareDocument {
    QByteArray bytes;
    TCompareCounts counts;
};

// Builds the document from whatever records the engine holds.
TCompareDocument BuildCompareDocument(const TDiff& diff);

// The text of the five status panels.
QStringList CountTexts(const TCompareCounts& counts);
