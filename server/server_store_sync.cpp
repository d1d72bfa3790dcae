/*
 * Holds the two sync operations, each run under m_mutex inside one transaction. syncProgress
 * merges uploaded progress rows by updated_at and stamps them with a receipt time in microseconds.
 * It answers with a sync time rounded up to the next millisecond, and m_receivedFloorMicros
 * carries that time forward so the next call stamps its rows no earlier. syncStudyLogs merges
 * daily counters by keeping the larger value of each, then returns the days from a given date.
 */
#include "server_store.h"

#include "time_text.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <set>
#include <utility>

ServerStore::ProgressSyncResult
ServerStore::syncProgress(std::int64_t userId, const std::vector<ProgressChange> &changes,
                          std::int64_t sinceMicros)
{
    std::lock_guard lock(m_mutex);
    SQLite::Transaction transaction(m_db);
    // Rows stored after an answer must sort at or after its sync_time, also within its
    // millisecond (see the end of this function).
    const std::int64_t receivedMicros = std::max(TimeText::nowMicros(), m_receivedFloorMicros);

    // Both statements are prepared once and reused for each change: reset() rearms them, and the
    // next bind replaces the previous values.
    SQLite::Statement stored(m_db, "SELECT updated_at FROM progress "
                                   "WHERE user_id = ? AND book_id = ? AND word_id = ?");
    SQLite::Statement upsert(
        m_db, "INSERT INTO progress (user_id, book_id, word_id, updated_at, received_at, data) "
              "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, book_id, word_id) DO UPDATE SET "
              "updated_at = excluded.updated_at, received_at = excluded.received_at, "
              "data = excluded.data");
    // Keys of changes that lost to a later stored row. Being a set, it lists a key once however
    // often that key was sent.
    std::set<std::pair<std::int64_t, std::int64_t>> losers;
    for (const ProgressChange &change : changes) {
        stored.bind(1, userId);
        stored.bind(2, change.bookId);
        stored.bind(3, change.wordId);
        // Ties go to the newcomer: the same instant twice is the same edit sent again.
        const bool newer =
            !stored.executeStep() || stored.getColumn(0).getInt64() <= change.updatedMicros;
        stored.reset();
        if (!newer) {
            losers.emplace(change.bookId, change.wordId);
            continue;
        }
        // A later change for the same key in this batch can win after an earlier one lost, and
        // then the key is no longer a loser.
        losers.erase({change.bookId, change.wordId});
        upsert.bind(1, userId);
        upsert.bind(2, change.bookId);
        upsert.bind(3, change.wordId);
        upsert.bind(4, change.updatedMicros);
        // All rows of one call share one receipt time.
        upsert.bind(5, receivedMicros);
        upsert.bind(6, change.data);
        upsert.exec();
        upsert.reset();
    }

    ProgressSyncResult result;
    // >= with a sinceMicros taken from a previous answer picks up exactly the rows stored at or
    // after that answer, in a fixed order.
    SQLite::Statement since(m_db, "SELECT book_id, word_id, data FROM progress "
                                  "WHERE user_id = ? AND received_at >= ? "
                                  "ORDER BY received_at, book_id, word_id");
    since.bind(1, userId);
    since.bind(2, sinceMicros);
    while (since.executeStep()) {
        // A loser whose stored row is already in the answer is not added a second time.
        losers.erase({since.getColumn(0).getInt64(), since.getColumn(1).getInt64()});
        result.rows.push_back(since.getColumn(2).getString());
    }
    SQLite::Statement winner(m_db, "SELECT data FROM progress "
                                   "WHERE user_id = ? AND book_id = ? AND word_id = ?");
    // A loser's stored winner is returned even when it was received before sinceMicros, so the
    // sender can replace its older row.
    for (const auto &[bookId, wordId] : losers) {
        winner.bind(1, userId);
        winner.bind(2, bookId);
        winner.bind(3, wordId);
        if (winner.executeStep())
            result.rows.push_back(winner.getColumn(0).getString());
        winner.reset();
    }
    transaction.commit();
    // The answer's time is the next whole millisecond (the wire format's precision): every
    // row above was received before it, and every later row is received at or after it, so
    // "received_at >= last sync time" neither repeats nor misses a row.
    if (!changes.empty())
        m_latestReceivedMicros = std::max(m_latestReceivedMicros, receivedMicros);
    // Rounds down to the millisecond and adds one, so the result is always later than the input:
    // both 5_000_250 and 5_000_000 become 5_001_000.
    const auto nextMillisecond = [](std::int64_t micros) {
        return (micros / 1000 + 1) * 1000;
    };
    // Example: rows stamped 5_000_250 µs give the sync time 5_001_000. The next call stamps at
    // least 5_001_000, so a query from 5_001_000 gets the new rows but not these. Taking the later
    // of now and the latest receipt keeps this time above every stored receipt.
    result.syncMicros =
        std::max(nextMillisecond(TimeText::nowMicros()), nextMillisecond(m_latestReceivedMicros));
    // Later receipts start from this floor, so no row stored after this answer is stamped before
    // its sync time.
    m_receivedFloorMicros = std::max(m_receivedFloorMicros, result.syncMicros);
    return result;
}

// Each counter is merged on its own. Stored (3, 10, 600) and sent (5, 2, 300) for one day leave
// (5, 10, 600).
std::vector<StudyLogRow> ServerStore::syncStudyLogs(std::int64_t userId,
                                                    const std::vector<StudyLogRow> &logs,
                                                    const std::string &sinceDate)
{
    std::lock_guard lock(m_mutex);
    SQLite::Transaction transaction(m_db);
    SQLite::Statement upsert(
        m_db, "INSERT INTO study_logs (user_id, date, new_words_count, review_words_count, "
              "study_duration_seconds) VALUES (?, ?, ?, ?, ?) ON CONFLICT(user_id, date) DO UPDATE "
              "SET new_words_count = MAX(new_words_count, excluded.new_words_count), "
              "review_words_count = MAX(review_words_count, excluded.review_words_count), "
              "study_duration_seconds = MAX(study_duration_seconds, "
              "excluded.study_duration_seconds)");
    for (const StudyLogRow &log : logs) {
        upsert.bind(1, userId);
        upsert.bind(2, log.date);
        upsert.bind(3, log.newWords);
        upsert.bind(4, log.reviewWords);
        upsert.bind(5, log.durationSeconds);
        upsert.exec();
        upsert.reset();
    }

    SQLite::Statement query(m_db, "SELECT date, new_words_count, review_words_count, "
                                  "study_duration_seconds FROM study_logs "
                                  "WHERE user_id = ? AND date >= ? ORDER BY date");
    query.bind(1, userId);
    query.bind(2, sinceDate); // "" sorts before every date
    std::vector<StudyLogRow> rows;
    while (query.executeStep())
        rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getInt64(),
                        query.getColumn(2).getInt64(), query.getColumn(3).getInt64()});
    // The query runs inside the same transaction, so the returned days include this call's merges.
    transaction.commit();
    return rows;
}
