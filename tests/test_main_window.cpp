/*
 * Drives MainWindow against a TestApp over a temporary profile and checks which page its stacked
 * widget shows before and after app.init() completes, along with the texts of named labels. Each
 * test seeds state first (a books row and preferences, nothing at all, or a garbage database
 * file), then builds and shows the window, then awaits init, so the loading page can be observed
 * before init runs.
 */
#include "screens/main_window.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "support/test_app.h"
#include "support/test_profile.h"

#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

namespace {

QString currentPage(const MainWindow &window)
{
    // The page identity is the current widget's objectName on the first QStackedWidget found, so
    // the page widgets' object names are what the tests compare.
    return window.findChild<QStackedWidget *>()->currentWidget()->objectName();
}

QString labelText(const MainWindow &window, const char *name)
{
    const auto *label = window.findChild<QLabel *>(QString::fromLatin1(name));
    // Returns a placeholder instead of null when no label has that name, so a renamed label shows
    // up as a text mismatch rather than a crash.
    return label ? label->text() : QStringLiteral("<missing>");
}

// Every label's text must fit in its width (no clipped Chinese).
void expectTextsFit(const MainWindow &window)
{
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        // Hidden labels have no meaningful width and word-wrapped labels may flow onto several
        // lines, so only visible single-line labels are measured.
        if (!label->isVisible() || label->wordWrap())
            continue;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << label->objectName().toStdString();
    }
}

} // namespace

TEST(MainWindow, ShowsLoadingUntilInitThenTheHome)
{
    TestProfile profile;
    QCoro::waitFor(DbService::instance().run([](SQLite::Database &db) {
        // Seeds book id 2 before the window exists; the selectedBookId preference below points at
        // it, which is how the home page finds its name.
        db.exec("INSERT INTO books (id, name, total_words) VALUES (2, '六级词汇', 10)");
    }));
    Preferences::instance().setBool(PrefKey::isLocalMode, true);
    Preferences::instance().setInt(PrefKey::selectedBookId, 2);

    TestApp app;
    MainWindow window(&app);
    window.show();
    // Checked before init, so the loading page is what the window shows right after construction.
    EXPECT_EQ(currentPage(window), QStringLiteral("loadingPage"));
    EXPECT_EQ(labelText(window, "loadingLabel"), QStringLiteral("加载中..."));

    QCoro::waitFor(app.init());
    EXPECT_EQ(currentPage(window), QStringLiteral("homePage"));
    EXPECT_EQ(labelText(window, "bookLabel"), QStringLiteral("六级词汇"));
    EXPECT_EQ(labelText(window, "accountLabel"), QStringLiteral("本地模式：学习者"));
    expectTextsFit(window);
}

TEST(MainWindow, SignedOutHomeWithoutBook)
{
    TestProfile profile;
    TestApp app;
    MainWindow window(&app);
    window.show();
    QCoro::waitFor(app.init());
    EXPECT_EQ(currentPage(window), QStringLiteral("homePage"));
    EXPECT_EQ(labelText(window, "bookLabel"), QStringLiteral("未选择词书"));
    EXPECT_EQ(labelText(window, "accountLabel"), QStringLiteral("未登录"));
}

TEST(MainWindow, UnreadableStoreShowsTheFileAndTheReason)
{
    TestProfile profile;
    {
        QFile file(profile.databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' give SQLite a file with no valid header, so opening it fails with the
        // reason the error page must repeat.
        file.write(QByteArray(8192, 'x'));
    }
    TestApp app;
    MainWindow window(&app);
    window.show();
    QCoro::waitFor(app.init());
    EXPECT_EQ(currentPage(window), QStringLiteral("errorPage"));
    EXPECT_TRUE(labelText(window, "errorText").contains(QStringLiteral("file is not a database")));
    EXPECT_TRUE(labelText(window, "errorFile").contains(profile.databasePath()));
    expectTextsFit(window);
}
