#pragma once
#include <QDialog>

class Dataset;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class RosterPicker;

// "考生档案": the whole register with a tick per examinee; "导入" appends the ticked ones to
// the slot editor's roster.
class TF_ksda_dr : public QDialog {
    Q_OBJECT
public:
    explicit TF_ksda_dr(QWidget* parent = nullptr);

    int Tag = -1;                  // the slot being edited (-1: not saved yet)
    Dataset* FDQry_Boot = nullptr; // the editor's roster
    RosterPicker* Picker() const { return m_picker; }

    void FormShow();
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();
    void cxButton3Click();

    QLineEdit* edt_find;
    QTableView* tvgrid1;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QAction* N4;
    QPushButton* cxButton1;
    QPushButton* cxButton2;
    QPushButton* cxButton3;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void findNext(bool fromNextRow);
    void toggleTick(int row);

    RosterPicker* m_picker;
    bool m_shown = false;
};
