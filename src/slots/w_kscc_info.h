#pragma once
#include "slots/SlotEditing.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;

// "考试场次选项": one exam slot's name, remarks, ended flag, article, settings and roster,
// written together on "确定".
class Tf_kscc_info : public QDialog {
    Q_OBJECT
public:
    explicit Tf_kscc_info(QWidget* parent = nullptr);

    int Tag = -1; // the slot to edit, -1 for a new one; read when the dialog is shown
    int CCID() const { return m_editor->CCID; }
    SlotEditor* Editor() const { return m_editor; }

    // Loads before the dialog shows: a stored setting that does not convert leaves it unshown.
    int exec() override;
    // Set-up and LoadSlot (once; exec and the first show call it).
    void FormShow();

    void LoadSlot();
    void SaveSlot();
    // Esc and the title bar: a slot with changes asks once whether to save them.
    void reject() override;
    void LockEditing(bool locked);
    SlotForm Form() const;

    void cxButton1Click();
    void cxButton2Click();
    void cxCheckBox5Click();
    void btn_drClick();
    void btn_delClick();
    void btn_accClick();
    void btn_okClick();
    void btn_cancelClick();

    QLineEdit* edt_titie;
    QPlainTextEdit* cxMemo2;
    QCheckBox* cxCheckBox1;
    QLineEdit* cxTextEdit1;
    QPushButton* cxButton1;
    QPushButton* cxButton2;
    QRadioButton* rbtn_utf;
    QRadioButton* rbtn_ansi;
    QRadioButton* rbtn_Unicode;
    QRadioButton* rbtn_Unicodebig;
    QRadioButton* cxRadioButton4;
    QRadioButton* cxRadioButton5;
    QRadioButton* cxRadioButton6;
    QPlainTextEdit* cxMemo1;
    QCheckBox* cxCheckBox5;      // 不显示对照文本(听打)
    QCheckBox* chk_errorHighlight; // 考试模式时错误字不高亮提示
    QCheckBox* chk_viewResults;  // 考试模式时不能查看成绩
    QCheckBox* chk_lockWindow;
    QCheckBox* chk_noHotKeys;
    QCheckBox* chk_loadText;
    QCheckBox* chk_uploadTyped;
    QCheckBox* chk_autoEnd;
    QSpinBox* spin_timeLimit;
    QSpinBox* spin_attempts;
    QSpinBox* spin_minimum;
    QComboBox* cbx_formula;
    QTableView* tvgrid1;
    QPushButton* btn_dr;
    QPushButton* btn_del;
    QPushButton* btn_acc; // 照顾: the current examinee's accommodations
    QPushButton* btn_ok;
    QPushButton* btn_cancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSlotGroup();
    void buildArticleGroup();
    void buildRosterSide();
    void setForm(const SlotForm& form);
    void showArticle(const QString& name, const QString& text);

    SlotEditor* m_editor;
    QButtonGroup* m_units;
    QString m_articleText;
    bool m_shown = false;
    SlotForm m_shownForm; // as LoadSlot showed it: what counts as unchanged
};
