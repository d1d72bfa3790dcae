#pragma once

#include <QObject>
#include <QVariant>

// The awaitable end of one pushed page or shown dialog. It lives in the
// frame of the coroutine that waits for it, so it outlives the page.
class RouteCompletion : public QObject
{
    Q_OBJECT

public:
    void complete(const QVariant &result)
    {
        if (m_done)
            return;
        m_done = true;
        emit completed(result);
    }

signals:
    void completed(const QVariant &result);

private:
    bool m_done = false;
};
