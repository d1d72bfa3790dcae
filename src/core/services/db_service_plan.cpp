#include "services/db_service.h"

#include "services/db_rows.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <string>

// The reads behind the day's plan. They touch the learned words of a book,
// a small and slowly growing part of it, through partial indexes of our own;
// the rest of a book is only counted on a narrow index. Every shortcut below
// keeps its query's original condition, so an index only narrows the rows
// looked at and never decides which rows qualify.

namespace {

struct PlanIndex
{
    const char *name;
    const char *sql;
};

constexpr PlanIndex kPlanIndexes[] = {
    // The due reviews: a seek to the book, then every learned word due up
    // to the end of today, without reading the progress rows.
    {"idx_plan_progress_due",
     "CREATE INDEX IF NOT EXISTS idx_plan_progress_due ON progress"
     "(book_id, next_review, word_id, status) WHERE status > 0 AND status < 3"},
    // Words first learned, and words reviewed, on a given day.
    {"idx_plan_progress_first_learned",
     "CREATE INDEX IF NOT EXISTS idx_plan_progress_first_learned ON progress"
     "(book_id, first_learned_at) WHERE status > 0"},
    {"idx_plan_progress_last_reviewed",
     "CREATE INDEX IF NOT EXISTS idx_plan_progress_last_reviewed ON progress"
     "(book_id, last_reviewed) WHERE status > 0"},
    // Every row that is not plainly unlearned, for the familiarity and
    // unlearned counts.
    {"idx_plan_progress_studied", "CREATE INDEX IF NOT EXISTS idx_plan_progress_studied ON progress"
                                  "(book_id, status, repetitions, word_id) WHERE status IS NOT 0"},
};

// The first text after every text that starts with `prefix`, for an ASCII
// prefix: the range [prefix, end) holds every such text, so it can be added
// to a prefix test for an index to seek. Nothing for other prefixes.
std::optional<std::string> prefixEnd(const QString &prefix)
{
    if (prefix.isEmpty())
        return std::nullopt;
    for (const QChar c : prefix) {
        if (c.unicode() >= 0x7F)
            return std::nullopt;
    }
    std::string end = prefix.toStdString();
    ++end.back();
    return end;
}

int countOf(SQLite::Statement &query)
{
    return query.executeStep() ? query.getColumn(0).getInt() : 0;
}

} // namespace

void DbService::_ensurePlanIndexes(SQLite::Database &db)
{
    // Looked for first: opening a file that has them needs no write lock.
    SQLite::Statement present(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                  "AND name IN (?, ?, ?, ?)");
    int index = 1;
    for (const PlanIndex &planIndex : kPlanIndexes)
        present.bind(index++, planIndex.name);
    if (countOf(present) == static_cast<int>(std::size(kPlanIndexes)))
        return;
    present.reset();
    try {
        for (const PlanIndex &planIndex : kPlanIndexes)
            db.exec(planIndex.sql);
    } catch (const SQLite::Exception &) {
        // A read-only file or one locked by another process: the reads give
        // the same results without the indexes, and the next open tries again.
    }
}

QList<LocalWord> DbService::_todayReviewQueue(SQLite::Database &db, qint64 bookId)
{
    const StatementCache::Lease query =
        StatementCache::statement(db, "SELECT w.* FROM words w JOIN progress p "
                                      "ON p.word_id = w.id AND p.book_id = w.book_id "
                                      "WHERE w.book_id = ? AND p.status > 0 AND p.status < 3 "
                                      "AND p.next_review <= ?");
    query->bind(1, static_cast<int64_t>(bookId));
    query->bind(2, _endOfTodayText().toStdString());
    return _wordsFromQuery(*query);
}

TodayLearnedCounts DbService::_todayLearnedCounts(SQLite::Database &db, qint64 bookId,
                                                  const QString &day)
{
    const std::string dayText = day.toStdString();
    const std::optional<std::string> end = prefixEnd(day);
    if (!end) {
        // "Starts with the day": a prefix of the day's own length.
        const StatementCache::Lease query = StatementCache::statement(
            db, "SELECT "
                "COALESCE(SUM(CASE WHEN substr(first_learned_at, 1, length(?1)) = ?1 "
                "THEN 1 ELSE 0 END), 0), "
                "COALESCE(SUM(CASE WHEN substr(last_reviewed, 1, length(?1)) = ?1 "
                "AND (first_learned_at IS NULL OR substr(first_learned_at, 1, length(?1)) != ?1) "
                "THEN 1 ELSE 0 END), 0) "
                "FROM progress WHERE book_id = ?2 AND status > 0");
        query->bind(1, dayText);
        query->bind(2, static_cast<int64_t>(bookId));
        query->executeStep();
        return TodayLearnedCounts{query->getColumn(0).getInt(), query->getColumn(1).getInt()};
    }
    const StatementCache::Lease learned = StatementCache::statement(
        db, "SELECT COUNT(*) FROM progress WHERE book_id = ?2 AND status > 0 "
            "AND first_learned_at >= ?1 AND first_learned_at < ?3 "
            "AND substr(first_learned_at, 1, length(?1)) = ?1");
    const StatementCache::Lease reviewed = StatementCache::statement(
        db, "SELECT COUNT(*) FROM progress WHERE book_id = ?2 AND status > 0 "
            "AND last_reviewed >= ?1 AND last_reviewed < ?3 "
            "AND substr(last_reviewed, 1, length(?1)) = ?1 "
            "AND (first_learned_at IS NULL OR substr(first_learned_at, 1, length(?1)) != ?1)");
    for (SQLite::Statement *query : {&*learned, &*reviewed}) {
        query->bind(1, dayText);
        query->bind(2, static_cast<int64_t>(bookId));
        query->bind(3, *end);
    }
    const int newCount = countOf(*learned);
    return TodayLearnedCounts{newCount, countOf(*reviewed)};
}

QList<LocalWord> DbService::_todayLearnedNewWords(SQLite::Database &db, qint64 bookId,
                                                  const QString &day)
{
    // Joined on the word id alone; the progress row names the book. Words
    // learned at the same moment come in the order their rows were written.
    const std::optional<std::string> end = prefixEnd(day);
    const StatementCache::Lease query =
        StatementCache::statement(db, std::string("SELECT w.* FROM words w JOIN progress p "
                                                  "ON p.word_id = w.id "
                                                  "WHERE p.book_id = ?1 AND p.status > 0 ") +
                                          (end ? "AND p.first_learned_at >= ?2 "
                                                 "AND p.first_learned_at < ?3 "
                                               : "") +
                                          "AND substr(p.first_learned_at, 1, 10) = ?2 "
                                          "ORDER BY p.first_learned_at DESC, p.rowid ASC");
    query->bind(1, static_cast<int64_t>(bookId));
    query->bind(2, day.toStdString());
    if (end)
        query->bind(3, *end);
    return _wordsFromQuery(*query);
}

QList<LocalWord> DbService::_pendingQueueLimited(SQLite::Database &db, qint64 bookId, int limit)
{
    const StatementCache::Lease query = StatementCache::statement(
        db, "SELECT w.*, q.source AS source FROM book_pending_queue q "
            "JOIN words w ON w.id = q.word_id "
            "LEFT JOIN progress p ON p.word_id = q.word_id AND p.book_id = q.book_id "
            "WHERE q.book_id = ? AND (p.word_id IS NULL OR p.status = 0) "
            "ORDER BY q.sort_order ASC LIMIT ?");
    query->bind(1, static_cast<int64_t>(bookId));
    query->bind(2, limit); // a negative limit means no limit to SQLite
    return _wordsFromQuery(*query);
}

int DbService::_unlearnedWordsCount(SQLite::Database &db, qint64 bookId)
{
    // The book's words without a progress row in the book or with status 0:
    // all of its words but those whose row says otherwise (a NULL status
    // included, as "status = 0" is not true for it). Counting those few
    // rows on an index beats looking up a row for every word.
    const StatementCache::Lease words =
        StatementCache::statement(db, "SELECT COUNT(*) FROM words WHERE book_id = ?");
    words->bind(1, static_cast<int64_t>(bookId));
    const int total = countOf(*words);
    // The word's presence is looked up on the narrow book index: through
    // the table itself it would read nearly every page of the words.
    constexpr const char *kStudied = "SELECT COUNT(*) FROM progress p "
                                     "WHERE p.book_id = ?1 AND p.status IS NOT 0 AND EXISTS "
                                     "(SELECT 1 FROM words w %1 WHERE w.id = p.word_id "
                                     "AND w.book_id = ?1)";
    std::optional<StatementCache::Lease> studied;
    try {
        studied.emplace(
            StatementCache::statement(db, QString::fromLatin1(kStudied)
                                              .arg(QLatin1String("INDEXED BY idx_words_book_id"))
                                              .toStdString()));
    } catch (const SQLite::Exception &) {
        // A file without that index (made by a newer build).
        studied.emplace(StatementCache::statement(
            db, QString::fromLatin1(kStudied).arg(QString()).toStdString()));
    }
    (*studied)->bind(1, static_cast<int64_t>(bookId));
    return total - countOf(**studied);
}

WordFamiliarityGroup DbService::_familiarityGroup(SQLite::Database &db, qint64 bookId)
{
    WordFamiliarityGroup group;
    // Rows with status 0 fall in no group; leaving them out of the read
    // lets it run on the index of the others.
    const StatementCache::Lease query =
        StatementCache::statement(db, "SELECT status, repetitions, COUNT(*) FROM progress "
                                      "WHERE book_id = ? AND status IS NOT 0 "
                                      "GROUP BY status, repetitions");
    query->bind(1, static_cast<int64_t>(bookId));
    while (query->executeStep()) {
        const int status = query->getColumn(0).getInt();
        const int count = query->getColumn(2).getInt();
        if (status == WordStatus::Removed)
            group.removed += count;
        else if (status == WordStatus::Mastered)
            group.recognized += count;
        else if (status == WordStatus::Learning && query->getColumn(1).getInt64() == 0)
            group.learning += count;
        else if (status == WordStatus::Learning)
            group.vague += count;
    }
    const StatementCache::Lease total =
        StatementCache::statement(db, "SELECT total_words FROM books WHERE id = ?");
    total->bind(1, static_cast<int64_t>(bookId));
    const qint64 totalWords = total->executeStep() ? total->getColumn(0).getInt64() : 0;
    const qint64 counted = group.recognized + group.vague + group.removed + group.learning;
    group.unlearned = static_cast<int>(std::max<qint64>(0, totalWords - counted));
    return group;
}

QCoro::Task<StudyPlanSnapshot> DbService::readStudyPlan(qint64 bookId, QString day, int dailyLimit,
                                                        int topUpTarget)
{
    auto job = [bookId, day = std::move(day), dailyLimit, topUpTarget](SQLite::Database &db) {
        StudyPlanSnapshot plan;
        try {
            _prunePendingQueue(db, bookId);
            plan.reviewQueue = _todayReviewQueue(db, bookId);
            plan.learnedCounts = _todayLearnedCounts(db, bookId, day);
            plan.learnedNewWords = _todayLearnedNewWords(db, bookId, day);
            plan.added = _topUpPendingQueue(db, bookId, topUpTarget);
            const int remaining = std::max(0, dailyLimit - plan.learnedCounts->newCount);
            plan.newWordQueue = _pendingQueueLimited(db, bookId, remaining);
        } catch (...) {
            plan.failure = std::current_exception();
        }
        return plan;
    };
    co_return co_await run(std::move(job));
}

QCoro::Task<StudyPlanSnapshot> DbService::readStudyPlanCounts(qint64 bookId)
{
    auto job = [bookId](SQLite::Database &db) {
        StudyPlanSnapshot plan;
        try {
            plan.unlearnedWordsCount = _unlearnedWordsCount(db, bookId);
            plan.familiarityGroup = _familiarityGroup(db, bookId);
        } catch (...) {
            plan.failure = std::current_exception();
        }
        return plan;
    };
    co_return co_await run(std::move(job));
}
