#pragma once
#include "results/ResultChart.h"

#include <QWidget>

class QChart;
class QChartView;
class QScatterSeries;

// The slot's results as three charts side by side: speeds and accuracies as histograms, score
// against speed as a scatter with the current examinee marked.
class ResultChartView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 200; // axes and their labels readable

    explicit ResultChartView(QWidget* parent = nullptr);

    void SetResults(const std::vector<resultchart::Result>& results);
    // The examinee of this result (an index into the results) is marked; -1 marks none.
    void MarkCurrent(int index);
    int MarkedIndex() const { return m_marked; }
    // The three charts as one picture of this size; the current examinee's mark only when
    // asked (a sheet for everyone marks nobody).
    enum class Mark { Shown, Hidden };
    QImage Picture(const QSize& size, Mark mark = Mark::Shown);

    QChartView* SpeedView;
    QChartView* AccuracyView;
    QChartView* ScatterView;

private:
    std::vector<resultchart::Result> m_results;
    QScatterSeries* m_all = nullptr;
    QScatterSeries* m_current = nullptr;
    int m_marked = -1;
};
