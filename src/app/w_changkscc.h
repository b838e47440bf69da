#pragma once
#include <QDialog>

class QComboBox;
class QPushButton;

// The choose-slot dialog: slots neither disabled nor ended.
class Tf_changkscc : public QDialog {
    Q_OBJECT
public:
    explicit Tf_changkscc(QWidget* parent = nullptr);

    QComboBox* cxLookupComboBox1;
    QPushButton* Button1;
    QPushButton* Button2;

    // The box's text when the dialog opens (the remembered slot name).
    void SetText(const QString& text);

public slots:
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    QString m_text;
};
