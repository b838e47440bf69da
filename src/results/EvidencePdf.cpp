// The evidence pack as PDF (Qt's GUI: pictures and the PDF writer).
#include "results/EvidencePack.h"

#include "diff/Diff.h"
#include "exam/ExamText.h"
#include "results/AttemptReplay.h"
#include "results/CompareDocument.h"
#include "results/ReplayPictures.h"
#include "results/HtmlPdf.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <stdexcept>

namespace evidence {

namespace {

// The article against the typed text, as the result counted it: wrong characters red, left
// out struck through, extra ones blue in brackets, the article not reached grey.
QString comparisonHtml(const Pack& p, const QString& typed)
{
    // Line breaks go from both sides before comparing, and the stripped article is kept because
    // the records' indexes refer to it, not to p.article.
    const QString article = exam::WithoutLineBreaks(p.article);
    TDiff diff;
    // Only success matters here. The RTF document is dropped, and the loop reads the records the
    // comparison left in diff.
    if (!CompareAsStored(diff, article, exam::WithoutLineBreaks(typed)))
        return QStringLiteral("<p>（文本相差太大，无法比较）</p>");
    QString html;
    int reached = 0;
    for (const TCompareRec& r : diff.Records()) {
        // chr1 is the article's character and chr2 the typed one. Both are escaped because they go
        // straight into HTML: a typed "<" must appear as "&lt;". A wrong character shows only the
        // article's side.
        const QString a = QString(QChar(r.chars.chr1)).toHtmlEscaped(), t = QString(QChar(r.chars.chr2)).toHtmlEscaped();
        switch (r.Kind) {
        case TChangeKind::ckNone: html += a; break;
        case TChangeKind::ckModify: html += QStringLiteral("<span style='background:#c62828;color:white'>%1</span>").arg(a); break;
        case TChangeKind::ckDelete: html += QStringLiteral("<s style='color:#b00020'>%1</s>").arg(a); break;
        case TChangeKind::ckAdd: html += QStringLiteral("<span style='color:#0072b2'>[%1]</span>").arg(t); break;
        }
        // An addition has no place in the article, so it does not move the end. If the last other
        // record has oldIndex1 41, reached is 42 and the grey rest starts at index 42.
        if (r.Kind != TChangeKind::ckAdd)
            reached = std::max(reached, r.oldIndex1 + 1);
    }
    if (reached < article.size())
        html += QStringLiteral("<span style='color:#707070'>%1</span>").arg(article.mid(reached).toHtmlEscaped());
    return QStringLiteral("<p style='font-size:12pt;line-height:150%'>%1</p>").arg(html);
}

// Lets a paint function written for any painter draw into an image of its own. The white fill must
// come first: a new QImage has undefined pixels, and the timeline leaves its top and bottom rows
// unpainted.
QImage picture(int width, int height, const std::function<void(QPainter&, const QRect&)>& paint)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter, image.rect());
    return image;
}

} // namespace

void WritePdf(const QString& file, const Pack& p)
{
    // The pack's batch order is kept, since the journal takes its events in that order.
    std::vector<std::string> events;
    for (const Batch& b : p.batches)
        events.push_back(b.events);
    const replay::Journal journal = replay::Journal::FromBatches(events);
    // Duration is the time of the last event, and TextAt includes changes at that very time, so
    // this is the final text.
    const QString typed = journal.TextAt(journal.Duration());
    // Both pictures are drawn 1200 pixels wide but placed at width 600 below, which gives the
    // print twice the detail.
    const QImage timeline = picture(1200, 40, [&](QPainter& g, const QRect& r) { replay::PaintTimeline(g, r, journal); });
    const QImage speed = picture(1200, 220, [&](QPainter& g, const QRect& r) { replay::PaintSpeed(g, r, journal.SpeedPerMinute()); });

    // Only the value is escaped; the name goes in as markup, so pass literals there.
    const auto cell = [](const QString& name, const QString& value) {
        return QStringLiteral("<tr><th align=left>%1</th><td>%2</td></tr>").arg(name, value.toHtmlEscaped());
    };
    // Passing both values to one arg() call fills them in a single pass, so a "%2" inside a number
    // or name is left as text. Chained calls would replace it.
    QString html = QStringLiteral("<h2>证据包：%1 %2</h2>").arg(p.number.toHtmlEscaped(), p.name.toHtmlEscaped());
    html += QStringLiteral("<table cellpadding=3>");
    // The counts, accuracy and score are the stored result's, not recounted from the comparison
    // further down. The time adjustment row appears only when there is one, while an empty journal
    // check is spelled out.
    html += cell(QStringLiteral("考试场次"), p.slotName) + cell(QStringLiteral("成绩 ID"), QString::number(p.resultId)) +
            cell(QStringLiteral("尝试号"), p.attemptId) + cell(QStringLiteral("开始时间"), p.started) + cell(QStringLiteral("结束时间"), p.ended) +
            cell(QStringLiteral("所用时间"), QStringLiteral("%1 秒").arg(p.seconds)) +
            (p.timeAdjustments.isEmpty() ? QString() : cell(QStringLiteral("时间调整"), p.timeAdjustments)) +
            cell(QStringLiteral("总字数 / 正确 / 错误 / 多打 / 少打 / 未完成"),
                 QStringLiteral("%1 / %2 / %3 / %4 / %5 / %6").arg(p.total).arg(p.correct).arg(p.wrong).arg(p.extra).arg(p.missing).arg(p.unfinished)) +
            cell(QStringLiteral("正确率 / 正确速度 / 分数"), QStringLiteral("%1% / %2 字/分钟 / %3 分").arg(p.accuracy).arg(p.speed).arg(p.score)) +
            cell(QStringLiteral("日志核对"), p.check.isEmpty() ? QStringLiteral("（无输入记录）") : p.check) +
            cell(QStringLiteral("输入记录"), QStringLiteral("%1 批，%2 个事件").arg(p.batches.size()).arg(journal.Events().size())) +
            cell(QStringLiteral("输入记录 SHA-256"), p.sha256);
    html += QStringLiteral("</table>");
    html += QStringLiteral("<h3>提示</h3>");
    if (p.hints.isEmpty())
        html += QStringLiteral("<p>无</p>");
    // The hints are one string joined by full-width semicolons. Skipping empty parts means "a；b；"
    // gives two bullets and an empty string gives none, leaving just the 无 above.
    for (const QString& hint : p.hints.split(u'；', Qt::SkipEmptyParts))
        html += QStringLiteral("<p>• %1</p>").arg(hint.toHtmlEscaped());
    html += QStringLiteral("<h3>监考操作</h3>");
    if (p.actions.empty())
        html += QStringLiteral("<p>无</p>");
    else {
        html += QStringLiteral("<table cellpadding=3 border=1 cellspacing=0><tr><th>时间</th><th>操作员</th><th>操作</th><th>值</th><th>页面确认</th></tr>");
        // An empty confirmation time means the page has not confirmed the action, and is shown as
        // 未确认 instead of a blank cell.
        for (const Action& a : p.actions)
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                        .arg(a.time.toHtmlEscaped(), a.operatorName.toHtmlEscaped(), a.action.toHtmlEscaped(), a.value.toHtmlEscaped(),
                             a.confirmed.isEmpty() ? QStringLiteral("未确认") : a.confirmed.toHtmlEscaped());
        html += QStringLiteral("</table>");
    }
    // The legend repeats the colours PaintTimeline gives each kind of mark, so a change there must
    // be made here too.
    html += QStringLiteral("<h3>时间线</h3><p><img src='%1' width=600></p>"
                           "<p style='color:#50606f'>灰：停顿；橙：离开页面；蓝：换机；黑：交卷</p>").arg(htmlpdf::PngDataUri(timeline));
    // The 10 seconds in the heading is SpeedPerMinute's default window, which the call above
    // relies on.
    html += QStringLiteral("<h3>速度（字/分钟，近 10 秒）</h3><p><img src='%1' width=600></p>").arg(htmlpdf::PngDataUri(speed));
    // This legend describes the styles set in comparisonHtml; keep the two in step.
    html += QStringLiteral("<h3>文本比较</h3><p style='color:#50606f'>红底：错误；删除线：少打；蓝色方括号：多打；灰色：未完成</p>");
    html += comparisonHtml(p, typed);

    // The title is plain text for the PDF's properties, so it is not escaped as the heading was. A
    // failed write throws from here to the caller.
    htmlpdf::Write(file, QStringLiteral("证据包 %1 %2").arg(p.number, p.name), html);
}

} // namespace evidence
