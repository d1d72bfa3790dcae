#pragma once

#include "models/status_summary.h"
#include "models/study_plan_snapshot.h"
#include "models/today_learned_counts.h"
#include "models/word_familiarity_group.h"
#include "models/word_list_row.h"
#include "models/word_models.h"
#include "services/dao/book_dao.h"
#include "services/dao/study_log_dao.h"
#include "services/statement_cache.h"
#include "utils/worker.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// The local store. The one connection lives on a dedicated database thread;
// every public operation runs as one job there (its statements and
// transactions together) and is awaited by the caller, so heavy reads and
// imports never block the UI and operations are serialised on the connection.
// Inside a job, helpers take the connection directly and stay synchronous.
class DbService
{
public:
    static constexpr int kSchemaVersion = 19;
    // How long a statement waits for a lock held by another connection.
    static constexpr int kBusyTimeoutMs = 5000;

    static DbService &instance();

    // Runs job(db) on the database thread, opening the file first when
    // needed. Errors thrown by the job reach the awaiting caller.
    // Name the job before awaiting (`auto job = [..](..) {..}; co_await
    // run(std::move(job));`): GCC 12 destroys a lambda temporary written
    // inside a co_await expression twice, freeing its captures early.
    template <typename Job>
    auto run(Job job) -> QCoro::Task<std::invoke_result_t<Job, SQLite::Database &>>;

    // Opens the file if it is not open yet; an open failure reaches the caller.
    QCoro::Task<> database();

    BookDao &bookDao() { return *m_bookDao; }
    StudyLogDao &studyLogDao() { return *m_studyLogDao; }

    // Test hook: closes the connection; the next job opens `path` (or the
    // profile's database file when empty).
    void resetForTests(const QString &path = {});
    QString databasePath() const;

    // --- Book contents (db_service_book_content.cpp) ------------------
    QCoro::Task<QString> getLocalBookContentHash(qint64 bookId);
    // Replaces the book's words in one transaction and gives every new word
    // a fresh progress row; existing progress is kept. An empty list, or a
    // word filed under another book, is refused (DataError) before anything
    // is written.
    QCoro::Task<> insertBookWords(qint64 bookId, QList<LocalWord> words);
    QCoro::Task<> markBookDownloaded(qint64 bookId, QString contentHash);
    // insertBookWords and markBookDownloaded in one transaction, so an
    // interrupted download never leaves words behind a book marked missing.
    QCoro::Task<> storeDownloadedBook(qint64 bookId, QList<LocalWord> words, QString contentHash);
    // The same, with the words handed out one at a time by `nextWord` (nullopt
    // after the last) on the store thread and written as they come, so that a
    // large book is never held whole. A failure of nextWord, no word at all or
    // a word of another book rolls everything back.
    using WordSource = std::function<std::optional<LocalWord>()>;
    QCoro::Task<> storeDownloadedBookFrom(qint64 bookId, WordSource nextWord, QString contentHash);
    QCoro::Task<int> getBookWordsCount(qint64 bookId);
    // Merges the catalogue: upserts its books (a downloaded book keeps the
    // hash of the contents it holds) and drops books it no longer lists,
    // except those with a studied or bookmarked word.
    QCoro::Task<> saveBooks(QList<VocabularyBook> catalogue);

    // --- Schema (db_service_schema.cpp) ---------------------------------
    static void _onCreate(SQLite::Database &db, int version);
    static void _onUpgrade(SQLite::Database &db, int oldVersion, int newVersion);
    static void _convertUtcTimesToLocal(SQLite::Database &db);
    // Writes only when a repair has something to do, so that opening a
    // current file never needs a write lock.
    static void _runOpenRepairs(SQLite::Database &db);

    // --- Books (db_service_books.cpp) -----------------------------------
    // Every row of `books`, by id.
    QCoro::Task<QList<VocabularyBook>> getBooks();

    // --- Field decryption (db_service_crypto.cpp) ------------------------
    // Word lists longer than this are decrypted in a background worker.
    static constexpr qsizetype kInlineDecryptMaxRows = 999;
    // A copy with pos, definition, phonetic, sentences, translations,
    // synonyms and antonyms decrypted where they decrypt; any other value
    // (clear text, empty, null) is kept. word and mnemonic are never touched.
    static QVariantMap _decryptWordMap(const QVariantMap &map);
    // The same for phonetic and definition only (the book word list).
    static QVariantMap _decryptSingleWordMap(const QVariantMap &map);
    // _decryptWordMapsBulk on the calling thread for up to
    // kInlineDecryptMaxRows rows, in a QtConcurrent worker above that.
    static QCoro::Task<QList<QVariantMap>> decryptWordListRows(QList<QVariantMap> rows);
    // How many word lists went to the background worker since start
    // (diagnostics), counted by every path that hands one over.
    static int backgroundDecryptRuns();
    static void _countBackgroundDecryptRun();

    // --- Pending queue (db_service_queue.cpp) --------------------------
    // Lists of word ids may be of any length: they go through a scratch
    // table or one prepared statement per id, never one placeholder per id.
    QCoro::Task<int> prunePendingQueue(qint64 bookId);
    QCoro::Task<int> topUpPendingQueue(qint64 bookId, int target);
    QCoro::Task<QSet<qint64>> getAllPendingWordIds();
    QCoro::Task<QList<LocalWord>> getPendingQueueLimited(qint64 bookId, int limit);
    QCoro::Task<QList<LocalWord>> getPendingQueue(qint64 bookId);
    QCoro::Task<> addToPendingQueue(qint64 bookId, QList<qint64> wordIds);
    QCoro::Task<> removeFromPendingQueue(qint64 bookId, QList<qint64> wordIds);
    QCoro::Task<> clearPendingQueue(qint64 bookId);
    QCoro::Task<> reorderPendingQueue(qint64 bookId, QList<qint64> wordIds);
    QCoro::Task<> consumePendingWord(qint64 wordId, qint64 bookId);
    QCoro::Task<QList<LocalWord>> getTodayNewQueueExcluding(qint64 bookId, int limit,
                                                            QList<qint64> excludedIds);

    // A pending-queue row (aliased q) that no longer belongs in the queue:
    // its word is being learned in that book, or its word is gone from a
    // book that has words (a download with changed ids). Such an entry is
    // invisible, since queue reads join words, yet a manual one would stop
    // the top-up for good. A book without any words keeps its entries: its
    // contents are about to be downloaded again with the same ids.
    static constexpr const char *kQueueEntryIsStale =
        "(EXISTS (SELECT 1 FROM progress p WHERE p.word_id = q.word_id "
        "AND p.book_id = q.book_id AND p.status > 0) "
        "OR (NOT EXISTS (SELECT 1 FROM words w WHERE w.id = q.word_id) "
        "AND EXISTS (SELECT 1 FROM words b WHERE b.book_id = q.book_id)))";

    // Synchronous forms for use inside a job.
    static int _prunePendingQueue(SQLite::Database &db, qint64 bookId);
    static int _topUpPendingQueue(SQLite::Database &db, qint64 bookId, int target);
    static void _consumePendingWord(SQLite::Database &db, qint64 wordId, qint64 bookId);

    // --- Progress and log counters (db_service_progress.cpp) -----------
    enum class GradeLogCounter { None, NewWord, Review };

    QCoro::Task<std::optional<WordProgress>> getProgress(qint64 wordId, qint64 bookId);
    QCoro::Task<> saveProgress(WordProgress record);
    QCoro::Task<> logNewWordLearned();
    QCoro::Task<> logReviewWordLearned();
    QCoro::Task<> addStudyDuration(int seconds);
    // Everything one grade writes, in one transaction: the progress row
    // (as saveProgress), the removal of the word's queue entry and, when
    // asked, the counter of the grade's day (the record's lastReviewed).
    // A failure records none of it.
    QCoro::Task<> recordGrade(WordProgress record, GradeLogCounter counter);

    static std::optional<WordProgress> _getProgress(SQLite::Database &db, qint64 wordId,
                                                    qint64 bookId);
    static void _saveProgress(SQLite::Database &db, const WordProgress &record);
    enum class LogColumn { NewWords, ReviewWords, StudySeconds };
    // Adds `amount` to one counter of the current local day's log row.
    static void _addToLog(SQLite::Database &db, LogColumn column, qint64 amount);
    // The same for a given day text.
    static void _addToLog(SQLite::Database &db, LogColumn column, qint64 amount,
                          const QString &day);

    // --- Synchronisation and account data (db_service_sync.cpp) --------
    // Chunk size of the lookups that storing a server answer makes.
    static constexpr int kBulkLookupChunk = 250;

    // What a synchronisation knew when it read its dirty rows: the local
    // moment of that read and the update time of every row it sent. A row
    // whose update time moved since then was changed locally while the
    // request was in flight, and the answer must not overwrite it.
    struct SyncReadGuard
    {
        QDateTime readAt;               // invalid: no guard, every change is stored
        QHash<QString, QDateTime> sent; // "wordId_bookId" -> updated_at as read
    };
    static QString _progressKey(qint64 wordId, qint64 bookId);

    // Progress rows with updated_at at or after `since` (compared in local time).
    QCoro::Task<QList<WordProgress>> getDirtyProgress(QDateTime since);
    // Stores the server's changes in one transaction: the server wins, but
    // a local first-learned or pending-skip time survives, words the server
    // reports learned leave the pending queue, and rows the guard protects
    // stay as they are. Changes naming a word this device knows under
    // another book, or a word missing from a downloaded book it has no
    // progress for, fail the whole call before anything is written.
    // Returns how many changes were held back by the guard.
    QCoro::Task<int> bulkSaveProgress(QList<WordProgress> changes, SyncReadGuard guard = {});
    QCoro::Task<QList<DailyStudyLog>> getStudyLogsSince(QString date);
    QCoro::Task<QList<DailyStudyLog>> getAllStudyLogsForSync();
    // Keeps the larger count per day; all objects or none (a malformed one
    // fails the call).
    QCoro::Task<> mergeStudyLogs(QList<QVariantMap> serverLogs);
    // Drops the logs older than the local date 15 days ago.
    QCoro::Task<> cleanOldStudyLogs();
    QCoro::Task<QList<WordProgress>> getStudiedProgress();
    // Deletes every progress row and study log; books, words and the
    // pending queue stay.
    QCoro::Task<> clearUserData();

    static int _bulkSaveProgress(SQLite::Database &db, const QList<WordProgress> &changes,
                                 const SyncReadGuard &guard);

    // --- Study queries and statistics (db_service_queries.cpp) ---------
    QCoro::Task<QList<LocalWord>> getTodayReviewQueue(qint64 bookId);
    QCoro::Task<QList<QVariantMap>> getTodayReviewQueueWithProgress(qint64 bookId);
    QCoro::Task<QList<LocalWord>> getTodayLearnedNewWords(qint64 bookId, QString day);
    QCoro::Task<TodayLearnedCounts> getTodayLearnedCountForBook(qint64 bookId, QString day);
    QCoro::Task<int> getUnlearnedWordsCount(qint64 bookId);
    QCoro::Task<WordFamiliarityGroup> getFamiliarityGroup(qint64 bookId);
    QCoro::Task<StatusSummary> getStatusSummary(qint64 bookId);
    // The book's word list in book order, phonetic and definition
    // decrypted. Up to kInlineDecryptMaxRows rows are decrypted inside the
    // job; larger lists go to a pool worker, so the database thread is free
    // again while a large book is decrypted. Never on the caller's thread.
    QCoro::Task<QList<WordListRow>> getWordsWithProgress(qint64 bookId);
    // The same decryption rule as _decryptSingleWordMap, on typed rows;
    // safe on any thread.
    static QList<WordListRow> _decryptWordListRows(QList<WordListRow> rows);
    QCoro::Task<QList<LocalWord>> getWordDefinitions(qint64 bookId);
    QCoro::Task<QList<DailyStudyLog>> getStudyLogs();
    QCoro::Task<QList<DailyStudyActivity>> getStudyHeatmapData();

    // --- The day's plan (db_service_plan.cpp) ---------------------------
    // The plan's store reads in two jobs instead of one per step: the first
    // prunes, reads the due reviews, today's counts and words, tops the
    // queue up to `topUpTarget` and reads the first dailyLimit - today's new
    // words of it; the second counts the unlearned words and the
    // familiarity. Each statement is the one its own operation runs.
    QCoro::Task<StudyPlanSnapshot> readStudyPlan(qint64 bookId, QString day, int dailyLimit,
                                                 int topUpTarget);
    QCoro::Task<StudyPlanSnapshot> readStudyPlanCounts(qint64 bookId);

    // Indexes of our own beside the schema's, for the plan's reads of
    // learned words (a small part of a book): created when the store opens
    // if missing. Partial on learned rows, so a book download, which writes
    // unlearned rows only, never maintains them.
    static void _ensurePlanIndexes(SQLite::Database &db);
    static QList<LocalWord> _todayReviewQueue(SQLite::Database &db, qint64 bookId);
    static TodayLearnedCounts _todayLearnedCounts(SQLite::Database &db, qint64 bookId,
                                                  const QString &day);
    static QList<LocalWord> _todayLearnedNewWords(SQLite::Database &db, qint64 bookId,
                                                  const QString &day);
    static QList<LocalWord> _pendingQueueLimited(SQLite::Database &db, qint64 bookId, int limit);
    static int _unlearnedWordsCount(SQLite::Database &db, qint64 bookId);
    static WordFamiliarityGroup _familiarityGroup(SQLite::Database &db, qint64 bookId);

    // A words row (plus any extra columns) through the field decryption
    // into a record.
    static LocalWord _wordFromRow(const QVariantMap &row);
    static QList<LocalWord> _wordsFromQuery(SQLite::Statement &query);

    // The local date at 23:59:59.999 as stored text: every next_review up
    // to it is due today.
    static QString _endOfTodayText();
    // The local day as the first ten characters of the stored form of now.
    static QString _todayText();

private:
    DbService();
    DbService(const DbService &) = delete;
    DbService &operator=(const DbService &) = delete;

    // Database thread only.
    SQLite::Database &connection();
    std::unique_ptr<SQLite::Database> _initDatabase(const QString &path);

    template <typename R> using Outcome = std::variant<std::monostate, R, std::exception_ptr>;

    QThreadPool m_pool;
    std::unique_ptr<SQLite::Database> m_db; // touched on the database thread only
    StatementCache m_statements;            // m_db's statements, destroyed before it
    QString m_pathOverride;                 // read on the database thread
    std::unique_ptr<BookDao> m_bookDao;
    std::unique_ptr<StudyLogDao> m_studyLogDao;
};

// Each map treated as DbService::_decryptSingleWordMap does. Uses only the
// process-wide CryptoService, so it runs on any thread.
QList<QVariantMap> _decryptWordMapsBulk(QList<QVariantMap> maps);

template <typename Job>
auto DbService::run(Job job) -> QCoro::Task<std::invoke_result_t<Job, SQLite::Database &>>
{
    // Opening happens inside the job, so an open failure reaches the caller
    // like any other error of the operation.
    auto onConnection = [this, job = std::move(job)]() mutable {
        SQLite::Database &db = connection();
        const StatementCache::Scope statements(m_statements, db);
        return job(db);
    };
    co_return co_await runInWorker(std::move(onConnection), &m_pool);
}
