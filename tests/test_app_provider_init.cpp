/*
 * Tests how AppProvider's init turns stored preferences and the local database into its state. It
 * covers defaults on a fresh profile, token screening, local-mode book restoration, theme and
 * accent parsing, book ordering, the midnight plan reload and startup failures. Each case creates
 * a TestProfile before the TestApp, seeds preferences or rows through DbService, then awaits init
 * with runInit. Some tests reach into private state through AppProviderTestAccess or drive the
 * clock through Clock::setNowForTests.
 */
#include "services/app_provider.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "services/tts_service.h"
#include "support/app_provider_test_access.h"
#include "support/log_capture.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/clock.h"

#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

namespace {

// Inserts a bare book row with total_words fixed at 10, waiting for DbService to finish so that
// later reads see it.
void addBook(qint64 id, const QString &name)
{
    QCoro::waitFor(DbService::instance().run([id, name](SQLite::Database &db) {
        SQLite::Statement insert(db, "INSERT INTO books (id, name, total_words) VALUES (?, ?, 10)");
        insert.bind(1, static_cast<int64_t>(id));
        insert.bind(2, name.toStdString());
        insert.exec();
    }));
}

// Book ids in the order the provider exposes them, for order checks.
QList<qint64> bookIds(const AppProvider &app)
{
    QList<qint64> ids;
    for (const VocabularyBook &book : app.books())
        ids.append(book.id);
    return ids;
}

void runInit(AppProvider &app)
{
    // Blocks until the init task has finished.
    QCoro::waitFor(app.init());
}

} // namespace

TEST(AppProviderInit, FreshInstallIsSignedOutWithDefaults)
{
    TestProfile profile;
    TestApp app;
    QSignalSpy changed(&app, &AppProvider::changed);
    runInit(app);

    EXPECT_TRUE(app.isInitialized());
    EXPECT_FALSE(app.isAuthenticated());
    EXPECT_FALSE(app.isLocalMode());
    EXPECT_EQ(app.nickname(), QString());
    EXPECT_EQ(app.dailyNewWordsLimit(), 20);
    EXPECT_TRUE(app.autoPlayWord());
    EXPECT_EQ(app.accent(), QStringLiteral("us"));
    EXPECT_EQ(app.studyOrder(), QStringLiteral("interleaved"));
    EXPECT_EQ(app.themeMode(), ThemeMode::Light);
    EXPECT_FALSE(app.currentBook().has_value());
    EXPECT_TRUE(app.books().isEmpty());
    EXPECT_TRUE(app.startupError().isEmpty());
    // Init emits changed exactly once.
    EXPECT_EQ(changed.count(), 1);

    // A second init changes nothing and notifies nobody.
    runInit(app);
    EXPECT_EQ(changed.count(), 1);
}

TEST(AppProviderInit, StoredSettingsAreTakenAsStored)
{
    TestProfile profile;
    Preferences &p = Preferences::instance();
    p.setInt(PrefKey::dailyNewWordsLimit, 35);
    p.setBool(PrefKey::autoPlayWord, false);
    p.setText(PrefKey::ttsAccent, QStringLiteral("uk"));
    p.setText(PrefKey::studyOrder, QStringLiteral("whatever")); // not checked
    TestApp app;
    runInit(app);
    EXPECT_EQ(app.dailyNewWordsLimit(), 35);
    EXPECT_FALSE(app.autoPlayWord());
    EXPECT_EQ(app.accent(), QStringLiteral("uk"));
    // The stored accent also reaches the speech service during init.
    EXPECT_EQ(TtsService::instance().accent(), QStringLiteral("uk"));
    EXPECT_EQ(app.studyOrder(), QStringLiteral("whatever"));
}

TEST(AppProviderInit, AccentSettingSwitchesTheSpeechVoice)
{
    TestProfile profile;
    // Resets the speech service singleton so an accent from an earlier test cannot carry over.
    TtsService::instance().resetForTests();
    TestApp app;
    runInit(app);
    EXPECT_EQ(TtsService::instance().accent(), QStringLiteral("us"));
    QCoro::waitFor(app.updateAccent(QStringLiteral("uk")));
    EXPECT_EQ(TtsService::instance().currentLanguage(), QStringLiteral("en-GB"));
    // An unknown accent falls back to "us" and the US voice.
    QCoro::waitFor(app.updateAccent(QStringLiteral("british")));
    EXPECT_EQ(app.accent(), QStringLiteral("us"));
    EXPECT_EQ(TtsService::instance().currentLanguage(), QStringLiteral("en-US"));
}

TEST(AppProviderInit, ThemeModeText)
{
    // Only the exact lowercase names map to their modes. Different case, unknown text and the
    // empty string all give System.
    const std::pair<const char *, ThemeMode> cases[] = {
        {"light", ThemeMode::Light}, {"dark", ThemeMode::Dark},    {"system", ThemeMode::System},
        {"Dark", ThemeMode::System}, {"sepia", ThemeMode::System}, {"", ThemeMode::System},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        // A fresh profile per case keeps each stored theme separate.
        TestProfile profile;
        Preferences::instance().setText(PrefKey::themeMode, QString::fromUtf8(text));
        TestApp app;
        runInit(app);
        EXPECT_EQ(app.themeMode(), expected);
    }
}

TEST(AppProviderInit, StoredAccessTokenDecidesTheSignInState)
{
    struct Case
    {
        QString token;
        bool signedIn;
        bool accessKept;
        bool refreshKept;
        QString logged; // fragment of the expected log line, empty for none
    };
    // The legacy mock token clears both tokens. A token with non-ASCII characters clears only the
    // access token. An ordinary token keeps the user signed in.
    const Case cases[] = {
        {QStringLiteral("mock-token-for-user-42"), false, false, false,
         QStringLiteral("[AppProvider] 检测到旧版 mock token，清除并要求重新登录")},
        {QStringLiteral("abc中文token"), false, false, true,
         QStringLiteral("[AppProvider] 清除无效 token（含非 ASCII 字符）")},
        {QStringLiteral("tok\u00e9"), false, false, true,
         QStringLiteral("[AppProvider] 清除无效 token（含非 ASCII 字符）")},
        {QStringLiteral("eyJhbGciOi.payload.sig"), true, true, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        TestProfile profile;
        Preferences &p = Preferences::instance();
        p.setText(PrefKey::accessToken, c.token);
        p.setText(PrefKey::refreshToken, QStringLiteral("refresh-1"));
        p.setText(PrefKey::nickname, QStringLiteral("小明"));
        addBook(1, QStringLiteral("四级词汇"));
        p.setInt(PrefKey::selectedBookId, 1);

        LogCapture log;
        TestApp app;
        runInit(app);

        EXPECT_TRUE(app.isInitialized());
        EXPECT_EQ(app.isAuthenticated(), c.signedIn);
        EXPECT_FALSE(app.isLocalMode());
        // When the user is signed out, the stored nickname and selected book are not restored.
        EXPECT_EQ(app.nickname(), c.signedIn ? QStringLiteral("小明") : QString());
        EXPECT_EQ(app.currentBook().has_value(), c.signedIn);
        EXPECT_EQ(p.optionalText(PrefKey::accessToken).has_value(), c.accessKept);
        EXPECT_EQ(p.optionalText(PrefKey::refreshToken).has_value(), c.refreshKept);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        // No log line may echo the token itself.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(c.token)) << line.toStdString();
    }
}

TEST(AppProviderInit, LocalModeRestoresTheSelectedBookWhenItExists)
{
    // Book ids are 64-bit: a stored id must not be cut to its low 32 bits
    // (4294967298 would then select book 2).
    constexpr qint64 kLargeId = 4294967299;
    struct Case
    {
        std::optional<qint64> selected;
        std::optional<qint64> expected;
    };
    // Large ids must round-trip exactly, while 99 and no stored id both give no current book.
    const Case cases[] = {{2, 2},
                          {kLargeId, kLargeId},
                          {kLargeId - 1, std::nullopt},
                          {99, std::nullopt},
                          {std::nullopt, std::nullopt}};
    const QHash<qint64, QString> names = {{1, QStringLiteral("四级词汇")},
                                          {2, QStringLiteral("六级词汇")},
                                          {kLargeId, QStringLiteral("考研词汇")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected.value_or(-1));
        TestProfile profile;
        for (const qint64 id : {qint64(1), qint64(2), kLargeId})
            addBook(id, names.value(id));
        Preferences &p = Preferences::instance();
        p.setBool(PrefKey::isLocalMode, true);
        if (c.selected)
            p.setInt(PrefKey::selectedBookId, *c.selected);
        Preferences::resetForTests(); // read back from the file, as after a restart

        TestApp app;
        runInit(app);
        EXPECT_TRUE(app.isAuthenticated());
        EXPECT_TRUE(app.isLocalMode());
        // Local mode counts as signed in, with the built-in nickname and all stored books.
        EXPECT_EQ(app.nickname(), QStringLiteral("学习者"));
        EXPECT_EQ(bookIds(app), (QList<qint64>{1, 2, kLargeId}));
        ASSERT_EQ(app.currentBook().has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(app.currentBook()->id, *c.expected);
            EXPECT_EQ(app.currentBook()->name, names.value(*c.expected));
        }
        EXPECT_TRUE(app.startupError().isEmpty());
    }
}

TEST(AppProviderInit, LocalModeWithoutBooksHasNoCurrentBook)
{
    TestProfile profile;
    // The selected id points at no stored book.
    Preferences::instance().setBool(PrefKey::isLocalMode, true);
    Preferences::instance().setInt(PrefKey::selectedBookId, 1);
    TestApp app;
    runInit(app);
    EXPECT_TRUE(app.isAuthenticated());
    EXPECT_FALSE(app.currentBook().has_value());
}

TEST(AppProviderInit, BooksFollowTheCatalogueOrderWhenOneIsKnown)
{
    TestProfile profile;
    // Inserted out of id order; without a catalogue the store returns them by ascending id.
    for (qint64 id : {3, 1, 2})
        addBook(id, QStringLiteral("Book %1").arg(id));
    TestApp app;
    QCoro::waitFor(app.loadLocalBooks());
    EXPECT_EQ(bookIds(app), (QList<qint64>{1, 2, 3})); // no catalogue yet: store order

    // Book 2 is not in the catalogue, so it goes last; ties keep store order.
    AppProviderTestAccess::setBookOrder(app, {{3, 0}, {1, 1}, {4, 2}});
    QSignalSpy changed(&app, &AppProvider::changed);
    QCoro::waitFor(app.loadLocalBooks());
    EXPECT_EQ(bookIds(app), (QList<qint64>{3, 1, 2}));
    // Reloading with the new order emits changed once.
    EXPECT_EQ(changed.count(), 1);
}

TEST(AppProviderInit, FirstSignInInvalidMessageStaysUntilShown)
{
    TestProfile profile;
    TestApp app;
    QSignalSpy changed(&app, &AppProvider::changed);
    // The first message is kept until shown; the second call neither replaces it nor notifies.
    app._handleSignInInvalid(QStringLiteral("登录已失效，请重新登录"));
    app._handleSignInInvalid(QStringLiteral("另一条消息"));
    EXPECT_EQ(app.tokenInvalidMessage(), QStringLiteral("登录已失效，请重新登录"));
    EXPECT_EQ(changed.count(), 1);
}

TEST(AppProviderInit, MidnightCheckActsOnlyWhenAPlanOfAnEarlierDayExists)
{
    struct Case
    {
        QString queueDate;
        QString expectedAfter;
        bool reloads;
    };
    const Case cases[] = {
        {QString(), QString(), false},
        {QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07"), false},
        {QStringLiteral("2025-03-06"), QStringLiteral("2025-03-07"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queueDate.toStdString());
        TestProfile profile;
        // Fixed a few seconds after midnight, so only the earlier-day queue date crosses the date
        // boundary.
        Clock::setNowForTests(QDateTime(QDate(2025, 3, 7), QTime(0, 0, 5)));
        TestApp app;
        // Today's string follows the injected clock.
        EXPECT_EQ(app._getTodayDateStr(), QStringLiteral("2025-03-07"));
        // A current book with unlearned words: only a reload fills the plan.
        addBook(1, QStringLiteral("CET-4"));
        // Three unlearned words in book 1, so a reload fills a queue of three.
        QCoro::waitFor(DbService::instance().run([](SQLite::Database &db) {
            for (int id = 1; id <= 3; ++id) {
                SQLite::Statement insert(db, "INSERT INTO words (id, book_id, word, definition, "
                                             "order_index) VALUES (?, 1, ?, '义', ?)");
                insert.bind(1, id);
                insert.bind(2, "w" + std::to_string(id));
                insert.bind(3, id);
                insert.exec();
            }
        }));
        VocabularyBook book;
        book.id = 1;
        book.totalWords = 3;
        AppProviderTestAccess::setCurrentBook(app, book);
        // An empty queue date means no plan exists, and the same date means the plan is current.
        // Only the earlier date triggers a reload.
        AppProviderTestAccess::setQueueDate(app, c.queueDate);
        LogCapture log;
        QCoro::waitFor(app.checkMidnightRefresh());
        EXPECT_EQ(app.queueDate(), c.expectedAfter);
        EXPECT_EQ(log.contains(QStringLiteral("[MidnightCheck] 检测到跨夜零点翻页 (2025-03-06 -> "
                                              "2025-03-07)，自动刷新学习计划与队列")),
                  c.reloads);
        // Without a reload, both the queue and the unlearned count stay at zero.
        EXPECT_EQ(app.newWordQueue().size(), c.reloads ? 3 : 0);
        EXPECT_EQ(app.unlearnedWordsCount(), c.reloads ? 3 : 0);
        // Exactly one queue load runs for the reload, and none otherwise.
        EXPECT_EQ(
            log.lines().filter(QStringLiteral("loadStudyQueue 完成: todayStr=2025-03-07")).size(),
            c.reloads ? 1 : 0);
    }
}

TEST(AppProviderInit, UnreadableStoreEndsInitWithAnError)
{
    // The 16-byte SQLite header string followed by 0xff filling the rest of a 4096-byte first
    // page. The other case is plain text with no header at all.
    QByteArray damaged = QByteArray("SQLite format 3", 16) + QByteArray(4096 - 16, '\xff');
    const std::pair<const char *, QByteArray> cases[] = {
        {"garbage", QByteArray(8192, 'x')},
        {"damaged header", damaged},
    };
    for (const auto &[name, content] : cases) {
        SCOPED_TRACE(name);
        TestProfile profile;
        {
            // The file is written and closed before the app opens the store.
            QFile file(profile.databasePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        Preferences::instance().setBool(PrefKey::isLocalMode, true);
        TestApp app;
        QSignalSpy changed(&app, &AppProvider::changed);
        runInit(app);

        // Init still completes and notifies once, with the failure kept in startupError, which
        // names the database path.
        EXPECT_TRUE(app.isInitialized());
        EXPECT_EQ(changed.count(), 1);
        const std::string error = app.startupError().toStdString();
        EXPECT_TRUE(app.startupError().contains(profile.databasePath())) << error;
        EXPECT_TRUE(app.startupError().contains(QStringLiteral("database"))) << error; // the reason
        EXPECT_TRUE(app.books().isEmpty());
    }
}

TEST(AppProviderInit, OtherStartUpFailuresAreLoggedAndTheAppGoesOn)
{
    TestProfile profile;
    addBook(1, QStringLiteral("四级词汇"));
    // The store opens, but assembling the day's plan for the selected book fails.
    QCoro::waitFor(DbService::instance().run([](SQLite::Database &db) {
        // Marking the book downloaded means its day plan gets built, and dropping the words table
        // makes that build fail after the store has opened.
        db.exec("UPDATE books SET is_downloaded = 1");
        db.exec("DROP TABLE words");
    }));
    Preferences &p = Preferences::instance();
    p.setBool(PrefKey::isLocalMode, true);
    p.setInt(PrefKey::selectedBookId, 1);

    LogCapture log;
    TestApp app;
    runInit(app);

    EXPECT_TRUE(app.isInitialized());
    // Recovery failures after the store has opened are only logged. The app stays usable with its
    // books and current book, and startupError stays empty.
    EXPECT_TRUE(app.startupError().isEmpty()) << app.startupError().toStdString();
    EXPECT_TRUE(app.isAuthenticated());
    EXPECT_EQ(bookIds(app), QList<qint64>{1});
    ASSERT_TRUE(app.currentBook().has_value());
    EXPECT_EQ(log.count(QStringLiteral("[AppProvider] 启动恢复失败: ")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("[AppProvider] 启动失败: ")));
}
