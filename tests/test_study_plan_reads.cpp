// lexdrill-test: time-zones
#include "services/app_provider.h"
#include "services/crypto_service.h"
#include "services/db_rows.h"
#include "services/db_service.h"
#include "services/statement_cache.h"
#include "services/study_order.h"
#include "support/payload_encryptor.h"
#include "support/study_plan_reference.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

using namespace StudySeed;

namespace {

// Checks that the store's batched study-plan reads, readStudyPlan and readStudyPlanCounts, return
// the same queues and counts as StudyPlanReference reading the same database. The book it reads is
// seeded with rows that expose wrong shortcuts. Further tests pin three things: the order of words
// learned today; that word rows built straight from a query equal rows built through the row map
// with decryption; and that opening an older database adds the four plan indexes and the query
// planner uses them. A final test, with no fixture, checks that StatementCache keeps a statement
// for its connection and hands it back reset and unbound. The fixture fixes the clock at 21:00
// local on 2025-03-07, because "today" and "due" depend on it.
constexpr qint64 kBook = 11;
constexpr qint64 kOtherBook = 12;
constexpr int kWords = 400;
// The same key is passed to the seeding helpers and put in LEXDRILL_PAYLOAD_KEY, so rows the seed
// encrypts can be read back by the store.
const QByteArray kKey = QByteArrayLiteral("0123456789abcdefABCDEF0123456789");

// Keeps the list's order, so comparisons of the result check order as well as membership.
QList<qint64> idsOf(const QList<LocalWord> &words)
{
    QList<qint64> ids;
    for (const LocalWord &w : words)
        ids.append(w.id);
    return ids;
}

// Builds a progress row in kBook; an empty optional leaves that time NULL, e.g. learned(9, 1, …,
// {}) has no last review and 0 repetitions.
Progress learned(qint64 wordId, int status, const QString &nextReview,
                 const std::optional<QString> &firstLearned, const std::optional<QString> &last)
{
    Progress p;
    p.wordId = wordId;
    p.bookId = kBook;
    p.status = status;
    // Only status 2 rows get repetitions, here 2; every other status gets 0.
    p.repetitions = status == 2 ? 2 : 0;
    p.nextReview = nextReview;
    p.firstLearnedAt = firstLearned;
    p.lastReviewed = last;
    return p;
}

// A book with the rows that make the plan's reads differ if a shortcut is
// wrong: learned words of every status and odd dates, rows whose word left
// the book, a NULL status, a skipped word, a second book, and `due` reviews.
void seedBook(SQLite::Database &db, int due, bool manualQueue)
{
    // Words 1..kWords of the plan's book are written with the key, so the reads must decrypt some
    // fields.
    addBook(db, kBook, kWords);
    addWords(db, kBook, 1, kWords, kKey);
    putUnlearned(db, kBook, 1, kWords);
    // The second book's words start at 1001; word 1001 later gets a stray progress row under
    // kBook.
    addBook(db, kOtherBook, 50);
    addWords(db, kOtherBook, 1001, 50);
    putUnlearned(db, kOtherBook, 1001, 50);
    // The rows below are written in one transaction, committed at the end of the function.
    SQLite::Transaction transaction(db);

    // today is a bare day, dueDay is local midnight of that day and later is two days on; with the
    // clock at 21:00 on the 7th, dueDay is due and later is not.
    const QString today = QStringLiteral("2025-03-07");
    const QString dueDay = localIso(2025, 3, 7, 0, 0);
    const QString later = localIso(2025, 3, 9, 0, 0);
    // Every third word of the first 300 is learned, learned and due, or
    // removed; a few of them today.
    for (qint64 id = 3; id <= 300; id += 3) {
        // n runs from 1 to 100. Multiples of 7 are removed (status 3), other multiples of 3 get
        // status 1, the rest status 2. For example, id 21 gives n 7 and status 3; id 9 gives
        // status 1; id 6 gives status 2.
        const int n = static_cast<int>(id / 3);
        const int status = n % 7 == 0 ? 3 : (n % 3 == 0 ? 1 : 2);
        // Only the first `due` values of n are due, and removed rows never are; with due 12 that
        // is n 1..12 without 7.
        const bool isDue = n <= due && status != 3;
        // Multiples of 11 were first learned today at 08:n%60, e.g. n 22 at 08:22; the others on a
        // February day.
        const std::optional<QString> first =
            n % 11 == 0 ? localIso(2025, 3, 7, 8, n % 60) : localIso(2025, 2, 1 + n % 27, 10, 0);
        // Multiples of 5 were reviewed today at 07:30; the others on March 1.
        const std::optional<QString> last =
            n % 5 == 0 ? localIso(2025, 3, 7, 7, 30) : localIso(2025, 3, 1, 7, 30);
        putProgress(db, learned(id, status, isDue ? dueDay : later, first, last));
    }
    // Odd rows: a first-learned time that is only the day, one in UTC
    // form, one learned today but back at status 0, a NULL status, a NULL
    // review time.
    putProgress(db, learned(301, 1, dueDay, today, today));
    // Its local day depends on the time zone the test runs in.
    putProgress(db, learned(302, 2, later, QStringLiteral("2025-03-07T00:30:00.000Z"), {}));
    // Learned today but back at status 0.
    putProgress(db, learned(303, 0, later, localIso(2025, 3, 7, 9, 0), {}));
    // One minute before local midnight, so it falls on the previous local day.
    putProgress(db, learned(305, 2, dueDay, localIso(2025, 3, 6, 23, 59), {}));
    // Set through SQL because a Progress row carries an int status.
    db.exec("UPDATE progress SET status = NULL WHERE word_id = 304");
    // Progress in this book for words that are not (any more) in it.
    Progress gone = learned(5000, 2, dueDay, localIso(2025, 3, 7, 8, 0), {});
    putProgress(db, gone);
    // Same row but for a word that belongs to the other book.
    gone.wordId = 1001; // a word of the other book
    putProgress(db, gone);
    // A word skipped today, and the queue.
    Progress skipped;
    skipped.wordId = 310;
    skipped.bookId = kBook;
    skipped.pendingSkipUntil = today;
    putProgress(db, skipped);
    // Multiples of 3 are left out because the loop above gave them progress; each entry's position
    // is its id.
    for (qint64 id = 1; id <= 40; ++id) {
        // With manualQueue, multiples of 4 are manual, e.g. 8 and 20; 12 is skipped as a multiple
        // of 3.
        if (id % 3 != 0)
            putQueueEntry(db, kBook, id, id,
                          manualQueue && id % 4 == 0 ? QStringLiteral("manual")
                                                     : QStringLiteral("auto"));
    }
    transaction.commit();
}

class StudyPlanReads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("LEXDRILL_PAYLOAD_KEY", kKey);
        CryptoService::instance().resetForTests();
        // Clock fixed so that dueDay lies in the past and later in the future.
        Clock::setNowForTests(local(2025, 3, 7, 21, 0));
    }

    TestProfile profile;
};

// Each case varies the session order, the daily limit, how many learned rows are due and whether
// the queue has manual entries.
TEST_F(StudyPlanReads, SameAsThePlainStatements)
{
    const struct
    {
        const char *order;
        int limit;
        int due;
        bool manualQueue;
    } cases[] = {
        {"interleaved", 20, 12, false},   {"new_first", 5, 0, false},
        {"review_first", 300, 60, false}, {"interleaved", 40, 30, true},
        {"new_first", 10, 99, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.order << " limit " << c.limit << " due " << c.due
                                        << (c.manualQueue ? " manual" : ""));
        // Each case seeds its own profile; the clock is set again after the profile is built.
        TestProfile caseProfile;
        Clock::setNowForTests(local(2025, 3, 7, 21, 0));
        onDb([&c](SQLite::Database &db) { seedBook(db, c.due, c.manualQueue); });
        const QString day = QStringLiteral("2025-03-07");
        // Both reads get the same top-up target, derived from the limit.
        const int target = AppProvider::_pendingTopUpTarget(c.limit);
        const StudyPlanSnapshot want = onDb([&](SQLite::Database &db) {
            return StudyPlanReference::read(db, kBook, day, c.limit, target);
        });

        DbService &store = DbService::instance();
        // awaitTask blocks until the store's coroutine finishes.
        const StudyPlanSnapshot got = awaitTask(store.readStudyPlan(kBook, day, c.limit, target));
        const StudyPlanSnapshot counts = awaitTask(store.readStudyPlanCounts(kBook));
        ASSERT_FALSE(got.failure);
        ASSERT_FALSE(counts.failure);

        // byId is applied on the store's side only for the review queue and learned new words. The
        // other results are compared as returned.
        EXPECT_EQ(StudyPlanReference::byId(*got.reviewQueue), *want.reviewQueue);
        EXPECT_EQ(*got.learnedCounts, *want.learnedCounts);
        EXPECT_EQ(StudyPlanReference::byId(*got.learnedNewWords), *want.learnedNewWords);
        EXPECT_EQ(*got.added, *want.added);
        EXPECT_EQ(*got.newWordQueue, *want.newWordQueue);
        EXPECT_EQ(*counts.unlearnedWordsCount, *want.unlearnedWordsCount);
        EXPECT_EQ(*counts.familiarityGroup, *want.familiarityGroup);
        // The session built from either plan.
        const QString order = QString::fromUtf8(c.order);
        // The arranged session from each plan must give the same ids in the same order for the
        // case's order name.
        EXPECT_EQ(idsOf(StudyOrder::arrange(*got.newWordQueue,
                                            StudyPlanReference::byId(*got.reviewQueue), order)),
                  idsOf(StudyOrder::arrange(*want.newWordQueue, *want.reviewQueue, order)));
        // The seeded book really exercises the reads.
        EXPECT_EQ(want.reviewQueue->size() > 2, c.due > 0);
        // Positive because multiples of 11 were first learned today and multiples of 5 reviewed
        // today, e.g. n 11 and n 5.
        EXPECT_GT(want.learnedCounts->newCount, 0);
        EXPECT_GT(want.learnedCounts->reviewCount, 0);
    }
}

TEST_F(StudyPlanReads, LearnedTodayComeLatestFirst)
{
    // Words 1..3 were first learned at 08:05, 08:50 and 08:20. Words 9 and 4 share 08:50 and are
    // written 9 then 4.
    onDb([](SQLite::Database &db) {
        addBook(db, kBook, 10);
        addWords(db, kBook, 1, 10);
        const int minutes[] = {5, 50, 20};
        for (int i = 0; i < 3; ++i)
            putProgress(db, learned(i + 1, 1, localIso(2025, 3, 8, 0, 0),
                                    localIso(2025, 3, 7, 8, minutes[i]), {}));
        // The same moment twice: in the order the rows were written.
        putProgress(db, learned(9, 2, localIso(2025, 3, 8, 0, 0), localIso(2025, 3, 7, 8, 50), {}));
        putProgress(db, learned(4, 2, localIso(2025, 3, 8, 0, 0), localIso(2025, 3, 7, 8, 50), {}));
    });
    const QList<LocalWord> words = awaitTask(
        DbService::instance().getTodayLearnedNewWords(kBook, QStringLiteral("2025-03-07")));
    // Latest first. At 08:50, word 2 was written before 9 and 9 before 4; then come 08:20 (word 3)
    // and 08:05 (word 1).
    EXPECT_EQ(idsOf(words), (QList<qint64>{2, 9, 4, 3, 1}));
}

TEST_F(StudyPlanReads, WordRecordsReadAsThroughTheRowMap)
{
    // A definition sealed with the test key, holding a bar and an escaped break.
    const QString sealed = PayloadEncryptor::encryptText(kKey, QStringLiteral("def|with\\nbreak"));
    const auto [straight, viaMap, odd] = onDb([&sealed](SQLite::Database &db) {
        addWords(db, kBook, 1, 6, kKey); // clear and encrypted fields
        SQLite::Statement insert(
            db, "INSERT INTO words (id, book_id, word, pos, definition, phonetic, sentences, "
                "translations, synonyms, antonyms, mnemonic, order_index) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Binds each value to its placeholder in turn, a missing one as NULL, then resets the
        // statement for the next row.
        const auto row = [&insert](std::vector<std::optional<std::string>> values) {
            for (size_t i = 0; i < values.size(); ++i) {
                if (values[i])
                    insert.bind(int(i) + 1, *values[i]);
                else
                    insert.bind(int(i) + 1);
            }
            insert.exec();
            insert.reset();
        };
        // NULLs and empty texts, bars, escapes, sentences that clean up to
        // nothing, a sealed definition, a real order, a number as text.
        row({"20", "11", "w20", std::nullopt, "a\\nb", std::nullopt, "", "", "", "", "m\\nx",
             std::nullopt});
        row({"21", "11", "w21", "", sealed.toStdString(), "", " | second. |  ", "甲|乙|丙", "a||b",
             "|", "", "3"});
        // Numbers stored as text, including a fractional order.
        row({"22", "11", "w22", "12", "7", "3.5", "x", "y", "", "", "", "2.75"});
        db.exec("UPDATE words SET pos = 12 WHERE id = 22"); // stays text in a text column
        // Both paths read the same rows, with a constant source column added.
        const char *sql = "SELECT w.*, 'manual' AS source FROM words w ORDER BY id";
        SQLite::Statement direct(db, sql);
        QList<LocalWord> straight = DbService::_wordsFromQuery(direct);
        SQLite::Statement mapped(db, sql);
        QList<LocalWord> viaMap;
        QStringList odd;
        // Exceptions are collected rather than thrown, so every row is tried and all messages are
        // reported.
        while (mapped.executeStep()) {
            try {
                viaMap.append(
                    LocalWord::fromMap(DbService::_decryptWordMap(DbRows::toMap(mapped))));
            } catch (const std::exception &e) {
                odd.append(QString::fromUtf8(e.what()));
            }
        }
        return std::tuple{straight, viaMap, odd};
    });
    EXPECT_EQ(straight, viaMap);
    // Six words from the helper plus rows 20, 21 and 22.
    EXPECT_EQ(straight.size(), 9);
    EXPECT_TRUE(odd.isEmpty()) << odd.join(QLatin1Char('\n')).toStdString();
    // Index 8 is word 22 in id order; its order "2.75" reads as 2.
    EXPECT_EQ(straight.at(8).orderIndex, 2); // the real order, truncated
    EXPECT_EQ(straight.at(8).source, QStringLiteral("manual"));
}

TEST_F(StudyPlanReads, PlanIndexesAreCreatedOnceAndUsed)
{
    // A file from before the indexes: opening it adds them.
    onDb([](SQLite::Database &db) {
        // Drops the plan indexes from the profile's database so it looks like a file from before
        // them.
        for (const char *name : {"idx_plan_progress_due", "idx_plan_progress_first_learned",
                                 "idx_plan_progress_last_reviewed", "idx_plan_progress_studied"})
            db.exec(std::string("DROP INDEX ") + name);
    });
    // Reopening the store on the same path must create the indexes again.
    DbService::instance().resetForTests(profile.databasePath());
    const auto [indexes, plans] = onDb([](SQLite::Database &db) {
        const int count =
            db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_plan_%'")
                .getInt();
        QStringList details;
        for (const char *sql :
             {"SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id AND p.book_id = "
              "w.book_id WHERE w.book_id = 1 AND p.status > 0 AND p.status < 3 AND "
              "p.next_review <= 'x'",
              "SELECT COUNT(*) FROM progress p WHERE p.book_id = 1 AND p.status IS NOT 0"}) {
            // Column 3 of an EXPLAIN QUERY PLAN row is its detail text.
            SQLite::Statement plan(db, std::string("EXPLAIN QUERY PLAN ") + sql);
            while (plan.executeStep())
                details.append(QString::fromUtf8(plan.getColumn(3).getText()));
        }
        return std::pair{count, details.join(QLatin1Char('|'))};
    });
    // Exactly four: each index exists once after reopening.
    EXPECT_EQ(indexes, 4);
    EXPECT_TRUE(plans.contains(QStringLiteral("idx_plan_progress_due"))) << plans.toStdString();
    // The count query is answered from the studied index alone.
    EXPECT_TRUE(plans.contains(QStringLiteral("COVERING INDEX idx_plan_progress_studied")))
        << plans.toStdString();
}

} // namespace

// The plan's reads keep their statements between jobs. A kept statement
// left on a row must not hold its read open nor carry its values into the
// next use, and one in use is never handed out twice.
TEST(StatementCache, KeptForItsConnectionAndGivenBackResetAndUnbound)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("cache.db")).toStdString();
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE t (x INTEGER)");
    db.exec("INSERT INTO t VALUES (1), (2)");
    // A second connection to the same file; it can insert only if no statement on db still holds a
    // read open.
    SQLite::Database writer(path, SQLite::OPEN_READWRITE);
    const std::string sql = "SELECT x FROM t WHERE x >= ? ORDER BY x";
    StatementCache cache;

    // Without a Scope the lease is not kept in the cache.
    StatementCache::statement(db, sql)->bind(1, 1); // no scope: nothing kept
    EXPECT_EQ(cache.size(), 0u);
    // From here, statements for db are kept in this cache.
    const StatementCache::Scope scope(cache, db);
    const SQLite::Statement *kept = nullptr;
    {
        const StatementCache::Lease first = StatementCache::statement(db, sql);
        kept = &*first;
        first->bind(1, 2);
        ASSERT_TRUE(first->executeStep());
        EXPECT_EQ(first->getColumn(0).getInt(), 2);
        // The first lease is still held, so the second must get a statement of its own.
        const StatementCache::Lease second = StatementCache::statement(db, sql);
        EXPECT_NE(&*second, kept);
        second->bind(1, 1);
        ASSERT_TRUE(second->executeStep());
        EXPECT_EQ(second->getColumn(0).getInt(), 1);
    }
    // Both leases have ended, so their statements, one still on a row, no longer hold a read.
    EXPECT_NO_THROW(writer.exec("INSERT INTO t VALUES (3)"));
    {
        // The kept statement is the first lease's; its bound value is gone, so x is compared with
        // NULL.
        const StatementCache::Lease again = StatementCache::statement(db, sql);
        EXPECT_EQ(&*again, kept);
        EXPECT_FALSE(again->executeStep()); // x >= NULL holds for no row
    }
    // A statement for the other connection is never the one kept for db.
    EXPECT_NE(&*StatementCache::statement(writer, sql), kept);
    // One entry is kept, for db's statement; the writer's lease is not counted.
    EXPECT_EQ(cache.size(), 1u);
}
