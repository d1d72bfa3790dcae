/*
 * Reads and writes one word's progress row for a book and adds to the per-day counters in
 * study_logs. A save builds a map from the record and binds it, in the order of kProgressColumns,
 * into a replacing insert. Before the write it fills first_learned_at for a learned word that
 * lacks one, and after the write it takes a learned word out of the pending queue. Day counters
 * are upserts keyed by day text, which comes either from the clock or from a day the caller passes
 * in. The public coroutines hand the underscore helpers to run; recordGrade puts the save, the
 * queue removal and one counter in a single transaction.
 */
#include "services/db_service.h"

#include "services/db_rows.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <SQLiteCpp/Transaction.h>

// One word's learning state and the per-day study counters.

namespace {

// The progress columns, in the order the replacing insert binds them.
const char *const kProgressColumns[] = {
    "word_id",      "book_id",     "ease_factor",      "repetitions",      "interval",
    "next_review",  "status",      "last_reviewed",    "first_learned_at", "is_bookmarked",
    "forget_count", "vague_count", "recognized_count", "removed_count",    "updated_at",
};

// Placeholders are positional: the loop in _saveProgress binds index 1 to the first name in
// kProgressColumns, so this column list and that array must keep the same order and the same count
// (15 each). A replace deletes the old row, so a column listed in neither, such as
// pending_skip_until, comes back as its schema default.
constexpr const char *kReplaceProgress =
    "INSERT OR REPLACE INTO progress (word_id, book_id, ease_factor, repetitions, interval, "
    "next_review, status, last_reviewed, first_learned_at, is_bookmarked, forget_count, "
    "vague_count, recognized_count, removed_count, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace

// Returns nullopt when no row exists for the word and book; otherwise every column of the row is
// read by name into a map.
std::optional<WordProgress> DbService::_getProgress(SQLite::Database &db, qint64 wordId,
                                                    qint64 bookId)
{
    SQLite::Statement query(db, "SELECT * FROM progress WHERE word_id = ? AND book_id = ?");
    query.bind(1, static_cast<int64_t>(wordId));
    query.bind(2, static_cast<int64_t>(bookId));
    if (!query.executeStep())
        return std::nullopt;
    QVariantMap row = DbRows::toMap(query);
    // The progress table has no id column, so the word id is added under that key before
    // WordProgress::fromMap reads the map.
    row.insert(QStringLiteral("id"), wordId);
    return WordProgress::fromMap(row);
}

void DbService::_saveProgress(SQLite::Database &db, const WordProgress &record)
{
    QVariantMap map = record.toMap();
    // The lookup runs only for a learned record (status above 0) with no firstLearnedAt. A record
    // that carries its own time keeps it, and a status-0 record saves whatever toMap produced.
    if (!record.firstLearnedAt && record.status > 0) {
        // A learned word keeps the moment it was first learned; without one
        // on record, this save is that moment.
        SQLite::Statement stored(db, "SELECT first_learned_at FROM progress WHERE word_id = ? "
                                     "AND book_id = ? AND first_learned_at IS NOT NULL");
        stored.bind(1, static_cast<int64_t>(record.wordId));
        stored.bind(2, static_cast<int64_t>(record.bookId));
        if (stored.executeStep()) {
            map.insert(QStringLiteral("first_learned_at"), DbRows::value(stored.getColumn(0)));
        } else {
            // For example, with nothing stored and lastReviewed set, that review time becomes
            // first_learned_at in local ISO form; without lastReviewed, updatedAt is used instead.
            const QDateTime learned = record.lastReviewed ? *record.lastReviewed : record.updatedAt;
            map.insert(QStringLiteral("first_learned_at"), DateTimeText::toLocalIso(learned));
        }
    }

    SQLite::Statement replace(db, kReplaceProgress);
    int index = 1;
    // SQLite parameters are 1-based, so the 15 names bind indexes 1 to 15; a name missing from the
    // map binds the invalid QVariant that QVariantMap::value returns.
    for (const char *column : kProgressColumns)
        DbRows::bind(replace, index++, map.value(QString::fromLatin1(column)));
    replace.exec();

    // Once a word has left status 0 it no longer belongs in its book's queue of new words.
    if (record.status > 0)
        _consumePendingWord(db, record.wordId, record.bookId);
}

void DbService::_addToLog(SQLite::Database &db, LogColumn column, qint64 amount)
{
    // The day is taken when the statement runs: work after midnight counts
    // for the new day.
    _addToLog(db, column, amount, DateTimeText::dayText(Clock::now()));
}

// The first write of a day inserts a row with the amount in one column and zeros in the others;
// later writes add to that column, and COALESCE treats a NULL as 0. For example, two NewWords
// calls of 1 on the same day leave new_words_count at 2.
void DbService::_addToLog(SQLite::Database &db, LogColumn column, qint64 amount, const QString &day)
{
    const char *sql = nullptr;
    switch (column) {
    case LogColumn::NewWords:
        sql = "INSERT INTO study_logs (date, new_words_count, review_words_count, "
              "study_duration_seconds) VALUES (?, ?, 0, 0) ON CONFLICT(date) DO UPDATE SET "
              "new_words_count = COALESCE(new_words_count, 0) + excluded.new_words_count";
        break;
    case LogColumn::ReviewWords:
        sql = "INSERT INTO study_logs (date, new_words_count, review_words_count, "
              "study_duration_seconds) VALUES (?, 0, ?, 0) ON CONFLICT(date) DO UPDATE SET "
              "review_words_count = COALESCE(review_words_count, 0) + excluded.review_words_count";
        break;
    case LogColumn::StudySeconds:
        sql = "INSERT INTO study_logs (date, new_words_count, review_words_count, "
              "study_duration_seconds) VALUES (?, 0, 0, ?) ON CONFLICT(date) DO UPDATE SET "
              "study_duration_seconds = COALESCE(study_duration_seconds, 0) "
              "+ excluded.study_duration_seconds";
        break;
    }
    SQLite::Statement upsert(db, sql);
    upsert.bind(1, day.toStdString());
    upsert.bind(2, static_cast<int64_t>(amount));
    upsert.exec();
}

QCoro::Task<std::optional<WordProgress>> DbService::getProgress(qint64 wordId, qint64 bookId)
{
    auto task =
        run([wordId, bookId](SQLite::Database &db) { return _getProgress(db, wordId, bookId); });
    co_return co_await std::move(task);
}

QCoro::Task<> DbService::saveProgress(WordProgress record)
{
    auto task =
        run([record = std::move(record)](SQLite::Database &db) { _saveProgress(db, record); });
    co_await std::move(task);
}

QCoro::Task<> DbService::logNewWordLearned()
{
    auto task = run([](SQLite::Database &db) { _addToLog(db, LogColumn::NewWords, 1); });
    co_await std::move(task);
}

QCoro::Task<> DbService::logReviewWordLearned()
{
    auto task = run([](SQLite::Database &db) { _addToLog(db, LogColumn::ReviewWords, 1); });
    co_await std::move(task);
}

// seconds is widened to qint64 on its way into _addToLog and is added as given.
QCoro::Task<> DbService::addStudyDuration(int seconds)
{
    auto task =
        run([seconds](SQLite::Database &db) { _addToLog(db, LogColumn::StudySeconds, seconds); });
    co_await std::move(task);
}

// Only NewWord and Review bump a counter; any other counter value saves the grade and touches no
// log row.
QCoro::Task<> DbService::recordGrade(WordProgress record, GradeLogCounter counter)
{
    auto task = run([record = std::move(record), counter](SQLite::Database &db) {
        // The counter belongs to the day of the grade itself, the day its
        // caller judged "already counted" against, even when the statement
        // runs a moment after midnight.
        const QString day = DateTimeText::dayText(record.lastReviewed.value_or(Clock::now()));
        // The progress row, the queue removal and the counter are committed together; if anything
        // throws before commit, the Transaction destructor rolls all of them back.
        SQLite::Transaction transaction(db);
        _saveProgress(db, record);
        // This runs for every grade, including status 0, where _saveProgress does not remove the
        // queue entry.
        _consumePendingWord(db, record.wordId, record.bookId);
        if (counter == GradeLogCounter::NewWord)
            _addToLog(db, LogColumn::NewWords, 1, day);
        else if (counter == GradeLogCounter::Review)
            _addToLog(db, LogColumn::ReviewWords, 1, day);
        transaction.commit();
    });
    co_await std::move(task);
}
