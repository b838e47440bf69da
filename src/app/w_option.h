#pragma once
#include <QDialog>

class QLabel;
class QSpinBox;
class QPushButton;
class QStatusBar;

// The options dialog: the exam server's port, the connections it takes from one address, and
// the time a desk change is not charged.
class Tf_option : public QDialog {
    Q_OBJECT
public:
    explicit Tf_option(QWidget* parent = nullptr);

    QLabel* Label1;
    QSpinBox* SpinEdit1; // takes any text: what is not an integer counts as 0
    QLabel* Label2;
    QSpinBox* SpinEdit2; // connections per client address, 8 to 4,096
    QLabel* Label3;
    QSpinBox* SpinEdit3; // minutes a desk change is not charged, 0 to 60
    QPushButton* Button1;
    QPushButton* Button2;
    QStatusBar* StatusBar1;

    int Port() const; // the box's value as it was confirmed

public slots:
    void Button1Click();
    void Button2Click();

private:
    int m_port = 0;
};
