#pragma once
#include "slots/RandomArticle.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

// "随机生成文章": an article of about the asked length drawn from the word library and the
// other text. TestStr holds it after OK.
class Tf_Randomstr : public QDialog {
    Q_OBJECT
public:
    // Opens the word library; a missing or unusable fontlib.db throws an error naming it and
    // the window is not made.
    explicit Tf_Randomstr(QWidget* parent = nullptr, std::uint64_t seed = std::random_device{}());
    ~Tf_Randomstr() override;

    QString TestStr;
    QStringList OtherTxt;
    bool Generating() const { return m_generating; }

    void btn生成Click();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void reject() override;

    QCheckBox* chk1;
    QCheckBox* chk2;
    QCheckBox* chk3;
    QCheckBox* chk4;
    QCheckBox* chk5;
    QSpinBox* se1;
    QPushButton* btn生成;
    QPlainTextEdit* mmo1;
    QProgressBar* pb1;
    QPushButton* btn3;
    QPushButton* btn1;
    QPushButton* btn2;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setGenerating(bool on);

    std::unique_ptr<randomtext::Generator> m_generator;
    bool m_generating = false;
    bool m_stopAsked = false;
};
