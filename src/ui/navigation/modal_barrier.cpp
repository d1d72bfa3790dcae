/*
 * Paints the dim barrier over its parent, owns the dialog as a child, and recentres it on every
 * resize or layout request.
 */
#include "navigation/modal_barrier.h"

#include "navigation/dialog.h"
#include "theme/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kMargin = 24;
}

ModalBarrier::ModalBarrier(Dialog *dialog, QWidget *parent)
    : QWidget(parent)
    , m_dialog(dialog)
{
    setObjectName(QStringLiteral("modalBarrier"));
    dialog->setParent(this);
    dialog->show();
}

void ModalBarrier::relayout()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    if (!m_dialog)
        return;
    // The width is the dialog's maximum, but it leaves kMargin on each side and is never negative:
    // a 500-wide barrier gives min(560, 452) = 452.
    const int width = qMax(0, qMin(m_dialog->maximumDialogWidth(), this->width() - 2 * kMargin));
    // The height follows the width when the dialog supports height-for-width, then is capped the
    // same way by the barrier's height.
    int height = m_dialog->hasHeightForWidth() ? m_dialog->heightForWidth(width)
                                               : m_dialog->sizeHint().height();
    height = qMax(0, qMin(height, this->height() - 2 * kMargin));
    m_dialog->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width,
                          height);
}

void ModalBarrier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().barrier);
}

void ModalBarrier::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted even when the dialog is not dismissible, so it does not propagate to
    // the parent.
    event->accept();
    if (event->button() == Qt::LeftButton && m_dialog && m_dialog->barrierDismissible())
        m_dialog->finish();
}

void ModalBarrier::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool ModalBarrier::event(QEvent *event)
{
    // The dialog's content grew or shrank (text set after construction).
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::event(event);
}
