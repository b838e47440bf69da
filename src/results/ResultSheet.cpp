/*
 * Builds the result sheet as one HTML text and has htmlpdf turn it into a PDF. Heading, date line,
 * chart and table are appended in the order they print, with the absent after the ranked results.
 * Names, numbers and the date are escaped before they enter the markup, so a < in a name prints as
 * itself.
 */
#include "results/ResultSheet.h"

#include "ui/DisplayFormat.h"
#include "results/HtmlPdf.h"

#include <stdexcept>

namespace resultsheet {

void WritePdf(const QString& fileName, const resultchart::Sheet& sheet, const QImage& chart)
{
    const QString& slotName = sheet.slotName;
    QString html = QStringLiteral("<h2 align=center>%1 成绩单</h2>").arg(slotName.toHtmlEscaped());
    // Without a date the whole line is left out, the two head counts included.
    if (!sheet.date.isEmpty())
        html += QStringLiteral("<p align=center>考试日期：%1　参考 %2 人　缺考 %3 人</p>")
                    .arg(sheet.date.toHtmlEscaped())
                    .arg(sheet.results.size())
                    .arg(sheet.absent.size());
    if (!chart.isNull()) {
        // As wide as the page holds: its text then prints at nearly the body's size.
        html += QStringLiteral("<p align=center><img width=620 src=\"%1\"></p>").arg(htmlpdf::PngDataUri(chart));
    }
    html += QStringLiteral("<table border=1 cellspacing=0 cellpadding=3 width=100%>"
                           "<tr><th>名次</th><th>姓名</th><th>考生号</th><th>正确速度</th><th>正确率</th><th>分数</th></tr>");
    int place = 0;
    // Places simply count up, so two equal scores get 1 and 2, in the order ByScore gives them.
    // The five texts go into one arg call, which fills them in a single pass: a name containing %3
    // is not taken for a placeholder.
    for (const resultchart::Result& r : resultchart::ByScore(sheet.results))
        html += QStringLiteral("<tr><td align=center>%1</td><td>%2</td><td>%3</td><td align=right>%4</td>"
                               "<td align=right>%5</td><td align=right>%6</td></tr>")
                    .arg(++place)
                    .arg(r.name.toHtmlEscaped(), r.number.toHtmlEscaped(),
                         ui::FormatDisplay(r.speed, QStringLiteral("0/分钟")), ui::FormatDisplay(r.accuracy, QStringLiteral("0%")),
                         ui::FormatDisplay(r.score, QStringLiteral("0.##分")));
    for (const resultchart::Absent& a : sheet.absent)
        html += QStringLiteral("<tr><td align=center>缺考</td><td>%1</td><td>%2</td><td></td><td></td><td></td></tr>")
                    .arg(a.name.toHtmlEscaped(), a.number.toHtmlEscaped());
    html += QStringLiteral("</table>");

    htmlpdf::Write(fileName, slotName + QStringLiteral(" 成绩单"), html);
}

} // namespace resultsheet
