#pragma once
#include <QDialog>

class Dataset;
class QComboBox;
class QPushButton;
class QTableView;
class QToolButton;

// "考试成绩": the results of one exam slot, each result's typed text against the article.
class Tf_kscj : public QDialog {
    Q_OBJECT
public:
    explicit Tf_kscj(QWidget* parent = nullptr);

    void FormShow();
    void btn_ref_daClick();
    void cxButton1Click();
    void btn_da_dcClick();

    Dataset* FDQuery1;
    QComboBox* cxLookupComboBox1;
    QPushButton* btn_ref_da;
    QToolButton* cxButton1;
    QToolButton* btn_da_dc;
    QTableView* tvgrid1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void arrangeColumns();
};
