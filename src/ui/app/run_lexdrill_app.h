#pragma once

#include <functional>

class QMainWindow;

// What the host program adds around the top-level window.
struct AppHostHooks
{
    // Called once the window exists and before it is shown: geometry, icon,
    // title-bar theme. Returning false ends the program with status 1.
    std::function<bool(QMainWindow &window)> prepareWindow;
    // Shows the window; without it the window is shown at once.
    std::function<void(QMainWindow &window)> showWindow;
};

// The whole application: creates the QApplication, the application state
// and the root window, starts the state's init without blocking the window,
// runs the event loop and returns the exit status (0 when the window closes,
// 1 when prepareWindow could not set the window up).
// Arguments reach Qt only; the application ignores them.
int runLexdrillApp(int argc, char **argv, const AppHostHooks &hooks = {});
