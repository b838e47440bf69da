#pragma once
#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTextEdit;
class TDiff;
class TextPane;

// The typed text against the article, character by character, as coloured rich text.
// A click on "比较" while a comparison is still running is ignored: the running one finishes
// and its document is shown (never a mix of two runs).
class Tf_difftxt : public QDialog {
    Q_OBJECT
public:
    // programFolder empty: the folder of the executable.
    explicit Tf_difftxt(QWidget* parent = nullptr, const QString& programFolder = QString());
    ~Tf_difftxt() override; // FormDestroy

    QString TestTxt;
    QString PutTxt;
    const QString& tmpF() const { return m_tmpF; }
    static QString NewTempName();

    QWidget* Panel1;
    QPushButton* Button1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QWidget* Panel2;
    TextPane* Memo1;
    TextPane* Memo2;
    QSplitter* Splitter1;
    QTextEdit* RichEdit1;
    QStatusBar* StatusBar1;
    QLabel* StatusPanels[5]; // 总数, 正确, 错误, 多打, 少打 (and 未完成 when the typing stopped short)
    TDiff* FDiff;

public slots:
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override; // FormShow
    void reject() override;

private:
    void createControls();
    bool CompareTexts();
    void writeDocument(const QByteArray& bytes);

    QString m_tmpF;
    QElapsedTimer m_pumpClock;
};
