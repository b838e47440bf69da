#pragma once
#include <QFrame>
#include <QTabWidget>

class QAction;
class QHBoxLayout;
class QToolButton;

// A ribbon of our own: one tab of captioned groups of large (32 x 32) command buttons. The tab
// header is not shown. Each command is a QAction named after its control.
class RibbonGroup : public QFrame {
    Q_OBJECT
public:
    RibbonGroup(const QString& caption, QWidget* parent);
    // The button's hint repeats its caption.
    QAction* addCommand(const char* name, const QString& caption, const QIcon& icon);
    QToolButton* buttonFor(QAction* action) const;

private:
    QHBoxLayout* m_buttons;
};

class Ribbon : public QTabWidget {
    Q_OBJECT
public:
    Ribbon(const QString& tabCaption, QWidget* parent);
    RibbonGroup* addGroup(const char* name, const QString& caption);

private:
    QHBoxLayout* m_groups;
};
