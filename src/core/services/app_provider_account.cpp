#include "services/app_provider.h"

#include "services/api_service.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "utils/log.h"

#include <exception>

QCoro::Task<> AppProvider::loginWithWechatPc(QString token, QString nickname)
{
    const bool wasLocalMode = m_isLocalMode;
    m_nickname = nickname;
    m_isLocalMode = false;
    m_isAuthenticated = true;

    Preferences &prefs = Preferences::instance();
    prefs.setBool(PrefKey::isLocalMode, false);
    prefs.setText(PrefKey::nickname, nickname);
    prefs.setText(PrefKey::accessToken, token);

    if (wasLocalMode) {
        // The local learning records join the account; they stay here too.
        co_await _mergeLocalProgressToCloud();
    } else {
        // Whatever an earlier learner left on this device is not theirs.
        co_await m_db.clearUserData();
        prefs.remove(PrefKey::lastSyncTime);
        prefs.remove(PrefKey::syncDirtyWatermark);
        prefs.remove(PrefKey::lastLogSyncDate);
        _resetSettingsToDefaults();
    }

    co_await fetchBooksFromServer();
    co_await _restoreUserSettings();
    try {
        co_await syncWithServer();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AutoSync] 登录后同步失败: ") + QString::fromUtf8(e.what()));
    }
    co_await _restoreSelectedBook();
    _startAutoSync();
    notifyListeners();
}

QCoro::Task<> AppProvider::enterLocalMode()
{
    // A sign-in poll still on the wire must not store its tokens, nor sign
    // in over the mode the learner has just chosen.
    ApiService::instance().abandonSignInSessions();
    _stopAutoSync();
    m_isLocalMode = true;
    m_nickname = QStringLiteral("学习者");
    m_isAuthenticated = true;

    Preferences &prefs = Preferences::instance();
    prefs.setBool(PrefKey::isLocalMode, true);
    // No account is in use: neither token is kept (one may be left by a
    // sign-in that stored its tokens but never completed).
    prefs.remove(PrefKey::accessToken);
    prefs.remove(PrefKey::refreshToken);
    prefs.remove(PrefKey::lastSyncTime);
    prefs.remove(PrefKey::syncDirtyWatermark);

    co_await loadLocalBooks();
    _restoreCurrentBookFromPreferences();
    if (m_currentBook)
        co_await loadStudyQueue();
    notifyListeners();
}

QCoro::Task<> AppProvider::logout()
{
    _stopAutoSync();
    m_tokenInvalidMessage.reset();

    Preferences &prefs = Preferences::instance();
    for (const QString &key :
         {PrefKey::accessToken, PrefKey::refreshToken, PrefKey::nickname, PrefKey::lastSyncTime,
          PrefKey::syncDirtyWatermark, PrefKey::lastLogSyncDate, PrefKey::selectedBookId})
        prefs.remove(key);
    _resetSettingsToDefaults();
    prefs.setBool(PrefKey::isLocalMode, false);

    co_await m_db.clearUserData();

    m_isLocalMode = false;
    m_isAuthenticated = false;
    m_nickname.clear();
    m_currentBook.reset();
    m_books.clear();
    if (m_isInitialized)
        _installSignInInvalidHandler();
    notifyListeners();
}

QCoro::Task<> AppProvider::deleteAccount()
{
    if (!m_isLocalMode) {
        try {
            co_await ApiService::instance().deleteAccount();
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[AppProvider] 服务端注销接口调用警告: ") +
                    QString::fromUtf8(e.what()));
        }
    }
    co_await logout();
}
