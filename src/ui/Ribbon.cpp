/*
 * Builds a tab widget with one page of command groups laid out left to right. The Ribbon
 * constructor creates the page and its row first, because addGroup parents new widgets to that
 * page. Callers then add commands to the returned group and connect to the returned action, whose
 * button mirrors it.
 */
#include "ui/Ribbon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 0);
    layout->setSpacing(0);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(2);
    layout->addLayout(m_buttons, 1);
    auto* label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("caption"));
    label->setAlignment(Qt::AlignCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(0x3b, 0x5b, 0x85));
    label->setPalette(p);
    layout->addWidget(label);
}

QAction* RibbonGroup::addCommand(const char* name, const QString& caption, const QIcon& icon)
{
    auto* action = new QAction(icon, caption, this);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(caption);
    auto* button = new QToolButton(this);
    // The suffix keeps a lookup by object name from confusing the button with its action.
    button->setObjectName(QLatin1String(name) + QStringLiteral("_button"));
    // The button takes its text, icon, tooltip and enabled state from the action, so later changes
    // belong on the action.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    m_buttons->addWidget(button);
    return action;
}

// Searches the group's child buttons by default action; an action from another group gives
// nullptr.
QToolButton* RibbonGroup::buttonFor(QAction* action) const
{
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->defaultAction() == action)
            return b;
    return nullptr;
}

Ribbon::Ribbon(const QString& tabCaption, QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("dxRibbon1"));
    auto* page = new QWidget(this);
    m_groups = new QHBoxLayout(page);
    m_groups->setContentsMargins(4, 2, 4, 2);
    m_groups->setSpacing(0);
    // This stretch stays last in the row and pushes the groups to the left.
    m_groups->addStretch(1);
    addTab(page, tabCaption);
    tabBar()->hide(); // one tab and no header, as the ribbon is set up
    setDocumentMode(true);
    setFixedHeight(96);
}

RibbonGroup* Ribbon::addGroup(const char* name, const QString& caption)
{
    auto* group = new RibbonGroup(caption, widget(0));
    group->setObjectName(QLatin1String(name));
    // The stretch alone makes the count 1, so the first group gets no separator. For the second,
    // the count is 2: the line goes in at 1 and the group at 2.
    if (m_groups->count() > 1) {
        auto* line = new QFrame(widget(0));
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        m_groups->insertWidget(m_groups->count() - 1, line);
    }
    m_groups->insertWidget(m_groups->count() - 1, group);
    return group;
}
