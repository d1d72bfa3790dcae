/*
 * Shows a transient message as a frame pinned to the bottom centre of a host widget: the navigator
 * for the context if there is one, otherwise the context's window. The static show() hides
 * whatever bar current() finds visible on that host and schedules its deletion, then builds a new
 * bar whose single-shot timer deletes it when its duration ends. Each bar watches its host's
 * events so it can re-place itself on resize and stay above children added later.
 */
#include "widgets/snack_bar.h"

#include "navigation/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {

constexpr int kMargin = 24;
constexpr int kMaximumWidth = 600;

// A navigator found for the context wins. Without one, a null context yields no host, and show()
// and current() then return null.
QWidget *hostFor(const QWidget *context)
{
    if (Navigator *navigator = Navigator::of(context))
        return navigator;
    return context ? context->window() : nullptr;
}

} // namespace

SnackBar::SnackBar(QWidget *host)
    : QFrame(host)
{
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // Expiry deletes the bar rather than just hiding it, so a bar lives exactly as long as its
    // duration.
    connect(m_timer, &QTimer::timeout, this, &QObject::deleteLater);
    host->installEventFilter(this);
}

SnackBar *SnackBar::show(QWidget *context, const QString &text, int durationMs)
{
    QWidget *host = hostFor(context);
    if (!host)
        return nullptr;
    // Replace the message on screen: the old one goes at once.
    if (SnackBar *old = current(context)) {
        old->hide();
        // Cleared so that current() can no longer find this bar by name before its deferred
        // deletion runs.
        old->setObjectName(QString());
        old->deleteLater();
    }
    auto *bar = new SnackBar(host);
    bar->m_label->setText(text);
    bar->setAccessibleName(text);
    // start() also stores the interval that durationMs() reads back.
    bar->m_timer->start(durationMs);
    bar->place();
    // Qualified because the static show() hides the inherited one.
    bar->QFrame::show();
    bar->raise();
    return bar;
}

SnackBar *SnackBar::current(const QWidget *context)
{
    QWidget *host = hostFor(context);
    if (!host)
        return nullptr;
    for (SnackBar *bar :
         host->findChildren<SnackBar *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly)) {
        if (bar->isVisible())
            return bar;
    }
    return nullptr;
}

QString SnackBar::text() const
{
    return m_label->text();
}

int SnackBar::durationMs() const
{
    return m_timer->interval();
}

void SnackBar::place()
{
    QWidget *host = parentWidget();
    // The width is the host's width less a margin on each side, capped at the maximum. For
    // example, a 500-pixel host gives min(600, 452) = 452 and an x of (500 - 452) / 2 = 24.
    const int width = qMin(kMaximumWidth, host->width() - 2 * kMargin);
    // The wrapped label makes height depend on width. When heightForWidth reports no such
    // dependency (a value that is not positive), the size hint's height is used.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - kMargin - height, width, height);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded)
        // Stays above a dialog opened after it (raised once it is built).
        QTimer::singleShot(0, this, [this] { raise(); });
    return QFrame::eventFilter(watched, event);
}
