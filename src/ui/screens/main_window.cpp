/*
 * Builds a top-level window with three stacked pages (loading, home and start-up error) and picks
 * one each time the application provider reports a change. The pages and their labels are built
 * once; refresh only refills the label texts and switches the current page. The home page shows
 * the current book and the account state, and the error page shows the start-up error with the
 * database file path.
 */
#include "screens/main_window.h"

#include "services/app_provider.h"
#include "services/db_service.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Adds a centred, wrapping label to the layout. `scale` multiplies the inherited point size, so
// 2.0 turns a 10 pt font into 20 pt; at 1.0 the font is left as it is.
QLabel *addLabel(QVBoxLayout *layout, const QString &objectName, const QString &text = {},
                 qreal scale = 1.0)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    layout->addWidget(label);
    return label;
}

// The page's layout starts with a stretch, and the layout is handed back through the
// out-parameter; the caller adds its labels and then a closing stretch, which centres them
// vertically.
QWidget *newPage(const QString &objectName, QVBoxLayout **layout)
{
    auto *page = new QWidget;
    page->setObjectName(objectName);
    *layout = new QVBoxLayout(page);
    (*layout)->setContentsMargins(48, 48, 48, 48);
    (*layout)->setSpacing(16);
    (*layout)->addStretch();
    return page;
}

} // namespace

MainWindow::MainWindow(AppProvider *app, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
{
    setWindowTitle(QStringLiteral("岚川词记"));
    m_pages = new QStackedWidget(this);
    setCentralWidget(m_pages);

    QVBoxLayout *layout = nullptr;
    m_loadingPage = newPage(QStringLiteral("loadingPage"), &layout);
    addLabel(layout, QStringLiteral("loadingLabel"), QStringLiteral("加载中..."), 1.3);
    layout->addStretch();

    m_homePage = newPage(QStringLiteral("homePage"), &layout);
    addLabel(layout, QStringLiteral("titleLabel"), QStringLiteral("岚川词记"), 2.0);
    m_bookLabel = addLabel(layout, QStringLiteral("bookLabel"), {}, 1.3);
    m_accountLabel = addLabel(layout, QStringLiteral("accountLabel"));
    layout->addStretch();

    m_errorPage = newPage(QStringLiteral("errorPage"), &layout);
    addLabel(layout, QStringLiteral("errorTitle"), QStringLiteral("无法打开本地数据库"), 1.6);
    m_errorText = addLabel(layout, QStringLiteral("errorText"));
    m_errorFile = addLabel(layout, QStringLiteral("errorFile"));
    // The error text and file path can be selected with the mouse so that they can be copied.
    for (QLabel *label : {m_errorText, m_errorFile})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch();

    // The stack order is loading, home, error; refresh switches by widget rather than by index.
    for (QWidget *page : {m_loadingPage, m_homePage, m_errorPage})
        m_pages->addWidget(page);

    resize(960, 680);
    // Every provider change re-runs refresh; the direct call after it picks the first page without
    // waiting for a change.
    connect(app, &AppProvider::changed, this, &MainWindow::refresh);
    refresh();
}

void MainWindow::refresh()
{
    // A provider that has been destroyed (the QPointer reads null) or is not yet initialised both
    // show the loading page.
    if (!m_app || !m_app->isInitialized()) {
        m_pages->setCurrentWidget(m_loadingPage);
        return;
    }
    // Once initialised, a start-up error takes precedence over the home page; the path shown comes
    // from the database service singleton.
    if (!m_app->startupError().isEmpty()) {
        m_errorText->setText(m_app->startupError());
        m_errorFile->setText(QStringLiteral("数据库文件：") + DbService::instance().databasePath());
        m_pages->setCurrentWidget(m_errorPage);
        return;
    }
    const auto &book = m_app->currentBook();
    m_bookLabel->setText(book ? book->name : QStringLiteral("未选择词书"));
    // Local mode is checked only for an authenticated provider; an unauthenticated one reads 未登录
    // whatever its mode.
    if (!m_app->isAuthenticated())
        m_accountLabel->setText(QStringLiteral("未登录"));
    else if (m_app->isLocalMode())
        m_accountLabel->setText(QStringLiteral("本地模式：") + m_app->nickname());
    else
        m_accountLabel->setText(QStringLiteral("已登录：") + m_app->nickname());
    m_pages->setCurrentWidget(m_homePage);
}
