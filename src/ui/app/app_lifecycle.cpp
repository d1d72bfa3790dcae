/*
 * Translates Qt application state changes into AppLifecycleState signals from one process-wide
 * object. The constructor records the starting state and whether the app was already active. The
 * handler then drops repeated states and the first activation, and emits stateChanged, plus
 * resumed for Resumed.
 */
#include "app/app_lifecycle.h"

#include <QGuiApplication>

namespace {

AppLifecycleState fromQt(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::Resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::Inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::Hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::Paused;
    }
    // Reached only for a value outside the four handled enumerators; it counts as Inactive.
    return AppLifecycleState::Inactive;
}

} // namespace

AppLifecycle &AppLifecycle::instance()
{
    // Allocated once and never deleted, so the object outlives every subscriber at shutdown.
    static AppLifecycle *lifecycle = new AppLifecycle;
    return *lifecycle;
}

AppLifecycle::AppLifecycle()
{
    m_wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    m_state = fromQt(QGuiApplication::applicationState());
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &AppLifecycle::onApplicationStateChanged);
}

void AppLifecycle::onApplicationStateChanged(Qt::ApplicationState qtState)
{
    const AppLifecycleState state = fromQt(qtState);
    if (state == m_state)
        return;
    m_state = state;
    if (state == AppLifecycleState::Resumed && !m_wasActive) {
        m_wasActive = true; // the first activation at start-up
        return;
    }
    emit stateChanged(state);
    if (state == AppLifecycleState::Resumed)
        emit resumed();
}
