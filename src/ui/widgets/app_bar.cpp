/*
 * Lays out a page title bar as one row: back button, stretching title and an empty balance widget.
 * addAction appends trailing buttons and moves and resizes the balance so the widths on both sides
 * of the title stay equal, keeping it centred. A back click goes to the Navigator that
 * Navigator::of finds for the bar, if any.
 */
#include "widgets/app_bar.h"

#include "navigation/navigator.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

AppBar::AppBar(const QString &title, bool showBack, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    // Lets the style sheet's AppBar background be painted on this plain QWidget subclass.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);

    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("appBarBack"));
    m_back->setAccessibleName(QStringLiteral("返回"));
    m_back->setToolTip(QStringLiteral("返回"));
    m_back->setText(QStringLiteral("←"));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    UiKit::setTextStyle(m_back, UiKit::TextStyle::Title);
    m_back->setVisible(showBack);
    connect(m_back, &QToolButton::clicked, this, [this] {
        // Without a navigator the click does nothing.
        if (Navigator *navigator = Navigator::of(this))
            navigator->handleBack();
    });

    m_title = UiKit::label(QStringLiteral("appBarTitle"), title, UiKit::TextStyle::Title);
    m_title->setAlignment(Qt::AlignCenter);
    UiKit::setTextStyle(m_title, UiKit::TextStyle::Title, true);

    // A spacer as wide as the arrow keeps the title centred.
    m_balance = new QWidget(this);
    m_balance->setFixedWidth(m_back->sizeHint().width());

    layout->addWidget(m_back);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_balance);
}

void AppBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

void AppBar::addAction(QToolButton *action)
{
    action->setAutoRaise(true);
    action->setCursor(Qt::PointingHandCursor);
    UiKit::setTextStyle(action, UiKit::TextStyle::Title);
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->addWidget(action);
    // The running total counts each action's width plus the layout spacing in front of it.
    m_actionsWidth += action->sizeHint().width() + row->spacing();
    // The balance sits on the side with less in it, as wide as the difference.
    const int leading = m_back->isVisibleTo(this) ? m_back->sizeHint().width() : 0;
    row->removeWidget(m_balance);
    // Example: arrow 30 wide, one action 40 wide with spacing 6 gives 46 > 30, so a 16-pixel
    // balance goes before the title; equal sides give a zero-width balance after it.
    if (leading >= m_actionsWidth) {
        row->insertWidget(row->indexOf(m_title) + 1, m_balance);
        m_balance->setFixedWidth(leading - m_actionsWidth);
    } else {
        row->insertWidget(row->indexOf(m_title), m_balance);
        m_balance->setFixedWidth(m_actionsWidth - leading);
    }
}
