#pragma once

#include <QMainWindow>
#include <QPointer>

class AppHomeWrapper;
class AppProvider;
class Navigator;

// The root of the user interface: the top-level window with the title, the
// themes following the application state's theme mode, the navigator with
// the app home at its bottom and the shared route observer, and the usage
// ping at start and on every return to the foreground.
class DevoziviVerodApp : public QMainWindow
{
    Q_OBJECT

public:
    explicit DevoziviVerodApp(AppProvider *app, QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    AppHomeWrapper *home() const { return m_home; }

private:
    void applyThemeMode();

    QPointer<AppProvider> m_app;
    Navigator *m_navigator = nullptr;
    AppHomeWrapper *m_home = nullptr;
};
