/*
 * Turns a slot's results into two bar histograms and a scatter chart, side by side, and can render
 * the three into one image. SetResults builds new charts on each call, swaps them into views that
 * stay for the widget's lifetime and drops the mark, so MarkCurrent has to be called again after
 * it. m_results keeps a copy of the results, from which a marked index gets its point. Picture
 * borrows the charts on screen: it resizes them for the render, then puts back their geometry and
 * the mark's visibility.
 */
#include "results/ResultChartView.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QCoreApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

namespace {

// Up to this many bins their labels stand upright.
constexpr int kUprightLabels = 12;

// The charts share a strip under the grid: small type and thin margins keep their axes legible
// there (Qt's defaults elide every label at that height).
void compact(QChart* chart)
{
    chart->setMargins(QMargins(4, 2, 4, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    QFont title = chart->titleFont();
    title.setPixelSize(12);
    title.setBold(true);
    chart->setTitleFont(title);
    // Reaches just the axes already on the chart, so callers add theirs before compact; an axis
    // added later would keep Qt's default type sizes.
    for (QAbstractAxis* axis : chart->axes()) {
        // A narrow chart cut every label to "…" (the rotated ones first): a label is shown
        // whole, even where it comes close to the next.
        axis->setTruncateLabels(false);
        QFont labels = axis->labelsFont();
        labels.setPixelSize(9);
        axis->setLabelsFont(labels);
        QFont caption = axis->titleFont();
        caption.setPixelSize(10);
        axis->setTitleFont(caption);
    }
}

// The chart returned has no owner yet: replaceChart hands it to a view. Series and axes belong to
// the chart once added.
QChart* histogram(const QString& title, const std::vector<resultchart::Bin>& bins, const QString& unit)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    auto* set = new QBarSet(QStringLiteral("人数"));
    QStringList categories;
    int most = 0;
    for (const resultchart::Bin& b : bins) {
        *set << b.count;
        most = std::max(most, b.count);
        categories << QStringLiteral("%1%2").arg(b.lower).arg(unit); // a bin by where it starts
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    if (categories.size() > kUprightLabels)
        x->setLabelsAngle(-45);
    chart->addAxis(x, Qt::AlignBottom);
    // attachAxis works only when series and axis are both on the chart already, hence the order
    // add, then attach.
    series->attachAxis(x);
    auto* y = new QValueAxis;
    // Whole numbers of examinees: one tick per count while there are few.
    y->setRange(0, std::max(1, most));
    // One tick more than the highest count puts a tick on each whole number: a highest bin of 4
    // gets the five ticks 0 to 4. Without examinees the range is 0 to 1 with two ticks. Above 10,
    // six ticks are just the start from which applyNiceNumbers picks round steps.
    y->setTickCount(most <= 10 ? std::max(1, most) + 1 : 6);
    if (most > 10)
        y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    compact(chart);
    return chart;
}

QChartView* viewOf(QWidget* parent, const char* name)
{
    auto* view = new QChartView(parent);
    view->setObjectName(QLatin1String(name));
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

// setChart gives the ownership of the previous chart back to the caller, so it is deleted here,
// after the view has let go of it. Its series and axes die with it, and pointers kept to them
// become invalid.
void replaceChart(QChartView* view, QChart* chart)
{
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

} // namespace

ResultChartView::ResultChartView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ResultChart"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    SpeedView = viewOf(this, "SpeedChart");
    AccuracyView = viewOf(this, "AccuracyChart");
    ScatterView = viewOf(this, "ScatterChart");
    row->addWidget(SpeedView);
    row->addWidget(AccuracyView);
    row->addWidget(ScatterView);
    setMinimumHeight(kMinimumHeight);
    // Builds empty charts straight away, so MarkCurrent has a series to clear even before the
    // first results.
    SetResults({});
}

void ResultChartView::SetResults(const std::vector<resultchart::Result>& results)
{
    m_results = results;
    std::vector<double> speeds, accuracies;
    for (const auto& r : results) {
        speeds.push_back(r.speed);
        accuracies.push_back(r.accuracy);
    }
    replaceChart(SpeedView, histogram(QStringLiteral("正确速度分布"), resultchart::Histogram(speeds, resultchart::kSpeedBinWidth),
                                      QString()));
    replaceChart(AccuracyView, histogram(QStringLiteral("正确率分布（%）"),
                                         resultchart::Histogram(accuracies, resultchart::kAccuracyBinWidth), QString()));

    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("分数与正确速度"));
    chart->legend()->hide();
    // m_all and m_current move to the new chart's series before replaceChart deletes the old chart
    // along with the series they pointed to.
    m_all = new QScatterSeries;
    m_all->setMarkerSize(8);
    // The floor of 10 keeps both axes from shrinking to nothing when there are no results or only
    // zeros. The factor 1.1 below leaves room at the edge: a top speed of 80 gives a range up to
    // 88 before rounding.
    double maxSpeed = 10, maxScore = 10;
    for (const auto& r : results) {
        m_all->append(r.speed, r.score);
        maxSpeed = std::max(maxSpeed, r.speed);
        maxScore = std::max(maxScore, r.score);
    }
    m_current = new QScatterSeries;
    m_current->setMarkerSize(14);
    m_current->setColor(Qt::red);
    chart->addSeries(m_all);
    chart->addSeries(m_current);
    auto* x = new QValueAxis;
    x->setRange(0, maxSpeed * 1.1);
    x->applyNiceNumbers();
    x->setLabelFormat(QStringLiteral("%d"));
    x->setTitleText(QStringLiteral("正确速度（字/分钟）"));
    auto* y = new QValueAxis;
    y->setRange(0, maxScore * 1.1);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTitleText(QStringLiteral("分数"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QScatterSeries* s : {m_all, m_current}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    compact(chart);
    replaceChart(ScatterView, chart);
    m_marked = -1;
}

void ResultChartView::MarkCurrent(int index)
{
    m_current->clear();
    // An index outside the results marks nobody: with three results, 3 becomes -1 just as -1 does.
    m_marked = index >= 0 && index < static_cast<int>(m_results.size()) ? index : -1;
    if (m_marked >= 0)
        m_current->append(m_results[static_cast<size_t>(m_marked)].speed, m_results[static_cast<size_t>(m_marked)].score);
}

QImage ResultChartView::Picture(const QSize& size, Mark mark)
{
    const bool marked = m_current && m_current->isVisible();
    if (m_current && mark == Mark::Hidden)
        m_current->setVisible(false);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Whole pixels: a width of 900 gives three charts of 300, while 1000 gives 333 each and leaves
    // the last column white.
    const int w = size.width() / 3;
    int x = 0;
    for (QChartView* view : {SpeedView, AccuracyView, ScatterView}) {
        // Drawn from the chart itself, laid out at the export size: the view would draw its
        // own, on-screen, size of it, so a larger chart lost its bottom and its bars.
        QChart* chart = view->chart();
        const QRectF shown = chart->geometry();
        chart->setGeometry(QRectF(0, 0, w, size.height()));
        // Layout work left as posted events has to run before the render, or the chart is drawn
        // with its old layout. No receiver is named, so events waiting for other objects are
        // delivered here too.
        QCoreApplication::sendPostedEvents(); // the chart lays itself out anew
        chart->scene()->render(&painter, QRectF(x, 0, w, size.height()), QRectF(0, 0, w, size.height()));
        chart->setGeometry(shown);
        x += w;
    }
    if (m_current)
        m_current->setVisible(marked);
    return image;
}
