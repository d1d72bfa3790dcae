/*
 * Rebuilds the day's study plan with plain SQL so tests can check the store's own assembly against
 * it. read opens a transaction, readInTransaction runs the steps in a fixed order on that one
 * connection, and the closing rollback undoes the prune and top-up writes those steps make.
 */
#include "support/study_plan_reference.h"

#include "services/db_service.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace StudyPlanReference {

namespace {

// Column 0 of the first row as an int, or 0 with no row; it also reads single values such as
// MAX(sort_order) and total_words.
int count(SQLite::Database &db, const char *sql, qint64 bookId)
{
    SQLite::Statement query(db, sql);
    query.bind(1, static_cast<int64_t>(bookId));
    return query.executeStep() ? query.getColumn(0).getInt() : 0;
}

// Appends the store's own staleness condition, an SQL fragment that names the queue row by the
// alias q, so the same entries are dropped as in the store.
void prune(SQLite::Database &db, qint64 bookId)
{
    SQLite::Statement del(db, std::string("DELETE FROM book_pending_queue AS q "
                                          "WHERE q.book_id = ? AND ") +
                                  DbService::kQueueEntryIsStale);
    del.bind(1, static_cast<int64_t>(bookId));
    del.exec();
}

// Returns the number of auto entries added. Stale entries are pruned before counting so they can't
// fill the target, and any manual entry in the book's queue blocks the top-up.
int topUp(SQLite::Database &db, qint64 bookId, int target)
{
    if (target <= 0)
        return 0;
    prune(db, bookId);
    if (count(db,
              "SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ? "
              "AND source = 'manual'",
              bookId) > 0)
        return 0;
    // Example: target 20 with 15 entries left gives need 5; with 20 or more nothing is added.
    const int need =
        target - count(db, "SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ?", bookId);
    if (need <= 0)
        return 0;
    // Candidates are words with no progress or status 0, whose skip date is unset or before
    // today's YYYY-MM-DD text, and that sit in no queue; book order, ties by id, at most need.
    SQLite::Statement candidates(
        db, "SELECT w.id FROM words w "
            "LEFT JOIN progress p ON p.word_id = w.id AND p.book_id = w.book_id "
            "WHERE w.book_id = ? AND (p.word_id IS NULL OR p.status = 0) "
            "AND (p.pending_skip_until IS NULL OR p.pending_skip_until < ?) "
            "AND w.id NOT IN (SELECT word_id FROM book_pending_queue) "
            "ORDER BY w.order_index ASC, w.id ASC LIMIT ?");
    candidates.bind(1, static_cast<int64_t>(bookId));
    candidates.bind(2, DateTimeText::toLocalIso(Clock::now()).left(10).toStdString());
    candidates.bind(3, need);
    QList<qint64> ids;
    while (candidates.executeStep())
        ids.append(candidates.getColumn(0).getInt64());
    // New entries continue after the highest sort_order, or after 0 for an empty queue: with a
    // maximum of 7 the added words get 8, 9 and so on.
    qint64 position = count(db,
                            "SELECT COALESCE(MAX(sort_order), 0) FROM book_pending_queue "
                            "WHERE book_id = ?",
                            bookId);
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO book_pending_queue "
                                 "(word_id, book_id, sort_order, added_at, source) "
                                 "VALUES (?, ?, ?, 'now', 'auto')");
    for (const qint64 id : std::as_const(ids)) {
        insert.bind(1, static_cast<int64_t>(id));
        insert.bind(2, static_cast<int64_t>(bookId));
        insert.bind(3, static_cast<int64_t>(++position));
        insert.exec();
        insert.reset();
    }
    return static_cast<int>(ids.size());
}

QList<LocalWord> words(SQLite::Statement &query)
{
    return DbService::_wordsFromQuery(query);
}

StudyPlanSnapshot readInTransaction(SQLite::Database &db, qint64 bookId, const QString &day,
                                    int dailyLimit, int topUpTarget)
{
    StudyPlanSnapshot plan;
    const std::string dayText = day.toStdString();
    prune(db, bookId);
    {
        SQLite::Statement query(db, "SELECT w.* FROM words w JOIN progress p "
                                    "ON p.word_id = w.id AND p.book_id = w.book_id "
                                    "WHERE w.book_id = ? AND p.status > 0 AND p.status < 3 "
                                    "AND p.next_review <= ?");
        query.bind(1, static_cast<int64_t>(bookId));
        // Due means any time up to the end of today: the bound is today's day text plus
        // T23:59:59.999, compared as text, and only statuses 1 and 2 count.
        query.bind(
            2,
            (DateTimeText::dayText(Clock::now()) + QStringLiteral("T23:59:59.999")).toStdString());
        plan.reviewQueue = byId(words(query));
    }
    {
        // ?1 is the day text matched as a prefix: the first sum counts rows first learned that
        // day, the second rows reviewed that day but first learned on another day or never.
        SQLite::Statement query(
            db, "SELECT "
                "COALESCE(SUM(CASE WHEN substr(first_learned_at, 1, length(?1)) = ?1 "
                "THEN 1 ELSE 0 END), 0), "
                "COALESCE(SUM(CASE WHEN substr(last_reviewed, 1, length(?1)) = ?1 "
                "AND (first_learned_at IS NULL OR substr(first_learned_at, 1, length(?1)) != ?1) "
                "THEN 1 ELSE 0 END), 0) "
                "FROM progress WHERE book_id = ?2 AND status > 0");
        query.bind(1, dayText);
        query.bind(2, static_cast<int64_t>(bookId));
        query.executeStep();
        plan.learnedCounts =
            TodayLearnedCounts{query.getColumn(0).getInt(), query.getColumn(1).getInt()};
    }
    {
        SQLite::Statement query(db, "SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id "
                                    "WHERE p.book_id = ? AND p.status > 0 "
                                    "AND substr(p.first_learned_at, 1, 10) = ?");
        query.bind(1, static_cast<int64_t>(bookId));
        query.bind(2, dayText);
        plan.learnedNewWords = byId(words(query));
    }
    // The top-up runs after the learned counts and before the new-word read, so that read sees the
    // entries it adds.
    plan.added = topUp(db, bookId, topUpTarget);
    {
        SQLite::Statement query(
            db, "SELECT w.*, q.source AS source FROM book_pending_queue q "
                "JOIN words w ON w.id = q.word_id "
                "LEFT JOIN progress p ON p.word_id = q.word_id AND p.book_id = q.book_id "
                "WHERE q.book_id = ? AND (p.word_id IS NULL OR p.status = 0) "
                "ORDER BY q.sort_order ASC LIMIT ?");
        query.bind(1, static_cast<int64_t>(bookId));
        // Room for new words is the limit minus words learned today, floored at 0: limit 20 with
        // 12 learned gives 8, with 25 learned gives 0.
        query.bind(2, std::max(0, dailyLimit - plan.learnedCounts->newCount));
        plan.newWordQueue = words(query);
    }
    plan.unlearnedWordsCount =
        count(db,
              "SELECT COUNT(*) FROM words w "
              "LEFT JOIN progress p ON p.word_id = w.id AND p.book_id = w.book_id "
              "WHERE w.book_id = ? AND (p.word_id IS NULL OR p.status = 0)",
              bookId);
    // Learning rows with zero repetitions count as learning, with more as vague; statuses other
    // than Removed, Mastered and Learning are left out.
    WordFamiliarityGroup group;
    SQLite::Statement query(db, "SELECT status, repetitions, COUNT(*) FROM progress "
                                "WHERE book_id = ? GROUP BY status, repetitions");
    query.bind(1, static_cast<int64_t>(bookId));
    while (query.executeStep()) {
        const int status = query.getColumn(0).getInt();
        const int rows = query.getColumn(2).getInt();
        if (status == WordStatus::Removed)
            group.removed += rows;
        else if (status == WordStatus::Mastered)
            group.recognized += rows;
        else if (status == WordStatus::Learning && query.getColumn(1).getInt64() == 0)
            group.learning += rows;
        else if (status == WordStatus::Learning)
            group.vague += rows;
    }
    // Unlearned is total_words less the four buckets, floored at 0: total 100 with 30 recognized,
    // 10 vague, 5 removed and 5 learning gives 50.
    const qint64 total = count(db, "SELECT total_words FROM books WHERE id = ?", bookId);
    group.unlearned = static_cast<int>(std::max<qint64>(0, total - group.recognized - group.vague -
                                                               group.removed - group.learning));
    plan.familiarityGroup = group;
    return plan;
}

} // namespace

QList<LocalWord> byId(QList<LocalWord> list)
{
    // stable_sort keeps rows with equal ids in their read order.
    std::stable_sort(list.begin(), list.end(),
                     [](const LocalWord &a, const LocalWord &b) { return a.id < b.id; });
    return list;
}

StudyPlanSnapshot read(SQLite::Database &db, qint64 bookId, const QString &day, int dailyLimit,
                       int topUpTarget)
{
    // SQLite refuses a nested BEGIN, so the caller must not already hold a transaction.
    db.exec("BEGIN");
    try {
        StudyPlanSnapshot plan = readInTransaction(db, bookId, day, dailyLimit, topUpTarget);
        // Rolling back even on success leaves the store as it was, so the real assembly can run on
        // the same state.
        db.exec("ROLLBACK");
        return plan;
    } catch (...) {
        db.exec("ROLLBACK");
        throw;
    }
}

} // namespace StudyPlanReference
