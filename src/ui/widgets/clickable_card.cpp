/*
 * A frame that turns a left click completed inside it, or an unmodified Enter or Space, into
 * clicked(). While it has focus, it draws a rounded ring in the theme's primary colour.
 */
#include "widgets/clickable_card.h"

#include "theme/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ClickableCard::ClickableCard(const QString &objectName, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(objectName);
    setProperty("card", true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// The press is always accepted and never passed to QFrame, so it does not reach a parent. Only a
// left press arms the card.
void ClickableCard::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The card activates only when a left press is followed by a left release inside it. The
    // pressed state is cleared before clicked() is emitted.
    const bool activate = m_pressed && event->button() == Qt::LeftButton &&
                          rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (activate)
        emit clicked();
}

void ClickableCard::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ClickableCard::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::current().primary, 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by 1 pixel with a 12-pixel radius, so the 2-pixel pen runs along the card's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}
