/*
 * Keeps book_pending_queue, the ordered list of new words for each book, in step with progress.
 * Each new entry is placed after the book's highest sort_order. A top-up prunes stale entries and
 * then fills an auto-only queue up to a target with unlearned words in book order. A manual
 * addition first drops every auto entry of the book. Removing or clearing entries writes today's
 * date into the words' pending_skip_until, and the candidate query passes over such words until
 * the day changes. Bulk writes run in one transaction, and statements used in loops are reset
 * after each row.
 */
#include "services/db_service.h"

#include "services/db_rows.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <SQLiteCpp/Transaction.h>

// The per-book queue of new words that the daily plan draws from. Entries
// are "manual" (chosen in the book's word list) or "auto" (top-up in book
// order); a book with any manual entry is never topped up.

namespace {

// This is the local ISO time stored in added_at and in updated_at.
QString nowText()
{
    return DateTimeText::toLocalIso(Clock::now());
}

// COALESCE makes an empty queue report 0, so the first appended entry gets sort_order 1. The
// statement is leased from StatementCache.
int64_t maxSortOrder(SQLite::Database &db, qint64 bookId)
{
    const StatementCache::Lease query =
        StatementCache::statement(db, "SELECT COALESCE(MAX(sort_order), 0) FROM book_pending_queue "
                                      "WHERE book_id = ?");
    query->bind(1, static_cast<int64_t>(bookId));
    query->executeStep();
    return query->getColumn(0).getInt64();
}

// nullptr counts every entry of the book, while a source text counts only that source; the two SQL
// texts are cached as separate statements.
int countEntries(SQLite::Database &db, qint64 bookId, const char *sourceFilter)
{
    std::string sql = "SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ?";
    if (sourceFilter)
        sql += " AND source = ?";
    const StatementCache::Lease query = StatementCache::statement(db, sql);
    query->bind(1, static_cast<int64_t>(bookId));
    if (sourceFilter)
        query->bind(2, sourceFilter);
    query->executeStep();
    return query->getColumn(0).getInt();
}

// The words a top-up may draw: unlearned words of the book not skipped for
// today. Binds the book id, then today; callers add exclusions, the order
// (book order) and the limit.
constexpr const char *kCandidateFromWhere =
    " FROM words w "
    "LEFT JOIN progress p ON p.word_id = w.id AND p.book_id = w.book_id "
    "WHERE w.book_id = ? AND (p.word_id IS NULL OR p.status = 0) "
    "AND (p.pending_skip_until IS NULL OR p.pending_skip_until < ?) ";
// LIMIT is the third parameter, after the book id and today's date; SQLite treats a negative limit
// as no limit. A word skipped today has pending_skip_until equal to today's text, so it fails the
// < test until the next day.
constexpr const char *kCandidateOrderLimit = "ORDER BY w.order_index ASC, w.id ASC LIMIT ?";

} // namespace

// --- Synchronous helpers -------------------------------------------------

int DbService::_prunePendingQueue(SQLite::Database &db, qint64 bookId)
{
    // kQueueEntryIsStale is appended as a condition on the alias q. The return value is the number
    // of rows deleted.
    const StatementCache::Lease del =
        StatementCache::statement(db, std::string("DELETE FROM book_pending_queue AS q "
                                                  "WHERE q.book_id = ? AND ") +
                                          kQueueEntryIsStale);
    del->bind(1, static_cast<int64_t>(bookId));
    return del->exec();
}

// Returns how many words were added. For example, with target 10 and 4 auto entries left after
// pruning, need is 6, so at most 6 candidate ids are read and appended after the current highest
// sort_order. A non-positive target, any manual entry or a full queue returns 0 before any
// candidates are read.
int DbService::_topUpPendingQueue(SQLite::Database &db, qint64 bookId, int target)
{
    if (target <= 0)
        return 0;
    // Pruning comes first, so stale entries do not count toward the target.
    _prunePendingQueue(db, bookId);
    if (countEntries(db, bookId, "manual") > 0)
        return 0;
    const int need = target - countEntries(db, bookId, nullptr);
    if (need <= 0)
        return 0;

    // Every queued word of every book is excluded; reading that set inside
    // the statement keeps it independent of the queue's size. Only the ids
    // are needed here, so the rows are not decrypted.
    SQLite::Statement candidates(
        db, std::string("SELECT w.id") + kCandidateFromWhere +
                "AND w.id NOT IN (SELECT word_id FROM book_pending_queue) " + kCandidateOrderLimit);
    // word_id is the queue's primary key, so the replacing insert below would move a word queued
    // for another book; excluding every queued id prevents that.
    candidates.bind(1, static_cast<int64_t>(bookId));
    candidates.bind(2, _todayText().toStdString());
    candidates.bind(3, need);
    QList<qint64> ids;
    while (candidates.executeStep())
        ids.append(candidates.getColumn(0).getInt64());
    // The reset ends the statement's open read before the writes begin.
    candidates.reset();
    if (ids.isEmpty())
        return 0;

    // Only the inserts run inside the transaction; the candidates were read before it.
    SQLite::Transaction transaction(db);
    int64_t position = maxSortOrder(db, bookId);
    const std::string now = nowText().toStdString();
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO book_pending_queue "
                                 "(word_id, book_id, sort_order, added_at, source) "
                                 "VALUES (?, ?, ?, ?, 'auto')");
    for (const qint64 id : std::as_const(ids)) {
        insert.bind(1, static_cast<int64_t>(id));
        insert.bind(2, static_cast<int64_t>(bookId));
        insert.bind(3, ++position);
        insert.bind(4, now);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    return static_cast<int>(ids.size());
}

// Deleting a word that is not queued changes nothing.
void DbService::_consumePendingWord(SQLite::Database &db, qint64 wordId, qint64 bookId)
{
    SQLite::Statement del(db, "DELETE FROM book_pending_queue WHERE word_id = ? AND book_id = ?");
    del.bind(1, static_cast<int64_t>(wordId));
    del.bind(2, static_cast<int64_t>(bookId));
    del.exec();
}

// --- Operations ------------------------------------------------------------

QCoro::Task<int> DbService::prunePendingQueue(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) { return _prunePendingQueue(db, bookId); });
    co_return co_await std::move(task);
}

QCoro::Task<int> DbService::topUpPendingQueue(qint64 bookId, int target)
{
    auto task = run(
        [bookId, target](SQLite::Database &db) { return _topUpPendingQueue(db, bookId, target); });
    co_return co_await std::move(task);
}

QCoro::Task<QSet<qint64>> DbService::getAllPendingWordIds()
{
    auto task = run([](SQLite::Database &db) {
        QSet<qint64> ids;
        SQLite::Statement query(db, "SELECT word_id FROM book_pending_queue");
        while (query.executeStep())
            ids.insert(query.getColumn(0).getInt64());
        return ids;
    });
    co_return co_await std::move(task);
}

QCoro::Task<QList<LocalWord>> DbService::getPendingQueueLimited(qint64 bookId, int limit)
{
    auto task = run(
        [bookId, limit](SQLite::Database &db) { return _pendingQueueLimited(db, bookId, limit); });
    co_return co_await std::move(task);
}

QCoro::Task<QList<LocalWord>> DbService::getPendingQueue(qint64 bookId)
{
    co_return co_await getPendingQueueLimited(bookId, -1);
}

QCoro::Task<> DbService::addToPendingQueue(qint64 bookId, QList<qint64> wordIds)
{
    // An empty list returns before the database is touched, so the book's auto entries survive.
    if (wordIds.isEmpty())
        co_return;
    auto task = run([bookId, wordIds = std::move(wordIds)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        // Manual choices replace every auto entry of the book, and top-up skips any book that has
        // a manual entry, so afterwards the queue holds only manual words.
        SQLite::Statement dropAuto(
            db, "DELETE FROM book_pending_queue WHERE book_id = ? AND source = 'auto'");
        dropAuto.bind(1, static_cast<int64_t>(bookId));
        dropAuto.exec();

        // The maximum is read after the auto entries are deleted, so numbering continues after the
        // remaining manual entries.
        int64_t position = maxSortOrder(db, bookId);

        // The book's remaining entries, read once: which of the given words
        // are queued already is decided before anything is inserted.
        QSet<qint64> queued;
        {
            // Only this book's entries go into the set. An id queued under another book is not in
            // it, and the replacing insert moves that word to this book because word_id is the
            // key.
            SQLite::Statement query(db, "SELECT word_id FROM book_pending_queue WHERE book_id = ?");
            query.bind(1, static_cast<int64_t>(bookId));
            while (query.executeStep())
                queued.insert(query.getColumn(0).getInt64());
        }

        const std::string now = nowText().toStdString();
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO book_pending_queue "
                                     "(word_id, book_id, sort_order, added_at, source) "
                                     "VALUES (?, ?, ?, ?, 'manual')");
        // A word chosen by hand becomes new again, keeping its counters.
        SQLite::Statement reset(db, "UPDATE progress SET status = 0, ease_factor = 2.5, "
                                    "repetitions = 0, interval = 0, next_review = ?, "
                                    "pending_skip_until = NULL, updated_at = ? "
                                    "WHERE word_id = ? AND book_id = ?");
        // An id given twice is not in queued on its second pass, so the insert runs again and the
        // entry ends up at the later sort_order.
        for (const qint64 id : std::as_const(wordIds)) {
            if (queued.contains(id))
                continue;
            insert.bind(1, static_cast<int64_t>(id));
            insert.bind(2, static_cast<int64_t>(bookId));
            insert.bind(3, ++position);
            insert.bind(4, now);
            insert.exec();
            insert.reset();

            // The reset changes an existing progress row only; a word without one still has none.
            // next_review is set to now, and the counters are not changed.
            reset.bind(1, now);
            reset.bind(2, now);
            reset.bind(3, static_cast<int64_t>(id));
            reset.bind(4, static_cast<int64_t>(bookId));
            reset.exec();
            reset.reset();
        }
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<> DbService::removeFromPendingQueue(qint64 bookId, QList<qint64> wordIds)
{
    if (wordIds.isEmpty())
        co_return;
    auto task = run([bookId, wordIds = std::move(wordIds)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        // Both statements read temp.lexdrill_ids, so it is filled once and cleared before the
        // commit.
        DbRows::fillIdTable(db, wordIds);
        SQLite::Statement del(db, "DELETE FROM book_pending_queue WHERE book_id = ? "
                                  "AND word_id IN (SELECT id FROM temp.lexdrill_ids)");
        del.bind(1, static_cast<int64_t>(bookId));
        del.exec();

        // Skipped for the rest of the day, so a top-up today does not pick
        // the words again.
        SQLite::Statement skip(db, "UPDATE progress SET pending_skip_until = ?, updated_at = ? "
                                   "WHERE book_id = ? "
                                   "AND word_id IN (SELECT id FROM temp.lexdrill_ids)");
        // Only words with a progress row are marked. A word without one is removed from the queue
        // but stays a candidate for a top-up today.
        skip.bind(1, _todayText().toStdString());
        skip.bind(2, nowText().toStdString());
        skip.bind(3, static_cast<int64_t>(bookId));
        skip.exec();
        DbRows::clearIdTable(db);
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<> DbService::clearPendingQueue(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        // Marks through the queue, so it must run before the entries go.
        SQLite::Statement skip(db, "UPDATE progress SET pending_skip_until = ?, updated_at = ? "
                                   "WHERE book_id = ? AND word_id IN "
                                   "(SELECT word_id FROM book_pending_queue WHERE book_id = ?)");
        skip.bind(1, _todayText().toStdString());
        skip.bind(2, nowText().toStdString());
        skip.bind(3, static_cast<int64_t>(bookId));
        skip.bind(4, static_cast<int64_t>(bookId));
        skip.exec();

        // This runs after the mark, which reads the entries through the subquery.
        SQLite::Statement del(db, "DELETE FROM book_pending_queue WHERE book_id = ?");
        del.bind(1, static_cast<int64_t>(bookId));
        del.exec();
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<> DbService::reorderPendingQueue(qint64 bookId, QList<qint64> wordIds)
{
    if (wordIds.isEmpty())
        co_return;
    auto task = run([bookId, wordIds = std::move(wordIds)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement update(
            db, "UPDATE book_pending_queue SET sort_order = ? WHERE word_id = ? AND book_id = ?");
        // Positions restart at 1 in the order given. An id that is not queued for this book
        // matches no row, and queued words left out of the list keep their old sort_order, which
        // may equal a new one.
        int64_t position = 0;
        for (const qint64 id : std::as_const(wordIds)) {
            update.bind(1, ++position);
            update.bind(2, static_cast<int64_t>(id));
            update.bind(3, static_cast<int64_t>(bookId));
            update.exec();
            update.reset();
        }
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<> DbService::consumePendingWord(qint64 wordId, qint64 bookId)
{
    auto task =
        run([wordId, bookId](SQLite::Database &db) { _consumePendingWord(db, wordId, bookId); });
    co_await std::move(task);
}

QCoro::Task<QList<LocalWord>> DbService::getTodayNewQueueExcluding(qint64 bookId, int limit,
                                                                   QList<qint64> excludedIds)
{
    // Unlike the top-up, this query does not exclude words queued for other books; only the ids in
    // excludedIds are left out.
    auto task = run([bookId, limit, excludedIds = std::move(excludedIds)](SQLite::Database &db) {
        std::string sql = std::string("SELECT w.*") + kCandidateFromWhere;
        const bool excluding = !excludedIds.isEmpty();
        if (excluding) {
            DbRows::fillIdTable(db, excludedIds);
            sql += "AND w.id NOT IN (SELECT id FROM temp.lexdrill_ids) ";
        }
        sql += kCandidateOrderLimit;
        SQLite::Statement query(db, sql);
        query.bind(1, static_cast<int64_t>(bookId));
        query.bind(2, _todayText().toStdString());
        query.bind(3, limit);
        // The temp id table is cleared only after all rows have been read, because the statement
        // reads from it.
        QList<LocalWord> words = _wordsFromQuery(query);
        if (excluding)
            DbRows::clearIdTable(db);
        return words;
    });
    co_return co_await std::move(task);
}
