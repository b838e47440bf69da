#pragma once
#include <QDialog>

class Dataset;
class QDateEdit;
class QPushButton;
class QTableView;
class QToolButton;

// "练习成绩": practice results whose start lies in a range of days.
class Tf_lxcj : public QDialog {
    Q_OBJECT
public:
    explicit Tf_lxcj(QWidget* parent = nullptr);

    void btn_ref_daClick();
    void btn_da_dcClick();
    void btn_replayClick();

    Dataset* FDQuery1;
    QDateEdit* cxDateEdit1;
    QDateEdit* cxDateEdit2;
    QPushButton* btn_ref_da;
    QToolButton* btn_da_dc;
    QToolButton* btn_replay; // "回放": the current practice from its journal
    QTableView* tvgrid1;
};
