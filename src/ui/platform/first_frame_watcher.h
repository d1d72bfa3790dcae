#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Shows a top-level window so that nothing of it is seen before its first
// frame is complete: the window is mapped fully transparent, and made opaque
// once the first paint has been flushed to the screen. Where the platform has
// no window transparency the window simply appears with its first frame.
class FirstFrameWatcher : public QObject
{
    Q_OBJECT

public:
    explicit FirstFrameWatcher(QWidget *window);

    // Maps the window (transparent until its first frame).
    void show();
    bool firstFrameDrawn() const { return m_drawn; }

signals:
    // Once, after the first frame has reached the screen.
    void drawn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reveal();

    QPointer<QWidget> m_window;
    bool m_painted = false;
    bool m_drawn = false;
};
