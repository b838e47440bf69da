/*
 * Declares a modal form with one text field and two buttons, whose slots either store the new
 * password or dismiss it.
 */
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

// The administrator password dialog.
class Tf_modiypass : public QDialog {
    Q_OBJECT
public:
    explicit Tf_modiypass(QWidget* parent = nullptr);

    QLabel* Label2;
    QLineEdit* Edit2;
    QPushButton* Button1;
    QPushButton* Button2;
    QStatusBar* StatusBar1;

public slots:
    void Button1Click();
    void Button2Click();
};
