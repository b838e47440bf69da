#pragma once
#include <QString>

// How the exam reads an article and a typed text: one rule each, for the exam server's scoring,
// the dictation length it tells the page, and the review's comparison.
namespace exam {

// Every CR LF pair removed: a line break is no typed character. A lone CR or LF stays and is
// compared like any other character.
QString WithoutLineBreaks(QString text);

// The article as a slot of this "度量单位" is scored and compared: 1 full width, 2 half width,
// anything else as it is stored.
QString ArticleForUnit(const QString& article, int unit);

} // namespace exam
