#include "platform/first_frame_watcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

FirstFrameWatcher::FirstFrameWatcher(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    // Any widget of the window may be the first to paint: opaque children
    // cover the window itself, which then gets no paint event of its own.
    QCoreApplication::instance()->installEventFilter(this);
}

void FirstFrameWatcher::show()
{
    if (!m_window)
        return;
    if (!m_drawn)
        m_window->setWindowOpacity(0.0);
    m_window->show();
}

bool FirstFrameWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_painted && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == m_window) {
        m_painted = true;
        // The filter runs before the first widget paints; the others follow
        // and the backing store is flushed in the same pass. A queued call
        // runs only after all of that.
        QMetaObject::invokeMethod(this, &FirstFrameWatcher::reveal, Qt::QueuedConnection);
    }
    return false;
}

void FirstFrameWatcher::reveal()
{
    if (m_drawn || !m_window)
        return;
    m_drawn = true;
    QCoreApplication::instance()->removeEventFilter(this);
    m_window->setWindowOpacity(1.0);
    emit drawn();
}
