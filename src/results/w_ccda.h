#pragma once
#include <QDialog>

class Dataset;
class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;

// "场次档案": one slot's roster with each examinee's result count; resets an examinee.
class Tf_ccda : public QDialog {
    Q_OBJECT
public:
    explicit Tf_ccda(QWidget* parent = nullptr);

    // The slot the chooser shows when the window opens (the one chosen in the main window);
    // -1: the list's own first.
    int PreferredSlot = -1;

    void FormShow();
    void btn_ref_daClick();
    void N1Click();
    void btn_da_dcClick();

    Dataset* FDQuery1;
    QComboBox* cxLookupComboBox1;
    QPushButton* btn_ref_da;
    QToolButton* btn_da_dc;
    QTableView* tvgrid1;
    QMenu* PopupMenu1;
    QAction* N1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    qint64 m_slotId = -1; // of the last query
};
