#pragma once
#include <QDialog>

class Dataset;
class QComboBox;
class QPushButton;
class QTableView;
class QToolButton;
class ResultChartView;

// "考试成绩": the results of one exam slot, each result's typed text against the article.
class Tf_kscj : public QDialog {
    Q_OBJECT
public:
    explicit Tf_kscj(QWidget* parent = nullptr);

    // The slot the chooser shows when the window opens (the one chosen in the main window);
    // -1: the list's own first.
    int PreferredSlot = -1;

    void FormShow();
    void btn_ref_daClick();
    void cxButton1Click();
    void btn_da_dcClick();
    void btn_chartClick();
    void btn_sheetClick();
    void btn_replayClick();

    Dataset* FDQuery1;
    QComboBox* cxLookupComboBox1;
    QPushButton* btn_ref_da;
    QToolButton* cxButton1;
    QToolButton* btn_da_dc;
    QTableView* tvgrid1;
    ResultChartView* Chart;
    QToolButton* btn_chart; // "导出图表": the chart as PNG
    QToolButton* btn_sheet; // "成绩单": the result sheet as PDF
    QToolButton* btn_replay; // "回放": the current result's attempt from its journal

protected:
    void showEvent(QShowEvent* event) override;

private:
    qint64 m_slotId = 0;
    void arrangeColumns();
};
