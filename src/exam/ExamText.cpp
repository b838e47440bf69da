/*
 * Strips line breaks from text and converts an article's character width by unit code.
 */
#include "exam/ExamText.h"

#include "util/Common.h"

namespace exam {

QString WithoutLineBreaks(QString text)
{
    // Edits the by-value parameter, leaving the caller's string unchanged.
    text.remove(QStringLiteral("\r\n"));
    return text;
}

QString ArticleForUnit(const QString& article, int unit)
{
    if (unit == 1)
        return ToFullWidth(article);
    if (unit == 2)
        return ToHalfWidth(article);
    return article;
}

} // namespace exam
