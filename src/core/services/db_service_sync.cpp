/*
 * Reads this device's changed progress rows and study logs for upload, writes the server's
 * progress answer back, merges server study logs day by day, and deletes a learner's progress and
 * logs. Each public method prepares its inputs on the calling side, hands a lambda to run, which
 * receives the SQLite::Database, and awaits the result. _bulkSaveProgress works in three stages
 * inside one transaction. First it looks up the local rows and the word-to-book map in chunks;
 * then a validation pass can throw DataError before anything is written; last, a replace pass
 * skips rows touched after the guard's read time.
 */
#include "services/db_service.h"

#include "models/data_error.h"
#include "models/map_reading.h"
#include "services/db_rows.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <SQLiteCpp/Transaction.h>

#include <QRegularExpression>

#include <algorithm>
#include <string>
#include <utility>

// Synchronisation: dirty rows out, the server's answer in, study logs both
// ways; and the removal of a learner's data at sign-in and sign-out.

namespace {

using Key = std::pair<qint64, qint64>; // word id, book id

// A NULL column is kept as a flag beside its text.
struct LocalRow
{
    // Only three local columns are read back. first_learned_at and pending_skip_until are carried
    // into the replacement row, and updated_at is compared against the guard's read time.
    QString firstLearnedAt;
    QString pendingSkipUntil;
    QString updatedAt;
    bool hasFirstLearnedAt = false;
    bool hasPendingSkipUntil = false;
};

// On a NULL column this returns false and leaves text untouched, so the caller's flag, not the
// string, records absence.
bool readOptionalText(SQLite::Statement &query, int column, QString &text)
{
    const SQLite::Column value = query.getColumn(column);
    if (value.isNull())
        return false;
    text = QString::fromUtf8(value.getText());
    return true;
}

void bindText(SQLite::Statement &query, int index, const QString &text)
{
    // As text (the pointer-and-size form would bind a blob, which never
    // compares equal to a text column).
    const QByteArray utf8 = text.toUtf8();
    query.bind(index, utf8.constData());
}

void bindOptionalText(SQLite::Statement &query, int index, const std::optional<QString> &text)
{
    // An empty optional binds NULL through the no-value bind overload.
    if (text)
        bindText(query, index, *text);
    else
        query.bind(index);
}

// Builds an OR of pair matches with 2 * pairs placeholders, bound word_id first and then book_id;
// for pairs = 2 the filter is ((word_id = ? AND book_id = ?) OR (word_id = ? AND book_id = ?)).
// Callers pass at least one pair.
std::string progressLookupSql(int pairs)
{
    std::string sql = "SELECT word_id, book_id, first_learned_at, pending_skip_until, updated_at "
                      "FROM progress WHERE (";
    for (int i = 0; i < pairs; ++i)
        sql += i == 0 ? "(word_id = ? AND book_id = ?)" : " OR (word_id = ? AND book_id = ?)";
    sql += ")";
    return sql;
}

// Same shape for an IN list: ids = 3 gives IN (?, ?, ?).
std::string wordLookupSql(int ids)
{
    std::string sql = "SELECT id, book_id FROM words WHERE id IN (";
    for (int i = 0; i < ids; ++i)
        sql += i == 0 ? "?" : ", ?";
    sql += ")";
    return sql;
}

// Steps the query to its end. Before WordProgress::fromMap builds each record, the row is also
// given an "id" entry equal to its word_id, since the progress table's own key columns are word_id
// and book_id.
QList<WordProgress> progressRecords(SQLite::Statement &query)
{
    QList<WordProgress> records;
    while (query.executeStep()) {
        QVariantMap row = DbRows::toMap(query);
        row.insert(QStringLiteral("id"), row.value(QStringLiteral("word_id")));
        records.append(WordProgress::fromMap(row));
    }
    return records;
}

QList<DailyStudyLog> logRecords(SQLite::Statement &query)
{
    QList<DailyStudyLog> logs;
    while (query.executeStep())
        logs.append(DailyStudyLog::fromMap(DbRows::toMap(query)));
    return logs;
}

constexpr const char *kReplaceProgress =
    "INSERT OR REPLACE INTO progress (word_id, book_id, ease_factor, repetitions, interval, "
    "next_review, status, last_reviewed, first_learned_at, is_bookmarked, forget_count, "
    "vague_count, recognized_count, removed_count, pending_skip_until, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace

// Builds the key form looked up in SyncReadGuard::sent: word 12 in book 3 gives "12_3".
QString DbService::_progressKey(qint64 wordId, qint64 bookId)
{
    return QString::number(wordId) + QLatin1Char('_') + QString::number(bookId);
}

QCoro::Task<QList<WordProgress>> DbService::getDirtyProgress(QDateTime since)
{
    // The cutoff is converted here and captured by value. The query compares text, so it lines up
    // with stored updated_at values written in the same toLocalIso form the replace pass uses.
    const QString sinceText = DateTimeText::toLocalIso(since);
    auto task = run([sinceText](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT * FROM progress WHERE updated_at >= ?");
        bindText(query, 1, sinceText);
        return progressRecords(query);
    });
    co_return co_await std::move(task);
}

// Returns how many changes were held back rather than written. It throws DataError before any row
// is written when a change names a word this device cannot place.
int DbService::_bulkSaveProgress(SQLite::Database &db, const QList<WordProgress> &changes,
                                 const SyncReadGuard &guard)
{
    // Empty input returns before a transaction is opened.
    if (changes.isEmpty())
        return 0;
    // If anything below throws before commit, the Transaction destructor rolls back.
    SQLite::Transaction transaction(db);

    // What the server does not carry (and what the checks below need),
    // looked up a chunk at a time so no statement grows without bound.
    QHash<Key, LocalRow> local;
    QHash<qint64, qint64> knownWordBook;
    local.reserve(changes.size());
    knownWordBook.reserve(changes.size());
    {
        std::optional<SQLite::Statement> fullProgress;
        std::optional<SQLite::Statement> fullWords;
        // Full chunks share one pair of prepared statements, built on first use and reset between
        // chunks; only a final short chunk gets statements sized to its count. With chunk size N
        // and 2N + 7 changes, two passes reuse the full statements and the third prepares 7-item
        // lookups.
        for (qsizetype start = 0; start < changes.size(); start += kBulkLookupChunk) {
            const int count =
                static_cast<int>(std::min<qsizetype>(kBulkLookupChunk, changes.size() - start));
            std::optional<SQLite::Statement> partProgress;
            std::optional<SQLite::Statement> partWords;
            SQLite::Statement *progressQuery = nullptr;
            SQLite::Statement *wordQuery = nullptr;
            if (count == kBulkLookupChunk) {
                if (!fullProgress) {
                    fullProgress.emplace(db, progressLookupSql(count));
                    fullWords.emplace(db, wordLookupSql(count));
                }
                progressQuery = &*fullProgress;
                wordQuery = &*fullWords;
                // Reset clears the previous chunk's cursor; the bind loop then overwrites every
                // placeholder, because a full chunk fills all of them.
                progressQuery->reset();
                wordQuery->reset();
            } else {
                partProgress.emplace(db, progressLookupSql(count));
                partWords.emplace(db, wordLookupSql(count));
                progressQuery = &*partProgress;
                wordQuery = &*partWords;
            }
            for (int i = 0; i < count; ++i) {
                const WordProgress &change = changes[start + i];
                // Placeholders are 1-based: change i fills 2i + 1 and 2i + 2 in the pair lookup
                // and i + 1 in the word lookup.
                progressQuery->bind(2 * i + 1, static_cast<int64_t>(change.wordId));
                progressQuery->bind(2 * i + 2, static_cast<int64_t>(change.bookId));
                wordQuery->bind(i + 1, static_cast<int64_t>(change.wordId));
            }
            while (progressQuery->executeStep()) {
                // Keyed by the row's own ids, so changes that repeat a pair share one entry.
                LocalRow &row = local[{progressQuery->getColumn(0).getInt64(),
                                       progressQuery->getColumn(1).getInt64()}];
                row.hasFirstLearnedAt = readOptionalText(*progressQuery, 2, row.firstLearnedAt);
                row.hasPendingSkipUntil = readOptionalText(*progressQuery, 3, row.pendingSkipUntil);
                row.updatedAt = QString::fromUtf8(progressQuery->getColumn(4).getText());
            }
            // Records, for each word id found here, the book it belongs to.
            while (wordQuery->executeStep())
                knownWordBook.insert(wordQuery->getColumn(0).getInt64(),
                                     wordQuery->getColumn(1).getInt64());
        }
    }

    // A change this device cannot place fails the whole answer before any
    // row is written. A word missing from a book that is not downloaded
    // here is fine (its words arrive with the download), and so is one this
    // device already holds progress for (a word a content update dropped).
    {
        QHash<qint64, bool> bookHasWords;
        SQLite::Statement hasWords(db, "SELECT EXISTS (SELECT 1 FROM words WHERE book_id = ?)");
        for (const WordProgress &change : changes) {
            const auto unknown = [&change] {
                return DataError(
                    QStringLiteral("sync change names an unknown word: word_id=%1, book_id=%2")
                        .arg(change.wordId)
                        .arg(change.bookId));
            };
            if (change.wordId <= 0 || change.bookId <= 0)
                throw unknown();
            // A word known here must belong to the named book; a mismatch throws even if local
            // progress exists for that pair, because this check comes first.
            const auto word = knownWordBook.constFind(change.wordId);
            if (word != knownWordBook.cend()) {
                if (*word != change.bookId)
                    throw unknown();
                continue;
            }
            if (local.contains({change.wordId, change.bookId}))
                continue;
            // The existence query runs at most once per book and is cached in bookHasWords. An
            // unplaced word throws only when its book has some words here, for example word 9 in
            // book 4 when book 4 has words but not word 9 and there is no local progress for the
            // pair.
            auto has = bookHasWords.find(change.bookId);
            if (has == bookHasWords.end()) {
                hasWords.reset();
                hasWords.bind(1, static_cast<int64_t>(change.bookId));
                hasWords.executeStep();
                has = bookHasWords.insert(change.bookId, hasWords.getColumn(0).getInt() != 0);
            }
            if (*has)
                throw unknown();
        }
    }

    // An invalid readAt leaves readAtText empty, which turns off the held-row check so every
    // change is written.
    const QString readAtText =
        guard.readAt.isValid() ? DateTimeText::toLocalIso(guard.readAt) : QString();
    SQLite::Statement replace(db, kReplaceProgress);
    SQLite::Statement dequeue(db,
                              "DELETE FROM book_pending_queue WHERE word_id = ? AND book_id = ?");
    int held = 0;
    for (const WordProgress &change : changes) {
        const auto row = local.constFind({change.wordId, change.bookId});
        const bool hasLocal = row != local.cend();
        // Both sides are toLocalIso text. For example, the server read happened at 10:00, a new
        // grade moved the local row to 10:02, and sent holds 09:58. The times differ, so the
        // change counts as held and the local row stays as it is.
        if (!readAtText.isEmpty() && hasLocal && row->updatedAt >= readAtText) {
            // Touched at or after the read: unless it is exactly the row that
            // was sent, a grade made while the request was in flight would be
            // lost. It stays, and travels with the next synchronisation.
            const auto sent = guard.sent.constFind(_progressKey(change.wordId, change.bookId));
            if (sent == guard.sent.cend() || DateTimeText::parse(row->updatedAt) != *sent) {
                ++held;
                continue;
            }
        }

        // The server's first_learned_at wins when present. Otherwise a studied word (status > 0)
        // keeps its local value, or takes lastReviewed, or failing that updatedAt. An unstudied
        // word with no server value is stored as NULL.
        std::optional<QString> firstLearnedAt;
        if (change.firstLearnedAt) {
            firstLearnedAt = DateTimeText::toLocalIso(*change.firstLearnedAt);
        } else if (change.status > 0) {
            if (hasLocal && row->hasFirstLearnedAt)
                firstLearnedAt = row->firstLearnedAt;
            else
                firstLearnedAt = DateTimeText::toLocalIso(change.lastReviewed ? *change.lastReviewed
                                                                              : change.updatedAt);
        }

        replace.reset();
        replace.bind(1, static_cast<int64_t>(change.wordId));
        replace.bind(2, static_cast<int64_t>(change.bookId));
        replace.bind(3, change.easeFactor);
        replace.bind(4, change.repetitions);
        replace.bind(5, change.interval);
        bindText(replace, 6, DateTimeText::toLocalIso(change.nextReview));
        replace.bind(7, change.status);
        bindOptionalText(replace, 8,
                         change.lastReviewed ? std::optional<QString>(
                                                   DateTimeText::toLocalIso(*change.lastReviewed))
                                             : std::nullopt);
        bindOptionalText(replace, 9, firstLearnedAt);
        replace.bind(10, change.isBookmarked ? 1 : 0);
        replace.bind(11, change.forgetCount);
        replace.bind(12, change.vagueCount);
        replace.bind(13, change.recognizedCount);
        // removed_count is stored as 0 or 1 only, whatever count arrived.
        replace.bind(14, change.removedCount > 0 ? 1 : 0);
        // pending_skip_until never comes from the server. INSERT OR REPLACE rewrites the whole
        // row, so the existing value is bound again to keep it; without a local value it stays
        // NULL.
        if (hasLocal && row->hasPendingSkipUntil)
            bindText(replace, 15, row->pendingSkipUntil);
        else
            replace.bind(15);
        bindText(replace, 16, DateTimeText::toLocalIso(change.updatedAt));
        replace.exec();

        // Only studied words leave book_pending_queue; held changes never reach this point because
        // of the continue above.
        if (change.status > 0) {
            dequeue.reset();
            dequeue.bind(1, static_cast<int64_t>(change.wordId));
            dequeue.bind(2, static_cast<int64_t>(change.bookId));
            dequeue.exec();
        }
    }
    // Commits after every change has been written or held; held changes count as success in the
    // return value.
    transaction.commit();
    return held;
}

// An empty list returns without scheduling any database work; otherwise both arguments are moved
// into the lambda's captures for run.
QCoro::Task<int> DbService::bulkSaveProgress(QList<WordProgress> changes, SyncReadGuard guard)
{
    if (changes.isEmpty())
        co_return 0;
    auto task = run([changes = std::move(changes), guard = std::move(guard)](SQLite::Database &db) {
        return _bulkSaveProgress(db, changes, guard);
    });
    const int held = co_await std::move(task);
    co_return held;
}

// date is compared as text with the stored date column, so it needs the same YYYY-MM-DD form that
// mergeStudyLogs enforces.
QCoro::Task<QList<DailyStudyLog>> DbService::getStudyLogsSince(QString date)
{
    auto task = run([date](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT * FROM study_logs WHERE date >= ? ORDER BY date");
        bindText(query, 1, date);
        return logRecords(query);
    });
    co_return co_await std::move(task);
}

QCoro::Task<QList<DailyStudyLog>> DbService::getAllStudyLogsForSync()
{
    auto task = run([](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT * FROM study_logs ORDER BY date");
        return logRecords(query);
    });
    co_return co_await std::move(task);
}

// Every object is parsed before run, so a malformed one throws on the calling side. An empty list
// still opens and commits an empty transaction.
QCoro::Task<> DbService::mergeStudyLogs(QList<QVariantMap> serverLogs)
{
    // Read and checked before the transaction: a bad object changes nothing.
    static const QRegularExpression dayPattern(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    QList<DailyStudyLog> logs;
    logs.reserve(serverLogs.size());
    for (const QVariantMap &object : std::as_const(serverLogs)) {
        DailyStudyLog log;
        log.date = MapReading::requireText(object, QStringLiteral("date"));
        if (!dayPattern.match(log.date).hasMatch())
            throw DataError(QStringLiteral("study log date is not YYYY-MM-DD: ") + log.date);
        log.newWordsCount = static_cast<int>(
            MapReading::truncatedNumber(object, QStringLiteral("new_words_count")));
        log.reviewWordsCount = static_cast<int>(
            MapReading::truncatedNumber(object, QStringLiteral("review_words_count")));
        log.studyDurationSeconds = static_cast<int>(
            MapReading::truncatedNumber(object, QStringLiteral("study_duration_seconds")));
        logs.append(log);
    }
    auto task = run([logs = std::move(logs)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        // On a day that already exists, each count becomes the larger of the local and server
        // value. Merging the same logs twice, or in either order, therefore gives the same row.
        SQLite::Statement upsert(
            db, "INSERT INTO study_logs (date, new_words_count, review_words_count, "
                "study_duration_seconds) VALUES (?, ?, ?, ?) ON CONFLICT(date) DO UPDATE SET "
                "new_words_count = MAX(new_words_count, excluded.new_words_count), "
                "review_words_count = MAX(review_words_count, excluded.review_words_count), "
                "study_duration_seconds = MAX(study_duration_seconds, "
                "excluded.study_duration_seconds)");
        for (const DailyStudyLog &log : logs) {
            upsert.reset();
            bindText(upsert, 1, log.date);
            upsert.bind(2, log.newWordsCount);
            upsert.bind(3, log.reviewWordsCount);
            upsert.bind(4, log.studyDurationSeconds);
            upsert.exec();
        }
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<> DbService::cleanOldStudyLogs()
{
    // 15 * 24 * 3600 is 1,296,000 seconds, so the cutoff is the day text 15 days before
    // Clock::now(). Only strictly earlier dates are deleted, and the cutoff day itself survives.
    const QString cutoff = DateTimeText::dayText(Clock::now().addSecs(-15 * 24 * 3600));
    auto task = run([cutoff](SQLite::Database &db) {
        SQLite::Statement remove(db, "DELETE FROM study_logs WHERE date < ?");
        bindText(remove, 1, cutoff);
        remove.exec();
    });
    co_await std::move(task);
}

// Bookmarked rows are included even when their status is 0.
QCoro::Task<QList<WordProgress>> DbService::getStudiedProgress()
{
    auto task = run([](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT * FROM progress WHERE status > 0 OR is_bookmarked = 1");
        return progressRecords(query);
    });
    co_return co_await std::move(task);
}

// Both tables are emptied in one transaction, so a failure partway clears neither.
QCoro::Task<> DbService::clearUserData()
{
    auto task = run([](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        db.exec("DELETE FROM progress");
        db.exec("DELETE FROM study_logs");
        transaction.commit();
    });
    co_await std::move(task);
}
