/*
 * Test fixture that builds a fresh top-level widget around a Navigator whose home page holds the
 * given content, then shows and activates it. On close it deletes the window and waits up to 10 s
 * for background tasks to drain. Because open() closes any earlier window first, one PageWindow
 * can be reused across steps.
 */
#include "support/page_window.h"

#include "navigation/navigator.h"
#include "navigation/page.h"
#include "utils/background_task.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

PageWindow::~PageWindow()
{
    close();
}

Navigator *PageWindow::open(QWidget *content, int width, int height)
{
    // Deletes any earlier window, with its navigator, before building the new one.
    close();
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *home = new Page;
    home->setObjectName(QStringLiteral("home"));
    auto *homeLayout = new QVBoxLayout(home);
    homeLayout->setContentsMargins(0, 0, 0, 0);
    if (content)
        homeLayout->addWidget(content);
    m_navigator = new Navigator(home);
    layout->addWidget(m_navigator);
    m_window->resize(width, height);
    m_window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    // Keyboard tests need the focus, which only an active window has.
    m_window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Lets pending layout and show events run so the content has its final geometry before the
    // test touches it.
    QCoreApplication::processEvents();
    return m_navigator;
}

void PageWindow::close()
{
    if (!m_window)
        return;
    m_window.reset();
    // The navigator was a child of the deleted window, so the stored pointer would dangle.
    m_navigator = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 10000))
        << "background work still running";
}

QString textOf(QWidget *root, const char *name)
{
    // Labels are searched before buttons, so when a label and a button share the name, the label's
    // text is returned.
    if (auto *label = root->findChild<QLabel *>(QString::fromLatin1(name)))
        return label->text();
    if (auto *button = root->findChild<QAbstractButton *>(QString::fromLatin1(name)))
        return button->text();
    ADD_FAILURE() << name;
    return {};
}
