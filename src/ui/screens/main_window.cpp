#include "screens/main_window.h"

#include "services/app_provider.h"

#include <QLabel>

MainWindow::MainWindow(AppProvider *app, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
{
    setWindowTitle(QStringLiteral("岚川词记"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setAlignment(Qt::AlignCenter);
    setCentralWidget(m_status);
    resize(960, 680);
    connect(app, &AppProvider::changed, this, &MainWindow::refresh);
    refresh();
}

void MainWindow::refresh()
{
    if (!m_app || !m_app->isInitialized())
        m_status->setText(QStringLiteral("加载中..."));
    else
        m_status->setText(QStringLiteral("岚川词记"));
}
