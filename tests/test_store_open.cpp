#include "services/db_service.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/test_profile.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>

namespace {

// (type, not null, default, position in the primary key) of one column.
using ColumnShape = std::tuple<std::string, int, std::string, int>;
using TableShape = std::map<std::string, ColumnShape>;

TableShape tableShape(SQLite::Database &db, const std::string &table)
{
    TableShape shape;
    SQLite::Statement info(
        db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    info.bind(1, table);
    while (info.executeStep()) {
        const SQLite::Column dflt = info.getColumn(3);
        shape[info.getColumn(0).getString()] = {
            info.getColumn(1).getString(), info.getColumn(2).getInt(),
            dflt.isNull() ? "<null>" : dflt.getString(), info.getColumn(4).getInt()};
    }
    return shape;
}

// Indexes created by the schema (not the automatic ones of keys), with their columns.
std::map<std::string, std::string> createdIndexes(SQLite::Database &db)
{
    std::map<std::string, std::string> indexes;
    SQLite::Statement list(db, R"(SELECT m.name, group_concat(i.name, ',')
        FROM sqlite_master m, pragma_index_info(m.name) i
        WHERE m.type = 'index' AND m.sql IS NOT NULL GROUP BY m.name)");
    while (list.executeStep())
        indexes[list.getColumn(0).getString()] = list.getColumn(1).getString();
    return indexes;
}

std::set<std::string> tableNames(SQLite::Database &db)
{
    std::set<std::string> names;
    SQLite::Statement list(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (list.executeStep())
        names.insert(list.getColumn(0).getString());
    return names;
}

int userVersion(SQLite::Database &db)
{
    // user_version is the stamp that the tests compare with DbService::kSchemaVersion.
    return db.execAndGet("PRAGMA user_version").getInt();
}

// Runs a job on the store and returns its result; a failure is rethrown here.
template <typename Job> auto onStore(Job job)
{
    return awaitTask(DbService::instance().run(std::move(job)));
}

// The exception a job ends with, or null.
template <typename Job> std::exception_ptr jobFailure(Job job)
{
    return failureOf(DbService::instance().run(std::move(job)));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void. A failed open still returns an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // An ASSERT here returns only from this helper, not from the calling test. The test goes on,
    // with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList filesIn(const QString &dir)
{
    // Hidden files are included and the names sorted, so two listings of an unchanged directory
    // compare equal.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(StoreOpen, NewFileHasExactlyTheCurrentSchema)
{
    // A fresh profile, so the first job opens a file that does not exist yet.
    TestProfile profile;
    const auto [version, tables, books, words, progress, logs, queue, indexes] =
        onStore([](SQLite::Database &c) {
            return std::tuple{userVersion(c),
                              tableNames(c),
                              tableShape(c, "books"),
                              tableShape(c, "words"),
                              tableShape(c, "progress"),
                              tableShape(c, "study_logs"),
                              tableShape(c, "book_pending_queue"),
                              createdIndexes(c)};
        });

    EXPECT_EQ(version, DbService::kSchemaVersion);
    EXPECT_EQ(tables, (std::set<std::string>{"books", "words", "progress", "study_logs",
                                             "book_pending_queue"}));
    // SQLite reports notnull 0 for an INTEGER PRIMARY KEY column. pk gives the column's 1-based
    // place in the key, or 0 when it is not part of it.
    EXPECT_EQ(books, (TableShape{
                         {"id", {"INTEGER", 0, "<null>", 1}},
                         {"name", {"TEXT", 1, "<null>", 0}},
                         {"total_words", {"INTEGER", 1, "<null>", 0}},
                         {"cover_url", {"TEXT", 0, "<null>", 0}},
                         {"is_downloaded", {"INTEGER", 0, "0", 0}},
                         {"content_hash", {"TEXT", 0, "''", 0}},
                         {"added_hash", {"TEXT", 0, "''", 0}},
                         {"category", {"TEXT", 0, "''", 0}},
                     }));
    EXPECT_EQ(words, (TableShape{
                         {"id", {"INTEGER", 0, "<null>", 1}},
                         {"book_id", {"INTEGER", 1, "<null>", 0}},
                         {"word", {"TEXT", 1, "<null>", 0}},
                         {"pos", {"TEXT", 0, "<null>", 0}},
                         {"definition", {"TEXT", 1, "<null>", 0}},
                         {"phonetic", {"TEXT", 0, "<null>", 0}},
                         {"sentences", {"TEXT", 0, "<null>", 0}},
                         {"translations", {"TEXT", 0, "<null>", 0}},
                         {"synonyms", {"TEXT", 0, "''", 0}},
                         {"antonyms", {"TEXT", 0, "''", 0}},
                         {"mnemonic", {"TEXT", 0, "''", 0}},
                         {"order_index", {"INTEGER", 0, "0", 0}},
                     }));
    // progress has a composite key: word_id is place 1 and book_id is place 2.
    EXPECT_EQ(progress, (TableShape{
                            {"word_id", {"INTEGER", 1, "<null>", 1}},
                            {"book_id", {"INTEGER", 1, "<null>", 2}},
                            {"ease_factor", {"REAL", 0, "2.5", 0}},
                            {"repetitions", {"INTEGER", 0, "0", 0}},
                            {"interval", {"INTEGER", 0, "0", 0}},
                            {"next_review", {"TEXT", 1, "<null>", 0}},
                            {"status", {"INTEGER", 0, "0", 0}},
                            {"last_reviewed", {"TEXT", 0, "<null>", 0}},
                            {"first_learned_at", {"TEXT", 0, "<null>", 0}},
                            {"is_bookmarked", {"INTEGER", 0, "0", 0}},
                            {"forget_count", {"INTEGER", 0, "0", 0}},
                            {"vague_count", {"INTEGER", 0, "0", 0}},
                            {"recognized_count", {"INTEGER", 0, "0", 0}},
                            {"removed_count", {"INTEGER", 0, "0", 0}},
                            {"pending_skip_until", {"TEXT", 0, "<null>", 0}},
                            {"updated_at", {"TEXT", 1, "<null>", 0}},
                        }));
    EXPECT_EQ(logs, (TableShape{
                        {"date", {"TEXT", 0, "<null>", 1}},
                        {"new_words_count", {"INTEGER", 0, "0", 0}},
                        {"review_words_count", {"INTEGER", 0, "0", 0}},
                        {"study_duration_seconds", {"INTEGER", 0, "0", 0}},
                    }));
    EXPECT_EQ(queue, (TableShape{
                         {"word_id", {"INTEGER", 0, "<null>", 1}},
                         {"book_id", {"INTEGER", 1, "<null>", 0}},
                         {"sort_order", {"INTEGER", 1, "<null>", 0}},
                         {"added_at", {"TEXT", 1, "<null>", 0}},
                         {"source", {"TEXT", 1, "'manual'", 0}},
                     }));
    // Exact equality, so an extra or missing created index fails the test as much as a wrong
    // column list.
    EXPECT_EQ(indexes, (std::map<std::string, std::string>{
                           {"idx_words_book_id", "book_id"},
                           {"idx_words_book_order", "book_id,order_index"},
                           {"idx_progress_book_id", "book_id"},
                           {"idx_words_word", "word"},
                           // The store's own, beside the schema's.
                           {"idx_plan_progress_due", "book_id,next_review,word_id,status"},
                           {"idx_plan_progress_first_learned", "book_id,first_learned_at"},
                           {"idx_plan_progress_last_reviewed", "book_id,last_reviewed"},
                           {"idx_plan_progress_studied", "book_id,status,repetitions,word_id"},
                       }));
}

TEST(StoreOpen, ReopeningKeepsDataAndVersion)
{
    TestProfile profile;
    onStore([](SQLite::Database &c) {
        c.exec("INSERT INTO books (id, name, total_words) VALUES (7, 'CET-4', 10)");
    });
    // Drops the open connection, so the next job reopens the same file and its open and upgrade
    // path runs on existing data.
    DbService::instance().resetForTests(profile.databasePath());
    const auto [version, books] = onStore([](SQLite::Database &c) {
        return std::pair{userVersion(c), c.execAndGet("SELECT COUNT(*) FROM books").getInt()};
    });
    EXPECT_EQ(version, DbService::kSchemaVersion);
    EXPECT_EQ(books, 1);
}

// Another process holding the file: opening a current file with nothing to
// repair only reads, and a write waits for the other lock instead of
// failing with "database is locked" at once.
TEST(StoreOpen, AnotherConnectionsLockDelaysButDoesNotFailTheStore)
{
    TestProfile profile;
    const QString path = profile.databasePath();
    onStore([](SQLite::Database &c) {
        c.exec(R"(INSERT INTO progress (word_id, book_id, status, next_review, first_learned_at,
                  updated_at) VALUES (1, 1, 1, '2025-03-08T00:00:00.000',
                  '2025-03-07T10:00:00.000', '2025-03-07T10:00:00.000'))");
        c.exec(R"(INSERT INTO book_pending_queue (word_id, book_id, sort_order, added_at)
                  VALUES (2, 1, 1, '2025-03-07T10:00:00.000'))");
    });
    // Reopening from the path means the checks below hit the path taken for a file already at the
    // current version.
    DbService::instance().resetForTests(path);

    // A second connection outside DbService stands in for another process on the same file.
    SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
    // A pending write of the other process: no second writer may start.
    other.exec("BEGIN IMMEDIATE");
    // Succeeds while the lock is held, which shows that opening needed no write.
    EXPECT_EQ(onStore([](SQLite::Database &c) {
                  return c.execAndGet("SELECT COUNT(*) FROM progress").getInt();
              }),
              1);
    // A busy timeout of at least 2000 ms lets a write wait out the lock released 300 ms later,
    // instead of failing immediately.
    EXPECT_GE(
        onStore([](SQLite::Database &c) { return c.execAndGet("PRAGMA busy_timeout").getInt(); }),
        2000);

    // A write while the other connection holds the lock goes through once
    // it is released.
    QTimer::singleShot(300, [&other] { other.exec("COMMIT"); });
    onStore([](SQLite::Database &c) {
        c.exec("INSERT INTO study_logs (date, new_words_count) VALUES ('2025-03-07', 1)");
    });
    EXPECT_EQ(onStore([](SQLite::Database &c) {
                  return c.execAndGet("SELECT COUNT(*) FROM study_logs").getInt();
              }),
              1);
}

TEST(StoreOpen, NewerFileKeepsItsVersionAndIsLeftUnrepaired)
{
    TestProfile profile;
    {
        // The file is built by hand in its own scope, so this raw connection is closed before the
        // store opens it.
        SQLite::Database raw(profile.databasePath().toStdString(),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Creates the current schema directly, then makes the file look newer with a column and a
        // version this build does not know.
        DbService::_onCreate(raw, DbService::kSchemaVersion);
        raw.exec("ALTER TABLE words ADD COLUMN future_field TEXT");
        // next_review carries a Z suffix, first_learned_at is left NULL, and a queue entry is
        // added. These are values the expectations below require to survive unchanged.
        raw.exec(R"(INSERT INTO progress (word_id, book_id, status, next_review, updated_at)
                    VALUES (1, 1, 1, '2025-03-07T16:00:00.000Z', '2025-03-07T16:00:00.000Z'))");
        raw.exec(R"(INSERT INTO book_pending_queue (word_id, book_id, sort_order, added_at)
                    VALUES (1, 1, 1, '2025-03-07T10:00:00.000'))");
        raw.exec("PRAGMA user_version = 25");
    }
    // Captures only what is logged from here on, which covers just the store's open.
    LogCapture log;
    const auto [version, nextReview, firstLearned, queued] = onStore([](SQLite::Database &c) {
        return std::tuple{userVersion(c),
                          c.execAndGet("SELECT next_review FROM progress").getString(),
                          c.execAndGet("SELECT first_learned_at IS NULL FROM progress").getInt(),
                          c.execAndGet("SELECT COUNT(*) FROM book_pending_queue").getInt()};
    });
    EXPECT_EQ(version, 25);
    // The repairs assume this build's column meanings, which a newer file may not share.
    EXPECT_EQ(nextReview, "2025-03-07T16:00:00.000Z");
    EXPECT_EQ(firstLearned, 1);
    EXPECT_EQ(queued, 1);
    // Exactly one "[DB]" line mentions 25. On failure all captured lines are printed.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("[DB]")).filter(QStringLiteral("25")).size() == 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // Reopening does not lower it either.
    DbService::instance().resetForTests(profile.databasePath());
    EXPECT_EQ(onStore([](SQLite::Database &c) { return userVersion(c); }), 25);
}

TEST(StoreOpen, UnreadableFileFailsWithItsNameAndStaysByteForByte)
{
    TestProfile profile;
    const QString path = profile.databasePath();

    // A healthy file whose pages after the first were overwritten: its header
    // still reads, the tables behind it do not.
    QByteArray damaged;
    {
        onStore([](SQLite::Database &c) {
            c.exec(R"(INSERT INTO progress (word_id, book_id, status, next_review, updated_at)
                      VALUES (1, 1, 1, '2025-03-07T10:00:00.000', '2025-03-07T10:00:00.000'))");
        });
        DbService::instance().resetForTests(path);
        damaged = readAll(path);
        // Assumes the file's page size is 4096. The ASSERT makes sure there is at least one page
        // after the first to overwrite.
        const int pageSize = 4096;
        ASSERT_GT(damaged.size(), pageSize);
        // Every byte after the first page is set to one fixed value, which leaves the header
        // readable.
        for (qsizetype i = pageSize; i < damaged.size(); ++i)
            damaged[i] = char(0xA5);
    }

    // Each case gives file contents and a text the SQLite error must contain.
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"text file", QByteArray("这不是数据库 not a database\n").repeated(300),
         "file is not a database"},
        {"short garbage", QByteArray("\x01\x02garbage"), "file is not a database"},
        {"damaged pages", damaged, "malformed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, c.bytes);
        // The reset makes the next job try to open the file just written.
        DbService::instance().resetForTests(path);
        const QStringList filesBefore = filesIn(profile.path());

        // Two attempts show that a failed open is retried by the next job and fails the same way
        // again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // An empty job, so any failure can only come from opening the file.
            const std::exception_ptr failure = jobFailure([](SQLite::Database &) {});
            ASSERT_TRUE(failure) << "opening did not fail";
            try {
                std::rethrow_exception(failure);
            } catch (const SQLite::Exception &e) {
                const std::string message = e.what();
                // The message must name the file's path as well as SQLite's reason.
                EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
                EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            } catch (...) {
                ADD_FAILURE() << "not an SQLite error";
            }
        }
        // Failing must not alter the file or add or remove any file beside it, such as a backup or
        // journal.
        EXPECT_EQ(readAll(path), c.bytes);
        EXPECT_EQ(filesIn(profile.path()), filesBefore);
    }

    // Each job tries to open again: once the file is gone a new one is created.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(onStore([](SQLite::Database &c) { return userVersion(c); }),
              DbService::kSchemaVersion);
}
