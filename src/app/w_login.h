/*
 * Declares the login window and the event by which other code can cancel it. The window owns the
 * Oem.ini object and keeps the OEM flag for its caller, while the public control pointers belong
 * to Qt's parent tree.
 */
#pragma once
#include <QDialog>
#include <QEvent>
#include <QPoint>
#include <memory>

class IniFile;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The private message $07E9 of the login window, as an event: parameter 1 cancels the login.
class TPrivateMessageEvent : public QEvent {
public:
    // 1024 + 1001 = 2025, which is $07E9 and lies within Qt's range for user events, from 1000 to
    // 65535.
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(1024 + 1001);
    explicit TPrivateMessageEvent(int wParam) : QEvent(kType), m_wParam(wParam) {}
    int wParam() const { return m_wParam; }

private:
    int m_wParam;
};

// The administrator login. Creating it opens Oem.ini and creates the data module.
class Tf_login : public QDialog {
    Q_OBJECT
public:
    explicit Tf_login(const QString& programFolder = QString());
    // Defined in the source file, where IniFile is a complete type, because m_oemIni must be able
    // to delete it.
    ~Tf_login() override;

    // The reference is good only while this window lives.
    const IniFile& OemIni() const { return *m_oemIni; }
    bool IsOem() const { return m_isOem; }

    QLabel* cxImage1;
    QLabel* cxImage2;
    QLabel* Label1;
    QFrame* cxGroupBox1;
    QLabel* cxLabel1;
    QLabel* cxLabel2;
    QLineEdit* cxTextEdit1;
    QLineEdit* cxTextEdit2;
    QPushButton* btn_ok;
    QPushButton* btn_exit;
    QLabel* cxLabel7;
    QLabel* cxLabel6;

public slots:
    void btn_okClick();
    void btn_exitClick();
    void cxLabel7Click();

protected:
    void showEvent(QShowEvent* event) override; // FormShow
    bool event(QEvent* event) override;          // CurFormMessage
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const QString& programFolder);
    void createControls();
    void applyBranding(const QString& programFolder);

    std::unique_ptr<IniFile> m_oemIni;
    bool m_isOem = false;
    bool m_dragging = false;
    // Pointer position relative to the frame's corner; it has meaning only while m_dragging is
    // true.
    QPoint m_dragOffset;
};
