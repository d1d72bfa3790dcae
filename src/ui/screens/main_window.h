#pragma once

#include <QMainWindow>
#include <QPointer>

class AppProvider;
class QLabel;

// Top-level window: a loading text until the application state is ready,
// then the home screen.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(AppProvider *app, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<AppProvider> m_app;
    QLabel *m_status = nullptr;
};
