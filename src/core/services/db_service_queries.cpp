/*
 * Answers the read queries for studying a book: due reviews, words learned on a given day, counts
 * by status, the full word list with progress, definitions and the study log. Each public method
 * passes a lambda to run and returns what the lambda yields. Stored date-times are local ISO text,
 * so due checks compare strings against an end-of-today text. Encrypted word fields are opened
 * with a CryptoService::FieldOpener, either row by row inside the query or, for a long word list,
 * on QtConcurrent workers once the database task has returned.
 */
#include "services/db_service.h"

#include "services/crypto_service.h"
#include "services/db_rows.h"
#include "services/word_row_reader.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QtConcurrent/QtConcurrentMap>

#include <sqlite3.h>

#include <algorithm>

// The read side for study: what is due, what was learned today, and the
// counts behind the dashboard, the book word list and the statistics.

QString DbService::_endOfTodayText()
{
    // next_review values are local midnights in the same text form, so a
    // text comparison takes every word due today or earlier.
    return DateTimeText::dayText(Clock::now()) + QStringLiteral("T23:59:59.999");
}

// The first 10 characters of the local ISO time are its date part; the candidate queries compare
// pending_skip_until against this value.
QString DbService::_todayText()
{
    return DateTimeText::toLocalIso(Clock::now()).left(10);
}

// The fields are decrypted in the map before LocalWord::fromMap reads it.
LocalWord DbService::_wordFromRow(const QVariantMap &row)
{
    return LocalWord::fromMap(_decryptWordMap(row));
}

QList<LocalWord> DbService::_wordsFromQuery(SQLite::Statement &query)
{
    return WordRowReader(query).readAll();
}

namespace {

// Only statuses 1 and 2 can be due; status 0 and status 3 are left out. The first parameter is the
// book id and the second is the end-of-today text. The trailing space lets a caller append ORDER
// BY directly.
constexpr const char *kReviewDueWhere =
    "WHERE w.book_id = ? AND p.status > 0 AND p.status < 3 AND p.next_review <= ? ";

} // namespace

QCoro::Task<QList<LocalWord>> DbService::getTodayReviewQueue(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) { return _todayReviewQueue(db, bookId); });
    co_return co_await std::move(task);
}

QCoro::Task<QList<QVariantMap>> DbService::getTodayReviewQueueWithProgress(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) {
        // The inner join keeps only words that have a progress row. Each map holds all word
        // columns plus the listed progress columns, earliest next_review first.
        SQLite::Statement query(
            db, std::string("SELECT w.*, p.status, p.repetitions, p.interval, p.ease_factor, "
                            "p.next_review, p.last_reviewed, p.first_learned_at, p.forget_count, "
                            "p.vague_count, p.recognized_count FROM words w JOIN progress p "
                            "ON p.word_id = w.id AND p.book_id = w.book_id ") +
                    kReviewDueWhere + "ORDER BY p.next_review ASC");
        query.bind(1, static_cast<int64_t>(bookId));
        // With today's day text D, the bound value is D followed by T23:59:59.999, so a word due
        // at midnight of D, or on any earlier day, passes the <= test.
        query.bind(2, _endOfTodayText().toStdString());
        QList<QVariantMap> rows;
        while (query.executeStep())
            rows.append(_decryptWordMap(DbRows::toMap(query)));
        return rows;
    });
    co_return co_await std::move(task);
}

QCoro::Task<QList<LocalWord>> DbService::getTodayLearnedNewWords(qint64 bookId, QString day)
{
    auto task = run([bookId, day = std::move(day)](SQLite::Database &db) {
        return _todayLearnedNewWords(db, bookId, day);
    });
    co_return co_await std::move(task);
}

QCoro::Task<TodayLearnedCounts> DbService::getTodayLearnedCountForBook(qint64 bookId, QString day)
{
    auto task = run([bookId, day = std::move(day)](SQLite::Database &db) {
        return _todayLearnedCounts(db, bookId, day);
    });
    co_return co_await std::move(task);
}

QCoro::Task<int> DbService::getUnlearnedWordsCount(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) { return _unlearnedWordsCount(db, bookId); });
    co_return co_await std::move(task);
}

QCoro::Task<WordFamiliarityGroup> DbService::getFamiliarityGroup(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) { return _familiarityGroup(db, bookId); });
    co_return co_await std::move(task);
}

QCoro::Task<StatusSummary> DbService::getStatusSummary(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) {
        // The LEFT JOIN together with COALESCE(p.status, 0) counts a word with no progress row as
        // status 0. The outer COALESCE turns the NULL that SUM returns over no rows into 0. The
        // columns come back in the order 1, 2, 3, 0, and the StatusSummary initializer takes them
        // in that order.
        SQLite::Statement query(
            db, "SELECT "
                "COALESCE(SUM(CASE WHEN COALESCE(p.status, 0) = 1 THEN 1 ELSE 0 END), 0), "
                "COALESCE(SUM(CASE WHEN COALESCE(p.status, 0) = 2 THEN 1 ELSE 0 END), 0), "
                "COALESCE(SUM(CASE WHEN COALESCE(p.status, 0) = 3 THEN 1 ELSE 0 END), 0), "
                "COALESCE(SUM(CASE WHEN COALESCE(p.status, 0) = 0 THEN 1 ELSE 0 END), 0) "
                "FROM words w LEFT JOIN progress p ON p.word_id = w.id AND p.book_id = w.book_id "
                "WHERE w.book_id = ?");
        query.bind(1, static_cast<int64_t>(bookId));
        // An aggregate without GROUP BY yields one row even for an empty book, so the step result
        // is not checked.
        query.executeStep();
        return StatusSummary{query.getColumn(0).getInt(), query.getColumn(1).getInt(),
                             query.getColumn(2).getInt(), query.getColumn(3).getInt()};
    });
    co_return co_await std::move(task);
}

namespace {

// Column readers on the raw statement: the word list reads every column of
// tens of thousands of rows, where per-call wrapper objects add up.
QString columnText(sqlite3_stmt *stmt, int index)
{
    // The text is fetched before its byte count, so the length is that of the UTF-8 form; a NULL
    // column gives a null pointer and an empty QString.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, index));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, index)) : QString();
}

std::optional<QString> optionalColumnText(sqlite3_stmt *stmt, int index)
{
    // This tells NULL apart from an empty string, since columnText turns both into an empty
    // QString.
    if (sqlite3_column_type(stmt, index) == SQLITE_NULL)
        return std::nullopt;
    return columnText(stmt, index);
}

// Phonetic, then definition; a value that does not decrypt is clear text.
void decryptListFields(WordListRow &row, CryptoService::FieldOpener &opener)
{
    // Empty fields are skipped; a field that tryOpenText cannot open keeps its stored text.
    for (QString *field : {&row.phonetic, &row.definition}) {
        if (field->isEmpty())
            continue;
        if (std::optional<QString> clear = opener.tryOpenText(*field))
            *field = std::move(*clear);
    }
}

// Rows a pool worker decrypts with one opener.
constexpr qsizetype kDecryptRunRows = 512;

// One opener serves every row of the run, so its setup cost is paid once per call rather than once
// per field.
void decryptListRows(WordListRow *rows, qsizetype count)
{
    CryptoService::FieldOpener opener;
    for (qsizetype i = 0; i < count; ++i)
        decryptListFields(rows[i], opener);
}

} // namespace

// The list is taken by value and decrypted in its own buffer, then returned.
QList<WordListRow> DbService::_decryptWordListRows(QList<WordListRow> rows)
{
    decryptListRows(rows.data(), rows.size());
    return rows;
}

QCoro::Task<QList<WordListRow>> DbService::getWordsWithProgress(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) {
        // Reads every word of the book in book order, with ties broken by id. For a word without
        // progress, status stays unset and the counters read 0, because sqlite3_column_int returns
        // 0 for NULL.
        DbRows::RawStatement query(
            db, "SELECT w.id, w.word, w.phonetic, w.definition, w.order_index, p.status, "
                "p.forget_count, p.vague_count, p.recognized_count, p.removed_count, "
                "p.last_reviewed, p.first_learned_at FROM words w "
                "LEFT JOIN progress p ON p.word_id = w.id AND p.book_id = w.book_id "
                "WHERE w.book_id = ? ORDER BY w.order_index ASC, w.id ASC");
        query.bind(1, bookId);
        sqlite3_stmt *stmt = query.handle();
        QList<WordListRow> rows;
        rows.reserve(1024);
        while (query.step()) {
            WordListRow &row = rows.emplace_back();
            row.id = sqlite3_column_int64(stmt, 0);
            row.word = columnText(stmt, 1);
            row.phonetic = columnText(stmt, 2);
            row.definition = columnText(stmt, 3);
            row.orderIndex = sqlite3_column_int64(stmt, 4);
            if (sqlite3_column_type(stmt, 5) != SQLITE_NULL)
                row.status = sqlite3_column_int(stmt, 5);
            row.forgetCount = sqlite3_column_int(stmt, 6);
            row.vagueCount = sqlite3_column_int(stmt, 7);
            row.recognizedCount = sqlite3_column_int(stmt, 8);
            row.removedCount = sqlite3_column_int(stmt, 9);
            row.lastReviewed = optionalColumnText(stmt, 10);
            row.firstLearnedAt = optionalColumnText(stmt, 11);
        }
        // Up to kInlineDecryptMaxRows rows are decrypted inside the database task; a longer list
        // leaves it still encrypted and is opened below, after the await.
        if (rows.size() <= kInlineDecryptMaxRows)
            rows = _decryptWordListRows(std::move(rows));
        return rows;
    });
    QList<WordListRow> rows = co_await std::move(task);
    if (rows.size() > kInlineDecryptMaxRows) {
        // Decrypted in place by the pool's workers, spread over the cores, in
        // runs of rows with one opener each: setting the key up for every
        // row cost about as much as the decryption. The future is named: a
        // closure built inside the co_await expression itself is miscompiled
        // by GCC 12 (its captures are destroyed twice).
        _countBackgroundDecryptRun();
        WordListRow *data = rows.data(); // detached here, before the workers write
        const qsizetype count = rows.size();
        // For example, 1300 rows give starts 0, 512 and 1024; the last run covers min(512, 1300 -
        // 1024) = 276 rows.
        QList<qsizetype> starts;
        for (qsizetype start = 0; start < count; start += kDecryptRunRows)
            starts.append(start);
        // Each start covers its own slice of the buffer, so no two workers write the same row.
        // rows is a local that is awaited through bulk, so it outlives every worker.
        const auto decryptRun = [data, count](qsizetype start) {
            decryptListRows(data + start, std::min(kDecryptRunRows, count - start));
        };
        QFuture<void> bulk = QtConcurrent::map(starts, decryptRun);
        co_await bulk;
    }
    co_return rows;
}

QCoro::Task<QList<LocalWord>> DbService::getWordDefinitions(qint64 bookId)
{
    auto task = run([bookId](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT id, definition, book_id FROM words WHERE book_id = ?");
        query.bind(1, static_cast<int64_t>(bookId));
        CryptoService::FieldOpener opener;
        QList<LocalWord> words;
        while (query.executeStep()) {
            LocalWord word;
            // Only id, bookId and definition are filled; the other LocalWord fields keep their
            // defaults.
            word.id = query.getColumn(0).getInt64();
            word.bookId = bookId;
            QString definition = DbRows::value(query.getColumn(1)).toString();
            // An empty definition is left as it is, and one that does not open is kept as clear
            // text.
            if (!definition.isEmpty()) {
                if (std::optional<QString> clear = opener.tryOpenText(definition))
                    definition = *clear;
            }
            word.definition = definition;
            words.append(word);
        }
        return words;
    });
    co_return co_await std::move(task);
}

QCoro::Task<QList<DailyStudyLog>> DbService::getStudyLogs()
{
    auto task = run([](SQLite::Database &db) {
        // Rows are ordered by their date text, the latest first; each row becomes one
        // DailyStudyLog.
        SQLite::Statement query(db, "SELECT * FROM study_logs ORDER BY date DESC");
        QList<DailyStudyLog> logs;
        while (query.executeStep())
            logs.append(DailyStudyLog::fromMap(DbRows::toMap(query)));
        return logs;
    });
    co_return co_await std::move(task);
}

QCoro::Task<QList<DailyStudyActivity>> DbService::getStudyHeatmapData()
{
    // The lambda captures this and calls m_studyLogDao, so the service has to outlive the task.
    auto task =
        run([this](SQLite::Database &db) { return m_studyLogDao->getStudyHeatmapData(db); });
    co_return co_await std::move(task);
}
