#pragma once
#include <QDialog>

class Dataset;
class QComboBox;
class QPushButton;
class QTableView;
class QToolButton;
class TDataModule1;

// "操作记录": what the invigilators did to the desks of a slot (who, when, to whom, what, and
// when the page confirmed it), to read and to export.
class Tf_audit : public QDialog {
    Q_OBJECT
public:
    Tf_audit(TDataModule1& dm, int preferredSlot, QWidget* parent = nullptr);

    void btn_ref_daClick();
    void btn_da_dcClick();

    Dataset* FDQuery1;
    QComboBox* cxLookupComboBox1;
    QPushButton* btn_ref_da;
    QToolButton* btn_da_dc;
    QTableView* tvgrid1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDataModule1& m_dm;
    int m_preferredSlot;
    qint64 m_slotId = -1;
};
