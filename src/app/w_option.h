#pragma once
#include <QDialog>

class QLabel;
class QSpinBox;
class QPushButton;
class QStatusBar;

// The options dialog: the exam server's port.
class Tf_option : public QDialog {
    Q_OBJECT
public:
    explicit Tf_option(QWidget* parent = nullptr);

    QLabel* Label1;
    QSpinBox* SpinEdit1; // takes any text: what is not an integer counts as 0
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
