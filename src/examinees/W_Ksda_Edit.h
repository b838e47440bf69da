#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

// "考生档案编辑": one examinee's number, name, identity-card number and password. In add mode
// (number box enabled) it proposes a number and the default password as its options say.
class TF_Ksda_Edit : public QDialog {
    Q_OBJECT
public:
    explicit TF_Ksda_Edit(QWidget* parent = nullptr);

    // The proposals of add mode (once; the first showing calls it).
    void FormShow();
    void cxCheckBox1Click();
    void cxCheckBox2Click();
    void cxButton1Click();
    void cxButton2Click();

    QLineEdit* cxTextEdit1;
    QLineEdit* cxTextEdit2;
    QLineEdit* cxTextEdit3;
    QLineEdit* cxTextEdit4;
    QCheckBox* cxCheckBox1;
    QCheckBox* cxCheckBox2;
    QPushButton* cxButton1;
    QPushButton* cxButton2;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_shown = false;
};
