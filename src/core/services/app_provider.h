#pragma once

#include "models/word_familiarity_group.h"
#include "models/word_models.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class DbService;
class ApiService;

enum class ThemeMode { Light, Dark, System };

// The one application state that every screen observes. Every change of
// visible state ends in one changed() signal.
//
// Operations are split by concern over several source files:
//   app_provider.cpp        construction, init, dispose
//   app_provider_midnight.cpp  the midnight check
//   app_provider_study.cpp  daily plan, sessions, pending queue, grading
//   app_provider_books.cpp  catalogue, download, current book
//   app_provider_sync.cpp   synchronisation, settings setters, auto-sync
//   app_provider_account.cpp  sign-in, local mode, sign-out, deletion
//   app_provider_network.cpp  reaction to connectivity changes
class AppProvider : public QObject
{
    Q_OBJECT

public:
    explicit AppProvider(QObject *parent = nullptr);
    ~AppProvider() override;

    // --- State (read by screens) ----------------------------------------
    bool isInitialized() const { return m_isInitialized; }
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLocalMode() const { return m_isLocalMode; }
    const QString &nickname() const { return m_nickname; }
    const QList<VocabularyBook> &books() const { return m_books; }
    const QHash<qint64, int> &bookOrder() const { return m_bookOrder; }
    const std::optional<VocabularyBook> &currentBook() const { return m_currentBook; }
    int dailyNewWordsLimit() const { return m_dailyNewWordsLimit; }
    bool autoPlayWord() const { return m_autoPlayWord; }
    const QString &accent() const { return m_accent; }
    const QString &studyOrder() const { return m_studyOrder; }
    // The study order as the settings show it; an unknown value reads as
    // the default (interleaved).
    QString studyOrderLabel() const;
    ThemeMode themeMode() const { return m_themeMode; }
    const QList<LocalWord> &newWordQueue() const { return m_newWordQueue; }
    const QList<LocalWord> &reviewQueue() const { return m_reviewQueue; }
    const QList<LocalWord> &todayLearnedNewWords() const { return m_todayLearnedNewWords; }
    int unlearnedWordsCount() const { return m_unlearnedWordsCount; }
    int todayLearnedNewCount() const { return m_todayLearnedNewCount; }
    int todayLearnedReviewCount() const { return m_todayLearnedReviewCount; }
    const std::optional<WordFamiliarityGroup> &familiarityGroup() const
    {
        return m_familiarityGroup;
    }
    const std::optional<QDateTime> &sessionStartTime() const { return m_sessionStartTime; }
    const std::optional<QString> &sessionDate() const { return m_sessionDate; }
    bool isSyncing() const { return m_isSyncing; }
    bool isLoadingQueue() const { return m_isLoadingQueue; }
    bool isDownloading() const { return m_isDownloading; }
    double downloadProgress() const { return m_downloadProgress; }
    const std::optional<QString> &tokenInvalidMessage() const { return m_tokenInvalidMessage; }
    const QString &queueDate() const { return m_queueDate; }
    // Set when init could not open the local store; the window shows it.
    const QString &startupError() const { return m_startupError; }

    // --- Start-up and life cycle (app_provider.cpp) --------------------
    QCoro::Task<> init();
    void dispose();
    QCoro::Task<> checkMidnightRefresh();
    QString _getTodayDateStr() const;
    // The API client's one-shot sign-in-invalid handler: keeps the first
    // message until it is shown; later ones are ignored while it is pending.
    void _handleSignInInvalid(const QString &message);
    // (Re)arms the client's one-shot handler: at start-up, and once a
    // notice has been answered by signing out, so the next sign-in that
    // stops working is reported too.
    void _installSignInInvalidHandler();

    // --- Daily plan, sessions, grading (app_provider_study.cpp) --------
    QCoro::Task<> loadStudyQueue();
    void startStudySession();
    QCoro::Task<> endStudySession();
    QCoro::Task<> endStudySessionDurationOnly();
    // Both act on the current book and reassemble the plan afterwards.
    QCoro::Task<> addToPendingQueue(QList<qint64> wordIds);
    QCoro::Task<> clearPendingQueue();
    // Grades: 1 forgotten, 2 vague, 3 pass (never sent), 4 recognised,
    // 100 removed. The store writes of one grade form one transaction; the
    // counters here change only once it has committed.
    QCoro::Task<> submitWordGrade(LocalWord word, int grade);
    // The daily top-up target for a limit: five days' worth, at most 200,
    // but never less than the limit itself.
    static int _pendingTopUpTarget(int dailyLimit);

    // --- Books (app_provider_books.cpp) --------------------------------
    QCoro::Task<> loadLocalBooks();
    // Merges the server catalogue and re-downloads the current book when its
    // contents changed; failures are logged, never thrown.
    QCoro::Task<> fetchBooksFromServer();
    QCoro::Task<> selectBook(VocabularyBook book);
    QCoro::Task<> downloadBook(qint64 bookId, QString contentHash);
    QCoro::Task<> _restoreSelectedBook();
    QCoro::Task<> _ensureBookContentReady();
    void _applyBookOrder();

    // --- Synchronisation and settings (app_provider_sync.cpp) ----------
    // One synchronisation; returns at once while another runs. Fails with
    // the error of the progress exchange, the settings or the plan.
    QCoro::Task<> syncWithServer();
    QCoro::Task<> _restoreUserSettings();
    QCoro::Task<> _mergeLocalProgressToCloud();
    void _startAutoSync();
    void _stopAutoSync();
    QCoro::Task<> updateStudyOrder(QString order);
    QCoro::Task<> updateAccent(QString accent);
    QCoro::Task<> updateAutoPlayWord(bool value);
    QCoro::Task<> updateDailyNewWordsLimit(int value);

    // --- Sign-in, local mode, account (app_provider_account.cpp) -------
    QCoro::Task<> loginWithWechatPc(QString token, QString nickname);
    QCoro::Task<> enterLocalMode();
    QCoro::Task<> logout();
    QCoro::Task<> deleteAccount();

    // --- Connectivity (app_provider_network.cpp) -----------------------
    void _initNetworkListener();
    void _handleNetworkChange(bool online);
    void _debounceNetworkOnlineTrigger();
    QCoro::Task<> _onNetworkRestored();

signals:
    // The change notification: screens redraw on it.
    void changed();

private:
    void notifyListeners() { emit changed(); }
    QCoro::Task<> _refreshCatalogue();
    // Fills in the mnemonics of today's queues from the book's supplement.
    QCoro::Task<> _attachMnemonics(qint64 bookId);
    std::optional<VocabularyBook> _bookById(qint64 id) const;
    // currentBook from the stored selected_book_id (start-up and local mode).
    void _restoreCurrentBookFromPreferences();
    // The steps of init after the preferences are read; the store is open.
    QCoro::Task<> _restoreSignInState(std::optional<QString> accessToken);

    // The parts of one synchronisation (app_provider_sync.cpp).
    QCoro::Task<> _exchangeProgress();
    QCoro::Task<> _exchangeStudyLogs();
    // Uploads one setting without waiting, when signed in with an account.
    void _uploadSetting(const QString &key, const QString &value, const QString &failurePrefix);
    // The four settings back to their defaults, preferences removed.
    void _resetSettingsToDefaults();

    DbService &m_db;
    ApiService *m_api = nullptr; // set once the HTTP client exists

    bool m_isInitialized = false;
    bool m_isAuthenticated = false;
    bool m_isLocalMode = false;
    QString m_nickname;
    QList<VocabularyBook> m_books;
    QHash<qint64, int> m_bookOrder;
    std::optional<VocabularyBook> m_currentBook;
    int m_dailyNewWordsLimit = 20;
    bool m_autoPlayWord = true;
    QString m_accent = QStringLiteral("us");
    QString m_studyOrder = QStringLiteral("interleaved");
    ThemeMode m_themeMode = ThemeMode::Light;
    QList<LocalWord> m_newWordQueue;
    QList<LocalWord> m_reviewQueue;
    QList<LocalWord> m_todayLearnedNewWords;
    int m_unlearnedWordsCount = 0;
    int m_todayLearnedNewCount = 0;
    int m_todayLearnedReviewCount = 0;
    std::optional<WordFamiliarityGroup> m_familiarityGroup;
    std::optional<QDateTime> m_sessionStartTime;
    std::optional<QString> m_sessionDate;
    bool m_isSyncing = false;
    bool m_isLoadingQueue = false;
    bool m_isDownloading = false;
    double m_downloadProgress = -1;
    std::optional<QString> m_tokenInvalidMessage;
    QString m_queueDate;
    QString m_startupError;
    QPointer<QTimer> m_autoSyncTimer;
    QPointer<QTimer> m_networkDebounceTimer;
    QMetaObject::Connection m_networkSubscription;

    friend class AppProviderTestAccess;
};
