#include "navigation/route_observer.h"

#include "navigation/page.h"
#include "navigation/route_aware.h"

void RouteObserver::subscribe(QWidget *widget, RouteAware *aware)
{
    unsubscribe(widget);
    m_subscriptions.append({widget, aware});
}

void RouteObserver::unsubscribe(QWidget *widget)
{
    m_subscriptions.removeIf([widget](const Subscription &s) { return s.widget == widget; });
}

template <typename Call> void RouteObserver::notify(Page *route, Call call)
{
    if (!route)
        return;
    m_subscriptions.removeIf([](const Subscription &s) { return s.widget.isNull(); });
    // A callback may push or pop and so change the list: walk a copy.
    const QList<Subscription> subscriptions = m_subscriptions;
    for (const Subscription &s : subscriptions) {
        // The route itself or anything inside it, also inside a page that
        // is embedded in the route rather than pushed.
        if (s.widget && (s.widget == route || route->isAncestorOf(s.widget)))
            call(s.aware);
    }
}

void RouteObserver::didPush(Page *route, Page *previous)
{
    notify(route, [](RouteAware *aware) { aware->didPush(); });
    notify(previous, [](RouteAware *aware) { aware->didPushNext(); });
}

void RouteObserver::didPop(Page *route, Page *previous)
{
    notify(route, [](RouteAware *aware) { aware->didPop(); });
    notify(previous, [](RouteAware *aware) { aware->didPopNext(); });
}

RouteObserver &routeObserver()
{
    static RouteObserver *observer = new RouteObserver;
    return *observer;
}
