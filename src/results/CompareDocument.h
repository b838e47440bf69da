#pragma once
#include "diff/Diff.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The coloured comparison of an article with a typed text, as an RTF document in code page
// 936: matches plain, additions blue and struck through, deletions green and underlined,
// modifications red as "typed(article)", the article past where the typing stopped grey.
struct TCompareCounts {
    int total = 0;
    int correct = 0; // 正确
    int wrong = 0;   // 错误
    int extra = 0;   // 多打
    int missing = 0; // 少打
    int unfinished = 0; // 未完成: the article past where the typing stopped, as the stored result counts it
};

QString KindFormat(TChangeKind kind);
QString RtfEscapeChar(char16_t c);
QString RecordText(const TCompareRec& record);

struct TCompareDocument {
    QByteArray bytes;
    TCompareCounts counts;
};

// Builds the document from whatever records the engine holds. The last untypedRecords of them
// (deletions after the last typed character) and untypedRest (the article the comparison did
// not reach) are shown and counted as untyped.
TCompareDocument BuildCompareDocument(const TDiff& diff, int untypedRecords = 0, const QString& untypedRest = {});

// Compares by the exam's counting rule (exam::CompareAttempt: the stored result's counts) and
// builds the document from it; empty when the comparison was cancelled.
std::optional<TCompareDocument> CompareAsStored(TDiff& diff, const QString& article, const QString& typed);

// The text of the five status panels; the fifth adds "　未完成：N" when the typing stopped short.
QStringList CountTexts(const TCompareCounts& counts);
