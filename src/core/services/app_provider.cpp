#include "services/app_provider.h"

#include "services/db_service.h"
#include "services/preferences.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "utils/log.h"

#include <algorithm>
#include <exception>

namespace {

ThemeMode themeModeFromText(const QString &text) {
    if (text == QLatin1String("light"))
        return ThemeMode::Light;
    if (text == QLatin1String("dark"))
        return ThemeMode::Dark;
    return ThemeMode::System;
}

bool isAscii(const QString &text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
}

} // namespace

AppProvider::AppProvider(QObject *parent)
    : QObject(parent)
    , m_db(DbService::instance()) {}

AppProvider::~AppProvider() = default;

QString AppProvider::_getTodayDateStr() const {
    return DateTimeText::dayText(Clock::now());
}

QCoro::Task<> AppProvider::init() {
    if (m_isInitialized)
        co_return;

    // The connectivity watcher with its listener, the HTTP client with its
    // background warm-up, and the installation of the client's one-shot
    // sign-in-invalid handler (_handleSignInInvalid) come first once those
    // services exist.

    Preferences &prefs = Preferences::instance();
    m_dailyNewWordsLimit = prefs.intValue(PrefKey::dailyNewWordsLimit);
    m_autoPlayWord = prefs.boolValue(PrefKey::autoPlayWord);
    m_accent = prefs.text(PrefKey::ttsAccent);
    // The speech service receives the accent here once it exists.
    m_studyOrder = prefs.text(PrefKey::studyOrder);
    m_themeMode = themeModeFromText(prefs.text(PrefKey::themeMode));
    m_isLocalMode = prefs.boolValue(PrefKey::isLocalMode);
    const std::optional<QString> accessToken = prefs.optionalText(PrefKey::accessToken);

    try {
        // Opened here rather than on first use, so that an unreadable file
        // shows as an error page instead of failing later screen by screen.
        co_await m_db.database();
        co_await _restoreSignInState(accessToken);
    } catch (const std::exception &e) {
        const QString path = m_db.databasePath();
        const QString reason = QString::fromUtf8(e.what());
        m_startupError = reason.contains(path)
                             ? reason
                             : QStringLiteral("无法读取数据库 %1: %2").arg(path, reason);
        logLine(QStringLiteral("[AppProvider] 启动失败: ") + m_startupError);
    }

    m_isInitialized = true;
    notifyListeners();
}

QCoro::Task<> AppProvider::_restoreSignInState(const std::optional<QString> &accessToken) {
    Preferences &prefs = Preferences::instance();

    if (m_isLocalMode) {
        m_nickname = QStringLiteral("学习者");
        m_isAuthenticated = true;
        co_await loadLocalBooks();
        _restoreCurrentBookFromPreferences();
        // With a current book, its contents are made ready here
        // (_ensureBookContentReady) once the book download exists.
        co_return;
    }

    if (!accessToken)
        co_return; // signed out: the sign-in screen follows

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
        // Once the cloud services exist: _ensureBookContentReady for the
        // current book; then, without waiting and each logging its own
        // failure, the catalogue refresh, a synchronisation, the server's
        // current book and the user settings; then automatic synchronisation.
    } else {
        logLine(QStringLiteral("[AppProvider] 清除无效 token（含非 ASCII 字符）"));
        prefs.remove(PrefKey::accessToken);
        m_nickname.clear();
        m_isAuthenticated = false;
    }
}

void AppProvider::_restoreCurrentBookFromPreferences() {
    const std::optional<int> selectedId =
        Preferences::instance().optionalInt(PrefKey::selectedBookId);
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

void AppProvider::_handleSignInInvalid(const QString &message) {
    if (m_tokenInvalidMessage)
        return;
    m_tokenInvalidMessage = message;
    notifyListeners();
}

void AppProvider::dispose() {
    for (QPointer<QTimer> *timer : {&m_autoSyncTimer, &m_networkDebounceTimer}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
        }
        *timer = nullptr;
    }
    // The connectivity subscription is cancelled here once it exists.
    disconnect(this, &AppProvider::changed, nullptr, nullptr);
}
