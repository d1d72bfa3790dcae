#pragma once

#include <QMainWindow>
#include <QPointer>

class AppProvider;
class QLabel;
class QStackedWidget;

// Top-level window: a loading page until the application state is ready,
// then the home page, or an error page when the local store could not be
// opened at start-up.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(AppProvider *app, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<AppProvider> m_app;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_homePage = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_bookLabel = nullptr;
    QLabel *m_accountLabel = nullptr;
    QLabel *m_errorText = nullptr;
    QLabel *m_errorFile = nullptr;
};
