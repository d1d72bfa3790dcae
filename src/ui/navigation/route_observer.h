#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class Page;
class QWidget;
class RouteAware;

// Tells subscribed widgets when the page holding them is pushed, covered,
// shown again or popped. The root registers the one routeObserver() with its
// navigator; a widget anywhere inside a page (also inside a tab of the home
// page) subscribes with itself and its RouteAware side.
class RouteObserver : public QObject
{
    Q_OBJECT

public:
    // The subscription ends by itself when the widget is destroyed.
    void subscribe(QWidget *widget, RouteAware *aware);
    void unsubscribe(QWidget *widget);

    // Called by the navigator.
    void didPush(Page *route, Page *previous);
    void didPop(Page *route, Page *previous);

private:
    struct Subscription
    {
        QPointer<QWidget> widget;
        RouteAware *aware = nullptr;
    };
    template <typename Call> void notify(Page *route, Call call);

    QList<Subscription> m_subscriptions;
};

// The one route observer of the application.
RouteObserver &routeObserver();
