#pragma once

#include <QObject>

enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused };

// Application lifecycle events. On a desktop the application is "resumed"
// when one of its windows becomes active again after none was; the first
// activation at start-up is not a return and reports nothing.
class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    static AppLifecycle &instance();

    AppLifecycleState state() const { return m_state; }

signals:
    void stateChanged(AppLifecycleState state);
    // Shorthand for stateChanged(Resumed).
    void resumed();

private:
    AppLifecycle();
    void onApplicationStateChanged(Qt::ApplicationState state);

    AppLifecycleState m_state = AppLifecycleState::Inactive;
    bool m_wasActive = false;
};
