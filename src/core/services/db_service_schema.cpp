/*
 * Creates the database in its current layout, brings older files forward step by step, and repairs
 * data each time the file is opened. _onCreate builds the five tables and their indexes directly.
 * _onUpgrade replays each numbered step above the stored version in ascending order. Step 14
 * rebuilds progress under a (word_id, book_id) key, and step 17 converts stored UTC times to local
 * ones through _convertUtcTimesToLocal, which _runOpenRepairs also calls when it finds such times.
 * _runOpenRepairs checks for each condition with a read and writes only when a repair applies.
 */
#include "services/db_service.h"

#include "services/sm2_algorithm.h"

#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "utils/log.h"

#include <SQLiteCpp/Statement.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

// The composite key allows one row per word and book. next_review and updated_at are NOT NULL with
// no default, so every insert has to supply them.
constexpr const char *kCreateProgress = R"(CREATE TABLE progress (
    word_id INTEGER NOT NULL,
    book_id INTEGER NOT NULL,
    ease_factor REAL DEFAULT 2.5,
    repetitions INTEGER DEFAULT 0,
    interval INTEGER DEFAULT 0,
    next_review TEXT NOT NULL,
    status INTEGER DEFAULT 0,
    last_reviewed TEXT,
    first_learned_at TEXT,
    is_bookmarked INTEGER DEFAULT 0,
    forget_count INTEGER DEFAULT 0,
    vague_count INTEGER DEFAULT 0,
    recognized_count INTEGER DEFAULT 0,
    removed_count INTEGER DEFAULT 0,
    pending_skip_until TEXT,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (word_id, book_id)
))";

} // namespace

// The version is ignored: a new file already carries columns that later steps add, such as
// category, order_index, pending_skip_until and source.
void DbService::_onCreate(SQLite::Database &db, int /*version*/)
{
    db.exec(R"(CREATE TABLE books (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        total_words INTEGER NOT NULL,
        cover_url TEXT,
        is_downloaded INTEGER DEFAULT 0,
        content_hash TEXT DEFAULT '',
        added_hash TEXT DEFAULT '',
        category TEXT DEFAULT ''
    ))");
    db.exec(R"(CREATE TABLE words (
        id INTEGER PRIMARY KEY,
        book_id INTEGER NOT NULL,
        word TEXT NOT NULL,
        pos TEXT,
        definition TEXT NOT NULL,
        phonetic TEXT,
        sentences TEXT,
        translations TEXT,
        synonyms TEXT DEFAULT '',
        antonyms TEXT DEFAULT '',
        mnemonic TEXT DEFAULT '',
        order_index INTEGER DEFAULT 0
    ))");
    db.exec(kCreateProgress);
    db.exec(R"(CREATE TABLE study_logs (
        date TEXT PRIMARY KEY,
        new_words_count INTEGER DEFAULT 0,
        review_words_count INTEGER DEFAULT 0,
        study_duration_seconds INTEGER DEFAULT 0
    ))");
    // word_id alone is the key, so a word can have only one queue entry across all books.
    db.exec(R"(CREATE TABLE book_pending_queue (
        word_id INTEGER PRIMARY KEY,
        book_id INTEGER NOT NULL,
        sort_order INTEGER NOT NULL,
        added_at TEXT NOT NULL,
        source TEXT NOT NULL DEFAULT 'manual'
    ))");
    // These index names match the ones created in steps 13 and 19, so IF NOT EXISTS lets both
    // paths meet.
    db.exec("CREATE INDEX IF NOT EXISTS idx_words_book_id ON words(book_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_words_book_order ON words(book_id, order_index)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_progress_book_id ON progress(book_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_words_word ON words(word)");
}

namespace {

// Books whose stored contents predate a change of the word format: the
// catalogue logic sees a hash that never matches the server's and downloads
// them again.
void markDownloadedBooksForRedownload(SQLite::Database &db)
{
    db.exec("UPDATE books SET content_hash = 'FORCE_UPDATE' WHERE is_downloaded = 1");
}

void rebuildProgressWithCompositeKey(SQLite::Database &db)
{
    // The old rows stay readable under progress_old while the new table, with its key, is filled
    // from them.
    db.exec("ALTER TABLE progress RENAME TO progress_old");
    db.exec(kCreateProgress);
    // Tables without a key could hold two rows of one word in one book,
    // which the new key refuses. The most recently changed row is the
    // learner's state (ties: the further-learned one); the others go.
    const int merged = db.execAndGet(R"(SELECT COALESCE(SUM(n - 1), 0) FROM (
            SELECT COUNT(*) AS n FROM progress_old GROUP BY word_id, book_id HAVING n > 1))")
                           .getInt();
    // ROW_NUMBER ranks each word-and-book group by latest updated_at, then highest status, then
    // latest rowid, and only rank 1 is copied, so exactly one row per pair survives.
    db.exec(R"(INSERT INTO progress (word_id, book_id, ease_factor, repetitions, interval,
            next_review, status, last_reviewed, first_learned_at, is_bookmarked, forget_count,
            vague_count, recognized_count, removed_count, pending_skip_until, updated_at)
        SELECT word_id, book_id, ease_factor, repetitions, interval,
            next_review, status, last_reviewed, first_learned_at, is_bookmarked, forget_count,
            vague_count, recognized_count, removed_count, pending_skip_until, updated_at
        FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY word_id, book_id
                  ORDER BY updated_at DESC, status DESC, rowid DESC) AS keep_rank
              FROM progress_old)
        WHERE keep_rank = 1)");
    // merged counts the rows dropped: for example, three rows for one pair and two for another
    // give 2 + 1 = 3.
    if (merged > 0) {
        logLine(QStringLiteral("[DB] 升级时合并了 ") + QString::number(merged) +
                QStringLiteral(" 条重复的学习进度记录"));
    }
    db.exec("DROP TABLE progress_old");
    // The old index went away with progress_old, so it is created again on the new table.
    db.exec("CREATE INDEX IF NOT EXISTS idx_progress_book_id ON progress(book_id)");
}

// Each case is the change for one version, and a case may rely on what earlier cases built (step 3
// reads the version column that step 2 adds), so steps must run in ascending order.
void runStep(SQLite::Database &db, int step)
{
    switch (step) {
    case 2:
        db.exec("ALTER TABLE books ADD COLUMN version INTEGER DEFAULT 1");
        break;
    case 3:
        db.exec("ALTER TABLE books ADD COLUMN content_hash TEXT DEFAULT ''");
        // Existing books take their version as the hash text; for example, version 1 becomes '1'.
        db.exec("UPDATE books SET content_hash = CAST(version AS TEXT) WHERE content_hash = ''");
        break;
    case 4:
        db.exec("ALTER TABLE words ADD COLUMN synonyms TEXT DEFAULT ''");
        db.exec("ALTER TABLE words ADD COLUMN antonyms TEXT DEFAULT ''");
        markDownloadedBooksForRedownload(db);
        break;
    case 5:
    case 6:
        markDownloadedBooksForRedownload(db);
        break;
    case 7:
        db.exec("ALTER TABLE books ADD COLUMN category TEXT DEFAULT ''");
        break;
    case 8: {
        db.exec("ALTER TABLE progress ADD COLUMN first_learned_at TEXT");
        // "Today" is the learner's local day as the app's clock sees it.
        SQLite::Statement backfill(db, R"(UPDATE progress SET first_learned_at = updated_at
            WHERE first_learned_at IS NULL AND status > 0 AND substr(updated_at, 1, 10) = ?)");
        // Only learned rows whose updated_at falls on today's date are backfilled here; other
        // learned rows are left NULL for the open repair to fill.
        backfill.bind(1, DateTimeText::dayText(Clock::now()).toStdString());
        backfill.exec();
        break;
    }
    case 9:
        db.exec("ALTER TABLE progress ADD COLUMN forget_count INTEGER DEFAULT 0");
        db.exec("ALTER TABLE progress ADD COLUMN vague_count INTEGER DEFAULT 0");
        db.exec("ALTER TABLE progress ADD COLUMN recognized_count INTEGER DEFAULT 0");
        db.exec("ALTER TABLE progress ADD COLUMN removed_count INTEGER DEFAULT 0");
        break;
    case 10:
        // The table is created without source, and step 11 adds it with 'manual' as the default,
        // so entries made before that step count as manual.
        db.exec(R"(CREATE TABLE IF NOT EXISTS book_pending_queue (
            word_id INTEGER PRIMARY KEY,
            book_id INTEGER NOT NULL,
            sort_order INTEGER NOT NULL,
            added_at TEXT NOT NULL
        ))");
        break;
    case 11:
        db.exec("ALTER TABLE book_pending_queue ADD COLUMN source TEXT NOT NULL DEFAULT 'manual'");
        break;
    case 12:
        db.exec("ALTER TABLE progress ADD COLUMN pending_skip_until TEXT");
        break;
    case 13:
        db.exec("CREATE INDEX IF NOT EXISTS idx_words_book_id ON words(book_id)");
        db.exec("CREATE INDEX IF NOT EXISTS idx_progress_book_id ON progress(book_id)");
        db.exec("CREATE INDEX IF NOT EXISTS idx_words_word ON words(word)");
        break;
    case 14:
        rebuildProgressWithCompositeKey(db);
        break;
    case 15:
        // All word content is dropped, and every book is marked as not downloaded with an empty
        // hash, so words come only from a fresh download.
        db.exec("DELETE FROM words");
        db.exec("UPDATE books SET is_downloaded = 0, content_hash = ''");
        break;
    case 16:
        db.exec("ALTER TABLE words ADD COLUMN mnemonic TEXT DEFAULT ''");
        markDownloadedBooksForRedownload(db);
        break;
    case 17:
        DbService::_convertUtcTimesToLocal(db);
        break;
    case 18:
        db.exec("ALTER TABLE books ADD COLUMN added_hash TEXT DEFAULT ''");
        break;
    case 19:
        db.exec("ALTER TABLE words ADD COLUMN order_index INTEGER DEFAULT 0");
        db.exec("CREATE INDEX IF NOT EXISTS idx_words_book_order ON words(book_id, order_index)");
        db.exec("DELETE FROM book_pending_queue WHERE source = 'auto'");
        markDownloadedBooksForRedownload(db);
        break;
    // A step number that has no case, such as any above 19, does nothing.
    default:
        break;
    }
}

// A value ending in Z in any of the four date-time columns marks the row as still holding UTC
// text.
constexpr const char *kUtcResidueCondition =
    "next_review LIKE '%Z' OR last_reviewed LIKE '%Z' OR first_learned_at LIKE '%Z' "
    "OR updated_at LIKE '%Z'";

// NULL stays NULL; a "Z" value that parses becomes local time; anything else
// is kept as it is so that one bad value never blocks the others.
std::optional<std::string> toLocalIfUtc(const SQLite::Column &column)
{
    if (column.isNull())
        return std::nullopt;
    const std::string raw = column.getString();
    const QString text = QString::fromStdString(raw);
    if (!text.endsWith(QLatin1Char('Z')))
        return raw;
    const auto parsed = DateTimeText::parse(text);
    if (!parsed)
        return raw;
    return DateTimeText::toLocalIso(*parsed).toStdString();
}

// An empty optional binds NULL, so a column that was NULL stays NULL after the update.
void bindOptional(SQLite::Statement &statement, int index, const std::optional<std::string> &value)
{
    if (value)
        statement.bind(index, *value);
    else
        statement.bind(index);
}

// fromWhere must begin with a space and a FROM clause; EXISTS stops at the first match and yields
// 0 or 1.
bool exists(SQLite::Database &db, const std::string &fromWhere)
{
    SQLite::Statement query(db, "SELECT EXISTS (SELECT 1" + fromWhere + ")");
    query.executeStep();
    return query.getColumn(0).getInt() != 0;
}

} // namespace

// For example, oldVersion 16 and newVersion 19 run steps 17, 18 and 19; step 1 has no case and is
// never run.
void DbService::_onUpgrade(SQLite::Database &db, int oldVersion, int newVersion)
{
    for (int step = 2; step <= newVersion; ++step) {
        if (oldVersion < step)
            runStep(db, step);
    }
}

void DbService::_convertUtcTimesToLocal(SQLite::Database &db)
{
    struct Row
    {
        qint64 wordId;
        qint64 bookId;
        // The four times are next_review, last_reviewed, first_learned_at and updated_at, in the
        // order the update binds them.
        std::array<std::optional<std::string>, 4> times;
    };
    std::vector<Row> rows;
    {
        // Every row is read and converted first, and this scope closes the statement before any
        // update runs.
        SQLite::Statement query(db, std::string("SELECT word_id, book_id, next_review, "
                                                "last_reviewed, first_learned_at, updated_at "
                                                "FROM progress WHERE ") +
                                        kUtcResidueCondition);
        while (query.executeStep()) {
            Row row{query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), {}};
            for (int i = 0; i < 4; ++i)
                row.times[i] = toLocalIfUtc(query.getColumn(2 + i));
            rows.push_back(std::move(row));
        }
    }
    if (rows.empty())
        return;

    // A savepoint nests inside the upgrade transaction and acts as its own
    // transaction when the conversion runs as an open repair.
    db.exec("SAVEPOINT convert_utc_times");
    try {
        SQLite::Statement update(db, R"(UPDATE progress SET next_review = ?, last_reviewed = ?,
            first_learned_at = ?, updated_at = ? WHERE word_id = ? AND book_id = ?)");
        for (const Row &row : rows) {
            for (int i = 0; i < 4; ++i)
                bindOptional(update, i + 1, row.times[i]);
            update.bind(5, static_cast<int64_t>(row.wordId));
            update.bind(6, static_cast<int64_t>(row.bookId));
            update.exec();
            update.reset();
        }
        db.exec("RELEASE convert_utc_times");
    } catch (...) {
        // The rollback undoes every row already updated. A failure during that cleanup is
        // swallowed, so the original exception is the one rethrown.
        try {
            db.exec("ROLLBACK TO convert_utc_times");
            db.exec("RELEASE convert_utc_times");
        } catch (...) {
        }
        throw;
    }
}

void DbService::_runOpenRepairs(SQLite::Database &db)
{
    // Each repair is looked for first: a plain read needs no write lock, so
    // opening a current file works while another process reads it.
    constexpr const char *kMissingFirstLearned =
        " FROM progress WHERE status > 0 "
        "AND (first_learned_at IS NULL OR TRIM(first_learned_at) = '')";
    if (exists(db, kMissingFirstLearned)) {
        // A learned word always has a first-learned time; the fallback is
        // written in the same local form as every stored date-time.
        SQLite::Statement backfill(db, R"(UPDATE progress
            SET first_learned_at = COALESCE(last_reviewed, updated_at, ?)
            WHERE status > 0 AND (first_learned_at IS NULL OR TRIM(first_learned_at) = ''))");
        // This time is used only when both last_reviewed and updated_at are NULL.
        backfill.bind(1, DateTimeText::toLocalIso(Clock::now()).toStdString());
        backfill.exec();
    }
    // Earlier builds let a long streak of best grades push the due date
    // past the year 9999; that text sorts before today (due forever) and
    // cannot be read back, so grading the word failed. Such a word is due
    // at the interval ceiling instead.
    constexpr const char *kBeyondYear9999 =
        " FROM progress WHERE next_review GLOB '[0-9][0-9][0-9][0-9][0-9]*'";
    // Five leading digits mean a year of 10000 or more.
    if (exists(db, kBeyondYear9999)) {
        SQLite::Statement cap(db, std::string("UPDATE progress SET interval = ?, next_review = ?") +
                                      " WHERE next_review GLOB '[0-9][0-9][0-9][0-9][0-9]*'");
        cap.bind(1, SM2Algorithm::kMaxIntervalDays);
        // The due date is today's date plus kMaxIntervalDays, at local midnight, in the stored
        // local form; interval is set to the same number of days.
        cap.bind(2, DateTimeText::toLocalIso(
                        Clock::now().date().addDays(SM2Algorithm::kMaxIntervalDays).startOfDay())
                        .toStdString());
        cap.exec();
    }
    // The same stale condition that _prunePendingQueue applies to one book is applied here to
    // every book.
    if (exists(db,
               std::string(" FROM book_pending_queue q WHERE ") + DbService::kQueueEntryIsStale)) {
        db.exec(std::string("DELETE FROM book_pending_queue AS q WHERE ") +
                DbService::kQueueEntryIsStale);
    }

    // A count is used here instead of exists because the number is logged before the conversion
    // runs.
    const int residues =
        db.execAndGet(std::string("SELECT COUNT(*) FROM progress WHERE ") + kUtcResidueCondition)
            .getInt();
    if (residues > 0) {
        logLine(QStringLiteral("[DB] 检测到 ") + QString::number(residues) +
                QStringLiteral(" 条 UTC 时间残留，自动转换为本地时间"));
        _convertUtcTimesToLocal(db);
    }
}
