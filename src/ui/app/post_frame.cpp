/*
 * Each call creates an event-filter object parented to the widget that forces a repaint, catches
 * the first paint and then schedules the callback, so the watcher and its callback go away with
 * the widget.
 */
#include "app/post_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class PaintWatcher : public QObject
{
public:
    PaintWatcher(QWidget *widget, std::function<void()> callback)
        : QObject(widget)
        , m_widget(widget)
        , m_callback(std::move(callback))
    {
        widget->installEventFilter(this);
        widget->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint && !m_fired) {
            m_fired = true;
            m_widget->removeEventFilter(this);
            // After the paint has finished, from the event loop.
            QTimer::singleShot(0, m_widget, [callback = std::move(m_callback)] { callback(); });
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_widget;
    std::function<void()> m_callback;
    bool m_fired = false;
};

} // namespace

namespace PostFrame {

void addPostFrameCallback(QWidget *widget, std::function<void()> callback)
{
    new PaintWatcher(widget, std::move(callback));
}

} // namespace PostFrame
