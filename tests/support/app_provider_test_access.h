#pragma once

#include "services/app_provider.h"

// Lets suites put AppProvider into states that only later flows (a catalogue
// refresh, an assembled plan) would otherwise reach.
class AppProviderTestAccess
{
public:
    static void setBookOrder(AppProvider &app, const QHash<qint64, int> &order)
    {
        app.m_bookOrder = order;
    }
    static void setQueueDate(AppProvider &app, const QString &date) { app.m_queueDate = date; }
    static void setCurrentBook(AppProvider &app, std::optional<VocabularyBook> book)
    {
        app.m_currentBook = std::move(book);
    }
    // Signed in with an account (tokens stored by the test), as after a sign-in.
    static void setSignedIn(AppProvider &app, const QString &nickname)
    {
        app.m_isAuthenticated = true;
        app.m_isLocalMode = false;
        app.m_nickname = nickname;
    }
    // A book download in progress (or over), as the screens see it.
    static void setDownloading(AppProvider &app, bool on)
    {
        app.m_isDownloading = on;
        app.notifyListeners();
    }
    // A progress report of the running download, as the client would make it.
    static void setDownloadProgress(AppProvider &app, double progress)
    {
        app.m_downloadProgress = progress;
        app.notifyListeners();
    }
    static QTimer *autoSyncTimer(AppProvider &app) { return app.m_autoSyncTimer; }
    static QTimer *networkDebounceTimer(AppProvider &app) { return app.m_networkDebounceTimer; }
};
