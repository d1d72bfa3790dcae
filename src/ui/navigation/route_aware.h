#pragma once

// Implemented by a widget that wants to know when the page holding it is
// covered or shown again (see RouteObserver).
class RouteAware
{
public:
    virtual ~RouteAware() = default;
    // The page holding the subscriber was pushed.
    virtual void didPush() {}
    // The page holding the subscriber was popped.
    virtual void didPop() {}
    // Another page was pushed over it.
    virtual void didPushNext() {}
    // The page above it was popped: it is visible again.
    virtual void didPopNext() {}
};
