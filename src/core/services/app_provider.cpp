/*
 * Starts up the shared application state and tears it down. init brings up the network service and
 * API client, starts a network warm-up without waiting for it, and installs the sign-in-invalid
 * handler. It then copies the stored preferences into fields, opens the local store, and restores
 * the sign-in state from local mode or the stored access token. A store that cannot be opened
 * leaves startupError set for the window. A failure after the store opened is only logged. init
 * then marks itself initialized and emits one change. dispose releases both timers and the network
 * subscription, and disconnects every listener of changed().
 */
#include "services/app_provider.h"

#include "services/api_service.h"
#include "services/db_service.h"
#include "services/network_service.h"
#include "services/preferences.h"
#include "services/tts_service.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "utils/log.h"

#include <algorithm>
#include <exception>

namespace {

// Any text other than exactly "light" or "dark" falls back to System.
ThemeMode themeModeFromText(const QString &text)
{
    if (text == QLatin1String("light"))
        return ThemeMode::Light;
    if (text == QLatin1String("dark"))
        return ThemeMode::Dark;
    return ThemeMode::System;
}

// Decides whether a stored token is usable. It is true when every UTF-16 unit is below 128.
bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
}

} // namespace

// Only binds m_db to the store singleton; all real set-up waits for init.
AppProvider::AppProvider(QObject *parent)
    : QObject(parent)
    , m_db(DbService::instance())
{}

AppProvider::~AppProvider() = default;

QString AppProvider::_getTodayDateStr() const
{
    return DateTimeText::dayText(Clock::now());
}

QCoro::Task<> AppProvider::init()
{
    // Once init has finished, further calls return at once. The flag is set only at the very end.
    if (m_isInitialized)
        co_return;

    // Read before the warm-up request starts: the client's request hook
    // drops an unusable token, and the checks below must see it first.
    const std::optional<QString> accessToken =
        Preferences::instance().optionalText(PrefKey::accessToken);

    co_await NetworkService::instance().init();
    _initNetworkListener();
    ApiService &api = ApiService::instance();
    co_await api.init();
    // The client is passed as a parameter rather than captured. The coroutine frame keeps a copy
    // of its parameters, while a capture would live in the temporary lambda object. The task is
    // not awaited, and its failure is only logged with the given prefix.
    runInBackground(
        [](ApiService &client) -> QCoro::Task<> {
            co_await client.warmupNetwork();
        }(api),
        this, QStringLiteral("[AppProvider] 首次启动预热网络失败（无需拦截）: "));
    _installSignInInvalidHandler();

    Preferences &prefs = Preferences::instance();
    m_dailyNewWordsLimit = prefs.intValue(PrefKey::dailyNewWordsLimit);
    m_autoPlayWord = prefs.boolValue(PrefKey::autoPlayWord);
    m_accent = prefs.text(PrefKey::ttsAccent);
    // The accent read from preferences reaches the speech service at once, before any screen plays
    // a word.
    TtsService::instance().setAccent(m_accent);
    m_studyOrder = prefs.text(PrefKey::studyOrder);
    m_themeMode = themeModeFromText(prefs.text(PrefKey::themeMode));
    m_isLocalMode = prefs.boolValue(PrefKey::isLocalMode);

    bool storeOpened = false;
    try {
        // Opened here rather than on first use, so that an unreadable file
        // shows as an error page instead of failing later screen by screen.
        co_await m_db.database();
        storeOpened = true;
    } catch (const std::exception &e) {
        const QString path = m_db.databasePath();
        const QString reason = QString::fromUtf8(e.what());
        // A message that already names the path is kept as it is. Otherwise the path is added: for
        // the path /d/app.db and the reason "disk I/O error", the text reads "无法读取数据库 /d/app.db:
        // disk I/O error".
        m_startupError = reason.contains(path)
                             ? reason
                             : QStringLiteral("无法读取数据库 %1: %2").arg(path, reason);
        logLine(QStringLiteral("[AppProvider] 启动失败: ") + m_startupError);
    }
    // The restore runs only when the store opened, because every branch of it reads books from the
    // store.
    if (storeOpened) {
        // The store is usable, so whatever else goes wrong here (a plan that
        // cannot be assembled, a failed query) must not lock the learner out
        // behind the error page: the screens work with what was restored.
        try {
            co_await _restoreSignInState(accessToken);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[AppProvider] 启动恢复失败: ") + QString::fromUtf8(e.what()));
        }
    }

    m_isInitialized = true;
    notifyListeners();
}

QCoro::Task<> AppProvider::_restoreSignInState(std::optional<QString> accessToken)
{
    Preferences &prefs = Preferences::instance();

    // Local mode needs no token: a fixed nickname, books from the store, and the stored selection,
    // with no server calls.
    if (m_isLocalMode) {
        m_nickname = QStringLiteral("学习者");
        m_isAuthenticated = true;
        co_await loadLocalBooks();
        _restoreCurrentBookFromPreferences();
        if (m_currentBook)
            co_await _ensureBookContentReady();
        co_return;
    }

    if (!accessToken)
        co_return; // signed out: the sign-in screen follows

    // A token with this prefix is removed together with the refresh token, and the learner is left
    // signed out.
    if (accessToken->startsWith(QLatin1String("mock-token-for-user-"))) {
        logLine(QStringLiteral("[AppProvider] 检测到旧版 mock token，清除并要求重新登录"));
        prefs.remove(PrefKey::accessToken);
        prefs.remove(PrefKey::refreshToken);
        m_nickname.clear();
        m_isAuthenticated = false;
    } else if (isAscii(*accessToken)) {
        m_nickname = prefs.text(PrefKey::nickname);
        m_isAuthenticated = true;
        co_await loadLocalBooks();
        _restoreCurrentBookFromPreferences();
        if (m_currentBook)
            co_await _ensureBookContentReady();
        runInBackground(fetchBooksFromServer(), this,
                        QStringLiteral("[BookSync] 启动自动更新检查失败: "));
        runInBackground(syncWithServer(), this, QStringLiteral("[AutoSync] 启动同步失败: "));
        runInBackground(_restoreSelectedBook(), this,
                        QStringLiteral("[BookSync] 冷启动恢复当前词书失败: "));
        runInBackground(_restoreUserSettings(), this,
                        QStringLiteral("[Settings] 冷启动恢复用户偏好设置失败: "));
        _startAutoSync();
    } else {
        // Only the access token is removed here; the refresh token stays stored.
        logLine(QStringLiteral("[AppProvider] 清除无效 token（含非 ASCII 字符）"));
        prefs.remove(PrefKey::accessToken);
        m_nickname.clear();
        m_isAuthenticated = false;
    }
}

void AppProvider::_restoreCurrentBookFromPreferences()
{
    const std::optional<qint64> selectedId =
        Preferences::instance().optionalInt64(PrefKey::selectedBookId);
    // Without a stored id or any loaded book, currentBook is left as it was. Otherwise it is
    // cleared, and an id missing from m_books leaves it empty.
    if (!selectedId || m_books.isEmpty())
        return;
    m_currentBook.reset();
    for (const VocabularyBook &book : std::as_const(m_books)) {
        if (book.id == *selectedId) {
            m_currentBook = book;
            break;
        }
    }
}

void AppProvider::_installSignInInvalidHandler()
{
    QPointer<AppProvider> self(this);
    // The guarded pointer turns a call after the provider is destroyed into nothing. Assigning
    // here replaces any earlier handler.
    ApiService::instance().onTokenInvalid = [self](const QString &message) {
        if (self)
            self->_handleSignInInvalid(message);
    };
}

void AppProvider::_handleSignInInvalid(const QString &message)
{
    // A pending message blocks newer ones until logout resets it.
    if (m_tokenInvalidMessage)
        return;
    m_tokenInvalidMessage = message;
    notifyListeners();
}

void AppProvider::dispose()
{
    // Each timer is stopped before deleteLater so it cannot fire again before deletion. A timer
    // already deleted reads as null through QPointer and is only cleared.
    for (QPointer<QTimer> *timer : {&m_autoSyncTimer, &m_networkDebounceTimer}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
        }
        *timer = nullptr;
    }
    if (m_networkSubscription)
        disconnect(m_networkSubscription);
    m_networkSubscription = {};
    // Drops every receiver of changed(), not just the ones this object connected itself.
    disconnect(this, &AppProvider::changed, nullptr, nullptr);
}
