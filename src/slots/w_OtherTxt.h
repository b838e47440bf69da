/*
 * Declares the dialog that edits the other text and its random rate, with public controls and
 * handlers and a private loading state.
 */
#pragma once
#include "slots/OtherText.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The other text's entries and the random rate that thins them out.
class Tf_OtherTxt : public QDialog {
    Q_OBJECT
public:
    explicit Tf_OtherTxt(QWidget* parent = nullptr);

    QString otherpath;

    void cbb1Change();
    void btn1Click();
    void btn2Click();

    QPlainTextEdit* mmo1;
    QComboBox* cbb1;
    QLabel* lbl2;
    QPushButton* btn1;
    QPushButton* btn2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    othertext::Encoding m_encoding = othertext::Encoding::Ansi;
    // True until the constructor has filled the controls; cbb1Change writes nothing while it is
    // set.
    bool m_loading = true;
};
