#pragma once
#include <QDialog>

class ExamineeRegister;
class QAction;
class QMenu;
class QProgressBar;
class QTableView;
class QToolButton;

// "考生档案": the examinee register with practice totals; add, edit, import, delete, reset,
// save and export.
class Tf_da : public QDialog {
    Q_OBJECT
public:
    explicit Tf_da(QWidget* parent = nullptr);

    ExamineeRegister* Register() const { return m_register; }

    void FormShow();
    void btn_da_addClick();
    void btn_da_delClick();
    void btn_da_alldelClick();
    void btn_da_saveClick();
    void btn_ref_daClick();
    void btn_da_drClick();
    void btn_da_dcClick();
    void N1Click();
    void N2Click();
    void tvgrid1DblClick();
    // Imports one file without asking for it (the import's work after the file dialog).
    void ImportFile(const QString& fileName);
    void reject() override;

    QToolButton* btn_da_add;
    QToolButton* btn_da_del;
    QToolButton* btn_da_alldel;
    QToolButton* btn_da_save;
    QToolButton* btn_ref_da;
    QToolButton* btn_da_dr;
    QToolButton* btn_da_dc;
    QTableView* tvgrid1;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2;
    QProgressBar* pb_import;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Unsaved changes: Yes saves, No drops them, Cancel keeps the window as it is. Returns
    // whether to go on.
    bool settlePending();
    void arrangeColumns();
    void save();

    ExamineeRegister* m_register;
    bool m_importing = false;
    bool m_closingSettled = false; // closeEvent asked already: the reject() it calls does not ask again
};
