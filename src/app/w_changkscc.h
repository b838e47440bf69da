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

    // The box's text when the dialog opens (the remembered slot name), and the remembered slot
    // (-1: none), selected again when its name is still that text.
    void SetText(const QString& text, int slotId = -1);

public slots:
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    QString m_text;
    int m_slotId = -1;
};
