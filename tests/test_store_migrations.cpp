// Files written by earlier versions of the app, rebuilt here with plain SQL,
// are opened through the store and checked against the current schema.
// Expectations on converted times are written for UTC+8, the suites' zone.
#include "services/db_service.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/test_profile.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// --- Schemas of earlier versions, as the upgrade ladder implies them -------

const char *const kBooksV1 = R"(CREATE TABLE books (
    id INTEGER PRIMARY KEY, name TEXT NOT NULL, total_words INTEGER NOT NULL,
    cover_url TEXT, is_downloaded INTEGER DEFAULT 0))";
// Version 1 words table; later versions add synonyms, antonyms and mnemonic at its end.
const char *const kWordsV1 = R"(CREATE TABLE words (
    id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL, word TEXT NOT NULL, pos TEXT,
    definition TEXT NOT NULL, phonetic TEXT, sentences TEXT, translations TEXT))";
// In version 1 the progress key is word_id alone, so a word can hold progress in only one book.
const char *const kProgressV1 = R"(CREATE TABLE progress (
    word_id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL, ease_factor REAL DEFAULT 2.5,
    repetitions INTEGER DEFAULT 0, interval INTEGER DEFAULT 0, next_review TEXT NOT NULL,
    status INTEGER DEFAULT 0, last_reviewed TEXT, is_bookmarked INTEGER DEFAULT 0,
    updated_at TEXT NOT NULL))";
// study_logs keeps one shape in every fixture version.
const char *const kStudyLogs = R"(CREATE TABLE study_logs (
    date TEXT PRIMARY KEY, new_words_count INTEGER DEFAULT 0,
    review_words_count INTEGER DEFAULT 0, study_duration_seconds INTEGER DEFAULT 0))";

// Version 8 as reached from version 1: the added columns sit at the end.
const std::vector<std::string> kSchemaV8 = {
    R"(CREATE TABLE books (
        id INTEGER PRIMARY KEY, name TEXT NOT NULL, total_words INTEGER NOT NULL,
        cover_url TEXT, is_downloaded INTEGER DEFAULT 0, version INTEGER DEFAULT 1,
        content_hash TEXT DEFAULT '', category TEXT DEFAULT ''))",
    R"(CREATE TABLE words (
        id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL, word TEXT NOT NULL, pos TEXT,
        definition TEXT NOT NULL, phonetic TEXT, sentences TEXT, translations TEXT,
        synonyms TEXT DEFAULT '', antonyms TEXT DEFAULT ''))",
    R"(CREATE TABLE progress (
        word_id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL, ease_factor REAL DEFAULT 2.5,
        repetitions INTEGER DEFAULT 0, interval INTEGER DEFAULT 0, next_review TEXT NOT NULL,
        status INTEGER DEFAULT 0, last_reviewed TEXT, is_bookmarked INTEGER DEFAULT 0,
        updated_at TEXT NOT NULL, first_learned_at TEXT))",
    kStudyLogs,
};

// Version 13 as a fresh install of that version made it: no books.version.
std::vector<std::string> schemaV13(const char *progressKey = "word_id INTEGER PRIMARY KEY")
{
    // progressKey replaces the first progress column, so a test can drop the primary key and store
    // duplicate rows. Unlike the upgraded version 8 table, first_learned_at sits before
    // is_bookmarked here, so tests that insert into it name their columns.
    return {
        R"(CREATE TABLE books (
            id INTEGER PRIMARY KEY, name TEXT NOT NULL, total_words INTEGER NOT NULL,
            cover_url TEXT, is_downloaded INTEGER DEFAULT 0, content_hash TEXT DEFAULT '',
            category TEXT DEFAULT ''))",
        R"(CREATE TABLE words (
            id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL, word TEXT NOT NULL, pos TEXT,
            definition TEXT NOT NULL, phonetic TEXT, sentences TEXT, translations TEXT,
            synonyms TEXT DEFAULT '', antonyms TEXT DEFAULT ''))",
        std::string("CREATE TABLE progress (") + progressKey + R"(,
            book_id INTEGER NOT NULL, ease_factor REAL DEFAULT 2.5,
            repetitions INTEGER DEFAULT 0, interval INTEGER DEFAULT 0, next_review TEXT NOT NULL,
            status INTEGER DEFAULT 0, last_reviewed TEXT, first_learned_at TEXT,
            is_bookmarked INTEGER DEFAULT 0, forget_count INTEGER DEFAULT 0,
            vague_count INTEGER DEFAULT 0, recognized_count INTEGER DEFAULT 0,
            removed_count INTEGER DEFAULT 0, pending_skip_until TEXT, updated_at TEXT NOT NULL))",
        kStudyLogs,
        R"(CREATE TABLE book_pending_queue (
            word_id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL, sort_order INTEGER NOT NULL,
            added_at TEXT NOT NULL, source TEXT NOT NULL DEFAULT 'manual'))",
        "CREATE INDEX idx_words_book_id ON words(book_id)",
        "CREATE INDEX idx_progress_book_id ON progress(book_id)",
        "CREATE INDEX idx_words_word ON words(word)",
    };
}

// Version 18 already has the (word_id, book_id) key, added_hash and mnemonic. Its words table has
// no order_index, which the upgrade adds with 0 for existing rows.
const std::vector<std::string> kSchemaV18 = {
    R"(CREATE TABLE books (
        id INTEGER PRIMARY KEY, name TEXT NOT NULL, total_words INTEGER NOT NULL,
        cover_url TEXT, is_downloaded INTEGER DEFAULT 0, content_hash TEXT DEFAULT '',
        category TEXT DEFAULT '', added_hash TEXT DEFAULT ''))",
    R"(CREATE TABLE words (
        id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL, word TEXT NOT NULL, pos TEXT,
        definition TEXT NOT NULL, phonetic TEXT, sentences TEXT, translations TEXT,
        synonyms TEXT DEFAULT '', antonyms TEXT DEFAULT '', mnemonic TEXT DEFAULT ''))",
    R"(CREATE TABLE progress (
        word_id INTEGER NOT NULL, book_id INTEGER NOT NULL, ease_factor REAL DEFAULT 2.5,
        repetitions INTEGER DEFAULT 0, interval INTEGER DEFAULT 0, next_review TEXT NOT NULL,
        status INTEGER DEFAULT 0, last_reviewed TEXT, first_learned_at TEXT,
        is_bookmarked INTEGER DEFAULT 0, forget_count INTEGER DEFAULT 0,
        vague_count INTEGER DEFAULT 0, recognized_count INTEGER DEFAULT 0,
        removed_count INTEGER DEFAULT 0, pending_skip_until TEXT, updated_at TEXT NOT NULL,
        PRIMARY KEY (word_id, book_id)))",
    kStudyLogs,
    R"(CREATE TABLE book_pending_queue (
        word_id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL, sort_order INTEGER NOT NULL,
        added_at TEXT NOT NULL, source TEXT NOT NULL DEFAULT 'manual'))",
    "CREATE INDEX idx_words_book_id ON words(book_id)",
    "CREATE INDEX idx_progress_book_id ON progress(book_id)",
    "CREATE INDEX idx_words_word ON words(word)",
};

// Only the four versions with fixtures are known. Any other version records a test failure and
// gives an empty schema.
std::vector<std::string> schemaFor(int version)
{
    switch (version) {
    case 1:
        return {kBooksV1, kWordsV1, kProgressV1, kStudyLogs};
    case 8:
        return kSchemaV8;
    case 13:
        return schemaV13();
    case 18:
        return kSchemaV18;
    }
    ADD_FAILURE() << "no fixture for version " << version;
    return {};
}

// Creates the file, runs the schema and then the rows, and sets user_version last, which the store
// takes as the file's version. The raw connection closes on return, before the store opens the
// file.
void writeFixture(const QString &path, int version, const std::vector<std::string> &schema,
                  const std::vector<std::string> &rows = {})
{
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const std::string &statement : schema)
        raw.exec(statement);
    for (const std::string &statement : rows)
        raw.exec(statement);
    raw.exec("PRAGMA user_version = " + std::to_string(version));
}

// --- Reading back --------------------------------------------------------

// Runs a job on the store and returns its result; a failure is rethrown here.
template <typename Job> auto onStore(Job job)
{
    // In these tests the first job after a reset is where the fixture's upgrade shows its effects,
    // and failing opens surface through the same call.
    return awaitTask(DbService::instance().run(std::move(job)));
}

// The exception a job ends with, or null.
template <typename Job> std::exception_ptr jobFailure(Job job)
{
    // Unlike onStore it does not rethrow, so a test can inspect the exception itself.
    return failureOf(DbService::instance().run(std::move(job)));
}

// Every column of every table: "table.column" -> "type|notnull|default|pk".
std::map<std::string, std::string> schemaOf(SQLite::Database &db)
{
    // Columns are keyed by table and name only, so their order is ignored: a table whose upgrade
    // appended columns compares equal to a fresh one laid out differently. "notnull" is quoted
    // because it is an SQL keyword.
    std::map<std::string, std::string> columns;
    // COALESCE writes <null> for a column without a default, so every entry has four fields. For
    // example, books.version comes out as INTEGER|0|1|0.
    SQLite::Statement query(db, R"(SELECT m.name, c.name, c.type, c."notnull",
            COALESCE(c.dflt_value, '<null>'), c.pk
        FROM sqlite_master m, pragma_table_info(m.name) c WHERE m.type = 'table')");
    while (query.executeStep()) {
        columns[query.getColumn(0).getString() + "." + query.getColumn(1).getString()] =
            query.getColumn(2).getString() + "|" + query.getColumn(3).getString() + "|" +
            query.getColumn(4).getString() + "|" + query.getColumn(5).getString();
    }
    // Only indexes with SQL text are listed, which leaves out the ones SQLite builds for keys.
    // Each becomes "index name" mapped to "table(col,...)".
    SQLite::Statement indexes(db, R"(SELECT m.name, m.tbl_name, group_concat(i.name, ',')
        FROM sqlite_master m, pragma_index_info(m.name) i
        WHERE m.type = 'index' AND m.sql IS NOT NULL GROUP BY m.name)");
    while (indexes.executeStep())
        columns["index " + indexes.getColumn(0).getString()] =
            indexes.getColumn(1).getString() + "(" + indexes.getColumn(2).getString() + ")";
    return columns;
}

std::map<std::string, std::string> currentSchema()
{
    SQLite::Database fresh(":memory:", SQLite::OPEN_READWRITE);
    // The reference is an in-memory file created directly at the current version, with no upgrade
    // steps involved.
    DbService::_onCreate(fresh, DbService::kSchemaVersion);
    // The store adds its own plan indexes to every file it opens.
    DbService::_ensurePlanIndexes(fresh);
    return schemaOf(fresh);
}

// Query results as text rows ("NULL" for null), for compact expectations.
std::vector<std::vector<std::string>> rowsOf(SQLite::Database &db, const std::string &sql)
{
    // Every value is read as text, so a real 2.6 compares as "2.6" and a null as "NULL".
    std::vector<std::vector<std::string>> rows;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) {
        std::vector<std::string> row;
        for (int i = 0; i < query.getColumnCount(); ++i) {
            const SQLite::Column column = query.getColumn(i);
            row.push_back(column.isNull() ? "NULL" : column.getString());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::vector<std::string>> storeRows(const std::string &sql)
{
    // sql is captured by value, so the job holds its own copy of the text.
    return onStore([sql](SQLite::Database &db) { return rowsOf(db, sql); });
}

using Rows = std::vector<std::vector<std::string>>;

// The open repair's message, with its count as %1. Tests compare whole log lines against it.
const QString kResidueLog = QStringLiteral("[DB] 检测到 %1 条 UTC 时间残留，自动转换为本地时间");

// Used to compare the database file byte for byte before and after a failed open.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class StoreMigrations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 2025-03-10 09:00 in the suites' zone (UTC+8).
        Clock::setNowForTests(
            QDateTime::fromString(QStringLiteral("2025-03-10T01:00:00Z"), Qt::ISODate));
    }
    // Each test has its own profile directory for fixture files.
    TestProfile profile;
};

} // namespace

// Each fixture is written to its own file and the store is pointed at it. The result must carry
// the current user_version and the same columns and indexes as a fresh file.
TEST_F(StoreMigrations, EveryOldVersionEndsWithTheCurrentSchema)
{
    const auto expected = currentSchema();
    // Only files that started at version 1 carry the unused book version.
    const struct
    {
        int version;
        bool legacyBookVersion;
    } fixtures[] = {{1, true}, {8, true}, {13, false}, {18, false}};
    for (const auto &fixture : fixtures) {
        SCOPED_TRACE(fixture.version);
        const QString path = profile.path() + QStringLiteral("/v%1.db").arg(fixture.version);
        writeFixture(path, fixture.version, schemaFor(fixture.version));
        DbService::instance().resetForTests(path);

        auto [userVersion, schema] = onStore([](SQLite::Database &db) {
            return std::pair{db.execAndGet("PRAGMA user_version").getInt(), schemaOf(db)};
        });
        EXPECT_EQ(userVersion, DbService::kSchemaVersion);
        if (fixture.legacyBookVersion) {
            // INTEGER|0|1|0 means integer, nullable, default 1, not in the key. The column is
            // checked and then removed, so everything else must match exactly.
            EXPECT_EQ(schema["books.version"], "INTEGER|0|1|0");
            schema.erase("books.version");
        }
        EXPECT_EQ(schema, expected);
    }
}

// Books lose their downloaded flag and get empty content_hash, category and added_hash. The words
// table is emptied while progress and logs stay.
TEST_F(StoreMigrations, VersionOneKeepsProgressAndLogsAndDropsWords)
{
    writeFixture(
        profile.databasePath(), 1, schemaFor(1),
        {
            "INSERT INTO books VALUES (1, 'CET-4', 2, 'c.png', 1)",
            "INSERT INTO books VALUES (2, '考研', 5, NULL, 0)",
            "INSERT INTO words VALUES (11, 1, 'apple', 'n.', '苹果', 'ˈæpl', 'a|b', '甲|乙')",
            // Graded today: step 8 dates its first learning from the update.
            "INSERT INTO progress VALUES (11, 1, 2.6, 2, 6, '2025-03-16T08:00:00.000', 2, "
            "'2025-03-09T20:00:00.000', 1, '2025-03-10T08:00:00.000')",
            // Graded earlier: the open repair uses the last review.
            "INSERT INTO progress VALUES (12, 1, 2.5, 1, 1, '2025-03-06T08:00:00.000', 1, "
            "'2025-03-04T07:00:00.000', 0, '2025-03-05T08:00:00.000')",
            "INSERT INTO progress VALUES (13, 2, 2.5, 0, 0, '2025-03-07T16:00:00.000Z', 0, "
            "NULL, 0, '2025-03-07T16:30:00.123456Z')",
            "INSERT INTO study_logs VALUES ('2025-03-09', 3, 4, 120)",
        });

    EXPECT_EQ(storeRows("SELECT id, name, total_words, cover_url, is_downloaded, content_hash, "
                        "category, added_hash FROM books ORDER BY id"),
              (Rows{{"1", "CET-4", "2", "c.png", "0", "", "", ""},
                    {"2", "考研", "5", "NULL", "0", "", "", ""}}));
    EXPECT_EQ(storeRows("SELECT COUNT(*) FROM words"), (Rows{{"0"}}));
    // Row 11 was updated at 08:00 on 10 March, today by the clock, and takes that time as
    // first_learned_at. Row 12 takes its last review, and row 13, never reviewed, keeps null. Row
    // 13's UTC times move eight hours on, so 16:00Z on 7 March becomes 00:00 on 8 March, and
    // .123456 is cut to milliseconds. The new counters start at 0.
    EXPECT_EQ(
        storeRows("SELECT word_id, book_id, ease_factor, repetitions, interval, next_review, "
                  "status, last_reviewed, first_learned_at, is_bookmarked, forget_count, "
                  "vague_count, recognized_count, removed_count, pending_skip_until, "
                  "updated_at FROM progress ORDER BY word_id"),
        (Rows{
            {"11", "1", "2.6", "2", "6", "2025-03-16T08:00:00.000", "2", "2025-03-09T20:00:00.000",
             "2025-03-10T08:00:00.000", "1", "0", "0", "0", "0", "NULL", "2025-03-10T08:00:00.000"},
            {"12", "1", "2.5", "1", "1", "2025-03-06T08:00:00.000", "1", "2025-03-04T07:00:00.000",
             "2025-03-04T07:00:00.000", "0", "0", "0", "0", "0", "NULL", "2025-03-05T08:00:00.000"},
            {"13", "2", "2.5", "0", "0", "2025-03-08T00:00:00.000", "0", "NULL", "NULL", "0", "0",
             "0", "0", "0", "NULL", "2025-03-08T00:30:00.123"}}));
    EXPECT_EQ(storeRows("SELECT * FROM study_logs"), (Rows{{"2025-03-09", "3", "4", "120"}}));

    // The rebuilt key is (word, book): one word may now have progress in two books.
    EXPECT_EQ(storeRows("INSERT INTO progress (word_id, book_id, next_review, updated_at) VALUES "
                        "(11, 2, 'x', 'x') RETURNING word_id"),
              (Rows{{"11"}}));
}

// From version 8 the books keep their category and legacy version (3 stays 3) but lose the
// downloaded flag and content hash. Words are emptied again, and the new pending queue table
// starts empty.
TEST_F(StoreMigrations, VersionEightRunsOnlyTheLaterSteps)
{
    writeFixture(
        profile.databasePath(), 8, schemaFor(8),
        {
            "INSERT INTO books VALUES (1, 'CET-4', 2, '', 1, 3, 'abc', '四级')",
            "INSERT INTO books VALUES (2, 'B', 1, '', 0, 1, '1', '')",
            "INSERT INTO words VALUES (21, 1, 'apple', 'n.', '苹果', '', '', '', 'pear', '')",
            // Step 8 already ran in this file: its first learning comes from the open repair.
            "INSERT INTO progress VALUES (21, 1, 2.5, 1, 1, '2025-03-11T08:00:00.000', 1, "
            "'2025-03-09T20:00:00.000', 0, '2025-03-10T08:00:00.000', NULL)",
        });

    EXPECT_EQ(storeRows("SELECT id, is_downloaded, content_hash, category, version FROM books "
                        "ORDER BY id"),
              (Rows{{"1", "0", "", "四级", "3"}, {"2", "0", "", "", "1"}}));
    EXPECT_EQ(storeRows("SELECT COUNT(*) FROM words"), (Rows{{"0"}}));
    // Row 21 was updated today, yet its first learning is the last review, 20:00 on 9 March,
    // unlike row 11 of the version 1 file, which took the update time.
    EXPECT_EQ(storeRows("SELECT first_learned_at, forget_count, vague_count, recognized_count, "
                        "removed_count, pending_skip_until FROM progress"),
              (Rows{{"2025-03-09T20:00:00.000", "0", "0", "0", "0", "NULL"}}));
    EXPECT_EQ(storeRows("SELECT COUNT(*) FROM book_pending_queue"), (Rows{{"0"}}));
}

TEST_F(StoreMigrations, VersionThirteenKeepsManualQueueRowsAndConvertsUtcTimes)
{
    writeFixture(
        profile.databasePath(), 13, schemaFor(13),
        {
            "INSERT INTO books VALUES (1, 'A', 3, '', 1, 'h1', '')",
            "INSERT INTO books VALUES (2, 'B', 3, '', 0, '', '')",
            "INSERT INTO progress (word_id, book_id, status, next_review, last_reviewed, "
            "first_learned_at, updated_at) VALUES (31, 1, 1, '2025-03-11T08:00:00.000', "
            "'2025-03-09T08:00:00.000', '2025-03-01T08:00:00.000', '2025-03-09T08:00:00.000')",
            "INSERT INTO progress (word_id, book_id, status, next_review, pending_skip_until, "
            "updated_at) VALUES (32, 1, 0, '2025-03-07T16:00:00.000Z', '2025-03-09', "
            "'2025-03-07T16:00:00.000Z')",
            "INSERT INTO progress (word_id, book_id, status, next_review, last_reviewed, "
            "updated_at) VALUES (33, 2, 2, '2025-03-12T08:00:00.000', '2025-03-09T08:00:00.000', "
            "'2025-03-09T08:00:00.000')",
            "INSERT INTO book_pending_queue VALUES (31, 1, 1, '2025-03-01T08:00:00.000', 'manual')",
            "INSERT INTO book_pending_queue VALUES (32, 1, 2, '2025-03-01T08:00:00.000', 'manual')",
            "INSERT INTO book_pending_queue VALUES (33, 1, 3, '2025-03-01T08:00:00.000', 'manual')",
            "INSERT INTO book_pending_queue VALUES (34, 1, 4, '2025-03-01T08:00:00.000', 'auto')",
        });
    // The capture starts after the file is written and before the first store call, so it sees the
    // upgrade's log lines.
    LogCapture log;

    // 31 is being learned in this book, 34 was picked automatically; 33 is
    // learned only in another book.
    EXPECT_EQ(storeRows("SELECT word_id, source FROM book_pending_queue ORDER BY sort_order"),
              (Rows{{"32", "manual"}, {"33", "manual"}}));
    // Row 32's Z times move to 00:00 on 8 March. pending_skip_until holds a bare date and stays as
    // written.
    EXPECT_EQ(storeRows("SELECT next_review, pending_skip_until, updated_at FROM progress "
                        "WHERE word_id = 32"),
              (Rows{{"2025-03-08T00:00:00.000", "2025-03-09", "2025-03-08T00:00:00.000"}}));
    // As from versions 1 and 8, downloaded flags and content hashes are cleared.
    EXPECT_EQ(storeRows("SELECT id, is_downloaded, content_hash FROM books ORDER BY id"),
              (Rows{{"1", "0", ""}, {"2", "0", ""}}));
    // The upgrade converted the residues, so the open repair found none.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("UTC")).isEmpty())
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

// From version 18 a downloaded book keeps its flag and gets content_hash FORCE_UPDATE, while the
// other book stays as it was. Words survive with their mnemonic plus an order_index of 0, and only
// the manual queue row remains.
TEST_F(StoreMigrations, VersionEighteenMarksDownloadedBooksAndDropsAutoQueueRows)
{
    writeFixture(
        profile.databasePath(), 18, schemaFor(18),
        {
            "INSERT INTO books VALUES (1, 'A', 2, '', 1, 'h1', '', 'a1')",
            "INSERT INTO books VALUES (2, 'B', 2, '', 0, 'h2', '', '')",
            "INSERT INTO words VALUES (41, 1, 'apple', 'n.', '苹果', '', '', '', '', '', 'm')",
            "INSERT INTO words VALUES (42, 1, 'pear', 'n.', '梨', '', '', '', '', '', '')",
            "INSERT INTO progress (word_id, book_id, status, next_review, updated_at) VALUES "
            "(42, 1, 0, '2025-03-07T16:00:00.000Z', '2025-03-10T08:00:00.000')",
            "INSERT INTO book_pending_queue VALUES (41, 1, 1, '2025-03-01T08:00:00.000', 'auto')",
            "INSERT INTO book_pending_queue VALUES (42, 1, 2, '2025-03-01T08:00:00.000', 'manual')",
        });
    LogCapture log;

    EXPECT_EQ(storeRows("SELECT id, is_downloaded, content_hash, added_hash FROM books "
                        "ORDER BY id"),
              (Rows{{"1", "1", "FORCE_UPDATE", "a1"}, {"2", "0", "h2", ""}}));
    EXPECT_EQ(storeRows("SELECT id, mnemonic, order_index FROM words ORDER BY id"),
              (Rows{{"41", "m", "0"}, {"42", "", "0"}}));
    EXPECT_EQ(storeRows("SELECT word_id, source FROM book_pending_queue"),
              (Rows{{"42", "manual"}}));
    // Step 17 lies behind this file, so the residue is left to the open repair.
    EXPECT_EQ(storeRows("SELECT next_review FROM progress"), (Rows{{"2025-03-08T00:00:00.000"}}));
    // The file held one residue, so the logged count is 1.
    EXPECT_EQ(log.lines().filter(QStringLiteral("UTC")), QStringList{kResidueLog.arg(1)});
}

TEST_F(StoreMigrations, DuplicateProgressRowsAreMergedIntoTheLatest)
{
    // Without a key on progress two rows of one word in one book can exist;
    // the composite key of the rebuilt table keeps one of them.
    writeFixture(
        profile.databasePath(), 13, schemaV13("word_id INTEGER NOT NULL"),
        {
            "INSERT INTO books VALUES (1, 'A', 3, '', 1, 'h1', '')",
            // 51: the later change wins.
            "INSERT INTO progress (word_id, book_id, status, next_review, updated_at) VALUES "
            "(51, 1, 2, '2025-03-11T08:00:00.000', '2025-03-10T08:00:00.000')",
            "INSERT INTO progress (word_id, book_id, status, next_review, updated_at) VALUES "
            "(51, 1, 1, '2025-03-12T08:00:00.000', '2025-03-10T09:00:00.000')",
            // 52: three rows changed at the same moment, the higher status wins.
            "INSERT INTO progress (word_id, book_id, status, next_review, updated_at) VALUES "
            "(52, 1, 1, '2025-03-13T08:00:00.000', '2025-03-09T08:00:00.000')",
            "INSERT INTO progress (word_id, book_id, status, next_review, updated_at) VALUES "
            "(52, 1, 2, '2025-03-14T08:00:00.000', '2025-03-09T08:00:00.000')",
            "INSERT INTO progress (word_id, book_id, status, next_review, updated_at) VALUES "
            "(52, 1, 0, '2025-03-15T08:00:00.000', '2025-03-09T08:00:00.000')",
            // The same word in another book is not a duplicate.
            "INSERT INTO progress (word_id, book_id, status, next_review, updated_at) VALUES "
            "(51, 2, 1, '2025-03-16T08:00:00.000', '2025-03-01T08:00:00.000')",
        });
    LogCapture log;

    // Word 51 in book 1 keeps the row changed at 09:00 over the one from 08:00. Word 52's three
    // rows share a time, so status 2 wins with its next review on the 14th. One dropped row for 51
    // and two for 52 give the 3 in the log.
    EXPECT_EQ(storeRows("SELECT word_id, book_id, status, next_review FROM progress "
                        "ORDER BY word_id, book_id"),
              (Rows{{"51", "1", "1", "2025-03-12T08:00:00.000"},
                    {"51", "2", "1", "2025-03-16T08:00:00.000"},
                    {"52", "1", "2", "2025-03-14T08:00:00.000"}}));
    // The merged file ends at user_version 19.
    EXPECT_EQ(storeRows("PRAGMA user_version"), (Rows{{"19"}}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("重复")),
              QStringList{QStringLiteral("[DB] 升级时合并了 3 条重复的学习进度记录")});
}

TEST_F(StoreMigrations, FailingUpgradeLeavesTheFileAsItWas)
{
    // A table in the way of the rebuild's temporary name makes step 14 fail
    // after the earlier steps have changed the file.
    const QString path = profile.databasePath();
    std::vector<std::string> schema = schemaV13();
    schema.push_back("CREATE TABLE progress_old (x INTEGER)");
    writeFixture(path, 13, schema,
                 {
                     "INSERT INTO books VALUES (1, 'A', 3, '', 1, 'h1', '')",
                     "INSERT INTO words (id, book_id, word, definition) VALUES (51, 1, 'a', '甲')",
                     "INSERT INTO progress (word_id, book_id, next_review, updated_at) VALUES "
                     "(51, 1, '2025-03-11T08:00:00.000', '2025-03-10T08:00:00.000')",
                 });
    // The file's bytes before the store touches it.
    const QByteArray before = readAll(path);

    // Opening is tried twice with an empty job, so any failure comes from the upgrade. The second
    // try must fail the same way rather than meet a partly upgraded file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::exception_ptr failure = jobFailure([](SQLite::Database &) {});
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const SQLite::Exception &e) {
            // The message names the blocking table and the database path.
            EXPECT_NE(std::string(e.what()).find("progress_old"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos);
        }
    }
    // The file is byte-identical afterwards with no rollback journal left, so the earlier steps
    // were undone together with step 14.
    EXPECT_EQ(readAll(path), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

// The file is built at the current version with user_version 19, so no upgrade runs and only the
// repairs made on every open act.
TEST_F(StoreMigrations, OpenRepairsRunOnACurrentFile)
{
    {
        SQLite::Database raw(profile.databasePath().toStdString(),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        DbService::_onCreate(raw, DbService::kSchemaVersion);
        raw.exec("PRAGMA user_version = 19");
        // A missing first learning comes from the last review (61, and 63, whose blank '  ' counts
        // as missing), or else from the update time (62). An existing one stays (64), and an
        // unlearned row keeps null (65).
        raw.exec(R"(INSERT INTO progress (word_id, book_id, status, next_review, last_reviewed,
                first_learned_at, updated_at) VALUES
            (61, 1, 2, '2025-03-20T08:00:00.000', '2025-03-09T07:00:00.000', NULL, '2025-03-09T07:30:00.000'),
            (62, 1, 2, '2025-03-20T08:00:00.000', NULL, NULL, '2025-03-08T07:30:00.000'),
            (63, 1, 1, '2025-03-20T08:00:00.000', '2025-03-07T07:00:00.000', '  ', '2025-03-07T07:30:00.000'),
            (64, 1, 1, '2025-03-20T08:00:00.000', '2025-03-07T07:00:00.000', '2025-02-01T10:00:00.000', '2025-03-07T07:30:00.000'),
            (65, 1, 0, '2025-03-20T08:00:00.000', NULL, NULL, '2025-03-07T07:30:00.000'),
            (66, 1, 0, '2025-03-07T16:00:00.000Z', NULL, NULL, '2025-03-10T08:00:00.000'),
            (67, 1, 0, 'not a timeZ', NULL, NULL, '2025-03-07T16:00:00Z'),
            (68, 1, 2, '2025-03-20T08:00:00.000', '2024-12-31T16:00:00.000Z', '2024-12-31T16:00:00.000Z', '2025-03-10T08:00:00.000'))");
        raw.exec(R"(INSERT INTO book_pending_queue (word_id, book_id, sort_order, added_at) VALUES
            (61, 1, 1, '2025-03-01T08:00:00.000'),
            (65, 1, 2, '2025-03-01T08:00:00.000'),
            (69, 1, 3, '2025-03-01T08:00:00.000'))");
    }
    LogCapture log;

    // Z times move eight hours: row 68's 16:00Z on 31 December becomes 2025-01-01 00:00, and row
    // 67's updated_at without milliseconds gains .000. Text that is no time, "not a timeZ", is
    // left alone.
    EXPECT_EQ(storeRows("SELECT word_id, next_review, last_reviewed, first_learned_at, updated_at "
                        "FROM progress ORDER BY word_id"),
              (Rows{
                  {"61", "2025-03-20T08:00:00.000", "2025-03-09T07:00:00.000",
                   "2025-03-09T07:00:00.000", "2025-03-09T07:30:00.000"},
                  {"62", "2025-03-20T08:00:00.000", "NULL", "2025-03-08T07:30:00.000",
                   "2025-03-08T07:30:00.000"},
                  {"63", "2025-03-20T08:00:00.000", "2025-03-07T07:00:00.000",
                   "2025-03-07T07:00:00.000", "2025-03-07T07:30:00.000"},
                  {"64", "2025-03-20T08:00:00.000", "2025-03-07T07:00:00.000",
                   "2025-02-01T10:00:00.000", "2025-03-07T07:30:00.000"},
                  {"65", "2025-03-20T08:00:00.000", "NULL", "NULL", "2025-03-07T07:30:00.000"},
                  {"66", "2025-03-08T00:00:00.000", "NULL", "NULL", "2025-03-10T08:00:00.000"},
                  {"67", "not a timeZ", "NULL", "NULL", "2025-03-08T00:00:00.000"},
                  {"68", "2025-03-20T08:00:00.000", "2025-01-01T00:00:00.000",
                   "2025-01-01T00:00:00.000", "2025-03-10T08:00:00.000"},
              }));
    // The queue row of a word in progress at status 2 goes (61). Row 65, at status 0, and row 69,
    // without progress, stay.
    EXPECT_EQ(storeRows("SELECT word_id FROM book_pending_queue ORDER BY sort_order"),
              (Rows{{"65"}, {"69"}}));
    // Rows 66, 67 and 68 hold Z times, and the logged count is 3.
    EXPECT_EQ(log.lines().filter(QStringLiteral("UTC")), QStringList{kResidueLog.arg(3)});
}

TEST_F(StoreMigrations, DueDatesBeyondTheYear9999AreBroughtUnderTheCeiling)
{
    {
        SQLite::Database raw(profile.databasePath().toStdString(),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        DbService::_onCreate(raw, DbService::kSchemaVersion);
        raw.exec("PRAGMA user_version = 19");
        raw.exec(R"(INSERT INTO progress (word_id, book_id, status, interval, next_review,
                first_learned_at, updated_at) VALUES
            (71, 1, 2, 6360000, '19663-05-02T00:00:00.000', '2025-01-01T00:00:00.000', '2025-03-09T07:00:00.000'),
            (72, 1, 2, 58, '2025-05-06T00:00:00.000', '2025-01-01T00:00:00.000', '2025-03-09T07:00:00.000'))");
    }
    // Interval 6360000 is cut to 36500 days, and next_review becomes 36500 days after 10 March
    // 2025, the test clock's day. With the 24 leap days between, that lands on 14 February 2125 at
    // midnight. Row 72 is in range and stays.
    EXPECT_EQ(storeRows("SELECT word_id, interval, next_review FROM progress ORDER BY word_id"),
              (Rows{{"71", "36500", "2125-02-14T00:00:00.000"},
                    {"72", "58", "2025-05-06T00:00:00.000"}}));
}
