/*
 * Paints a checkable button as a pill-shaped track with a round knob, which sits left when off and
 * right when on, plus a ring when the switch has focus. Return and Enter toggle it just as a click
 * does.
 */
#include "widgets/toggle_switch.h"

#include "theme/theme.h"

#include <QKeyEvent>
#include <QPainter>

ToggleSwitch::ToggleSwitch(const QString &objectName, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(objectName);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    return {46, 26};
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    const ColorRoles &roles = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 2, -2, -2);
    const qreal radius = track.height() / 2;
    if (hasFocus()) {
        painter.setPen(QPen(roles.primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius + 1, radius + 1);
    }
    painter.setPen(isChecked() ? Qt::NoPen : QPen(roles.outline, 1.5));
    painter.setBrush(isChecked() ? roles.primary : roles.pageBackground);
    painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    // With the 46 × 26 size hint, the track is 42 × 22 at (2, 2). The knob is then 14 wide, at x =
    // 6 when off and at 44 − 4 − 14 = 26 when on.
    const qreal knob = track.height() - 8;
    const qreal x = isChecked() ? track.right() - 4 - knob : track.left() + 4;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? roles.onPrimary : roles.onSurfaceVariant);
    painter.drawEllipse(QRectF(x, track.top() + 4, knob, knob));
}

void ToggleSwitch::keyPressEvent(QKeyEvent *event)
{
    // All other keys, Space included, go to the base button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
