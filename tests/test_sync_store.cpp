// Storing a synchronisation's answer and exchanging study logs, on the local
// store alone.
// lexdrill-test: time-zones

#include "models/data_error.h"
#include "services/db_service.h"
#include "support/await_task.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

using namespace StudySeed;

namespace {

// Checks DbService's synchronisation storage on the local database alone, without a server:
// applying a downloaded batch with bulkSaveProgress, the guard for rows edited after the dirty
// read, rejecting batches that name impossible words, the dirty and studied queries, clearing user
// data, and merging and pruning study logs. Each test starts from the fixture's book 1 with words
// 1..20 at status 0, seeds extra rows through onDb, runs a DbService coroutine with awaitTask or
// failureOf, and reads results back as column text.
constexpr qint64 kBook = 1;

// Builds a row as a server would send it: repetitions and interval are 1 only when status is above
// 0, and next review is one day after updatedAt.
WordProgress change(qint64 wordId, int status, const QDateTime &updatedAt)
{
    WordProgress p;
    p.wordId = wordId;
    p.bookId = kBook;
    p.status = status;
    p.repetitions = status > 0 ? 1 : 0;
    p.interval = status > 0 ? 1 : 0;
    p.nextReview = updatedAt.addDays(1);
    p.updatedAt = updatedAt;
    return p;
}

// Reads one progress column as text; bookId defaults to book 1 so other books must be named.
QString column(qint64 wordId, const char *name, qint64 bookId = kBook)
{
    return onDb([=](SQLite::Database &db) { return progressText(db, wordId, bookId, name); });
}

// Counts progress rows of every book, which shows whether a failed batch inserted anything.
int progressCount()
{
    return onDb([](SQLite::Database &db) {
        return db.execAndGet("SELECT COUNT(*) FROM progress").getInt();
    });
}

// Builds a local Progress row for putProgress; other fields keep Progress's defaults unless a test
// sets them.
Progress row(qint64 wordId, qint64 bookId, int status)
{
    Progress p;
    p.wordId = wordId;
    p.bookId = bookId;
    p.status = status;
    return p;
}

class SyncStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts with 20 words of book 1, each with a progress row at status 0.
        onDb([](SQLite::Database &db) {
            addBook(db, kBook, 20);
            addWords(db, kBook, 1, 20);
            putUnlearned(db, kBook, 1, 20);
            db.exec("UPDATE progress SET next_review = '2020-01-01T00:00:00.000'");
        });
    }

    TestProfile profile;
    DbService &db = DbService::instance();
};

} // namespace

TEST_F(SyncStore, ServerWinsExceptLocalFirstLearnedAndSkipTimes)
{
    const QDateTime t = local(2025, 3, 7, 10);
    onDb([](SQLite::Database &c) {
        // Word 1 already has local first-learned and skip times, which the incoming status-2 row
        // does not carry.
        Progress kept = row(1, kBook, 1);
        kept.nextReview = localIso(2025, 3, 8);
        kept.firstLearnedAt = localIso(2025, 3, 1, 9);
        kept.pendingSkipUntil = localIso(2025, 3, 9);
        putProgress(c, kept);
        putQueueEntry(c, kBook, 4, 1, QStringLiteral("auto"));
        putQueueEntry(c, kBook, 5, 2, QStringLiteral("auto"));
    });

    WordProgress noFirstLearned = change(1, 2, t); // local first-learned time survives
    noFirstLearned.recognizedCount = 3;
    WordProgress reviewedOnly = change(2, 1, t); // takes its last-reviewed time
    reviewedOnly.lastReviewed = local(2025, 3, 6, 8);
    WordProgress bare = change(3, 1, t); // neither: its update time
    WordProgress withFirst = change(6, 1, t);
    withFirst.firstLearnedAt = local(2025, 2, 1, 7);
    // One batch covers each source of a first-learned time plus a status-0 row, so all rules apply
    // in a single save.
    awaitTask(db.bulkSaveProgress(
        {noFirstLearned, reviewedOnly, bare, change(4, 1, t), change(5, 0, t), withFirst}));

    EXPECT_EQ(column(1, "status"), QStringLiteral("2"));
    EXPECT_EQ(column(1, "recognized_count"), QStringLiteral("3"));
    // The incoming row has no first-learned time, so the local one stays; the skip time stays too,
    // while status and recognized count follow the server.
    EXPECT_EQ(column(1, "first_learned_at"), localIso(2025, 3, 1, 9));
    EXPECT_EQ(column(1, "pending_skip_until"), localIso(2025, 3, 9));
    // With no first-learned time anywhere, a learned row takes its last-reviewed time, and failing
    // that its update time (10:00).
    EXPECT_EQ(column(2, "first_learned_at"), localIso(2025, 3, 6, 8));
    EXPECT_EQ(column(3, "first_learned_at"), localIso(2025, 3, 7, 10));
    EXPECT_EQ(column(6, "first_learned_at"), DateTimeText::toLocalIso(local(2025, 2, 1, 7)));
    EXPECT_EQ(column(5, "first_learned_at"), QString()) << "status 0 gets no first-learned time";
    // Word 4 became learned and left the queue; word 5 arrived with status 0 and stays.
    EXPECT_EQ(onDb([](SQLite::Database &c) { return queueIdsOf(c, kBook); }), QList<qint64>{5})
        << "a word learned elsewhere leaves the queue; one with status 0 stays";
}

TEST_F(SyncStore, LookupsSpanChunks)
{
    // Local first-learned times of words in the third chunk must be found too.
    onDb([](SQLite::Database &c) {
        addWords(c, kBook, 1000, 700);
        // One transaction around the 700 inserts keeps the seeding to a single commit.
        SQLite::Transaction transaction(c);
        for (qint64 id = 1000; id < 1700; ++id) {
            Progress learned = row(id, kBook, 1);
            learned.nextReview = localIso(2025, 3, 8);
            learned.firstLearnedAt = localIso(2025, 1, 1);
            putProgress(c, learned);
        }
        transaction.commit();
    });
    QList<WordProgress> changes;
    for (qint64 id = 1000; id < 1700; ++id)
        changes.append(change(id, 2, local(2025, 3, 7)));
    awaitTask(db.bulkSaveProgress(changes));

    // The checked ids sit at both ends of the range and at points across it, so a lookup that
    // missed any chunk would show a lost first-learned time.
    for (const qint64 id : {1000, 1249, 1250, 1500, 1699}) {
        EXPECT_EQ(column(id, "status"), QStringLiteral("2")) << id;
        EXPECT_EQ(column(id, "first_learned_at"), localIso(2025, 1, 1)) << id;
    }
}

TEST_F(SyncStore, RowChangedAfterTheDirtyReadIsNotOverwritten)
{
    const QDateTime readAt = local(2025, 3, 7, 12);
    onDb([](SQLite::Database &c) {
        Progress sent = row(1, kBook, 1);
        sent.nextReview = localIso(2025, 3, 8);
        sent.updatedAt = localIso(2025, 3, 7, 11);
        putProgress(c, sent);
        // Graded after the read: its own row, and one first graded then.
        Progress regraded = row(2, kBook, 2);
        regraded.nextReview = localIso(2025, 3, 9);
        regraded.recognizedCount = 5;
        regraded.updatedAt = localIso(2025, 3, 7, 12, 0, 1);
        putProgress(c, regraded);
        Progress fresh = row(3, kBook, 1);
        fresh.nextReview = localIso(2025, 3, 9);
        fresh.forgetCount = 1;
        fresh.updatedAt = localIso(2025, 3, 7, 12, 0, 2);
        putProgress(c, fresh);
        // Stamped later than the read by another device's clock, but sent
        // exactly as read: the server's answer applies.
        Progress future = row(4, kBook, 1);
        future.nextReview = localIso(2025, 3, 9);
        future.updatedAt = localIso(2025, 3, 7, 13);
        putProgress(c, future);
    });
    // The guard records when the dirty rows were read (noon) and each sent row's updated_at.
    DbService::SyncReadGuard guard;
    guard.readAt = readAt;
    guard.sent.insert(DbService::_progressKey(1, kBook), local(2025, 3, 7, 11));
    guard.sent.insert(DbService::_progressKey(2, kBook), local(2025, 3, 7, 10));
    guard.sent.insert(DbService::_progressKey(4, kBook), local(2025, 3, 7, 13));

    const QDateTime server = local(2025, 3, 7, 11, 30);
    // Row 1 is unchanged since sent (11:00) and takes the answer; row 2 was sent at 10:00 but is
    // now stamped 12:00:01; row 3 was never sent and is stamped after noon; row 4 matches what was
    // sent. Rows 2 and 3 are held, so the count is 2.
    const int held = awaitTask(db.bulkSaveProgress(
        {change(1, 2, server), change(2, 1, server), change(3, 1, server), change(4, 2, server)},
        guard));

    EXPECT_EQ(held, 2);
    EXPECT_EQ(column(1, "status"), QStringLiteral("2"));
    EXPECT_EQ(column(2, "recognized_count"), QStringLiteral("5"));
    EXPECT_EQ(column(2, "updated_at"), localIso(2025, 3, 7, 12, 0, 1));
    EXPECT_EQ(column(3, "forget_count"), QStringLiteral("1"));
    // Row 4's stamp is later than the read, yet equal to what was sent, so the server's status 2
    // applies.
    EXPECT_EQ(column(4, "status"), QStringLiteral("2"));

    // Without a guard (the plain rule) the grade would be gone.
    awaitTask(db.bulkSaveProgress({change(2, 1, server)}));
    EXPECT_EQ(column(2, "recognized_count"), QStringLiteral("0"));
}

TEST_F(SyncStore, AnswerThatCannotBePlacedChangesNothing)
{
    onDb([](SQLite::Database &c) {
        // Book 2 holds words 100..104, so word 100 exists but not in book 1.
        addBook(c, 2, 5);
        addWords(c, 2, 100, 5);
    });
    struct Case
    {
        const char *what;
        qint64 wordId;
        qint64 bookId;
    };
    const Case cases[] = {
        {"a word missing from a downloaded book", 999, kBook},
        {"a word of another book", 100, kBook},
        {"an id that is not positive", 0, kBook},
    };
    for (const Case &c : cases) {
        QList<WordProgress> changes;
        // Twenty valid rows come first, so a batch that wrote as it went would have changed word 1
        // before reaching the bad row.
        for (qint64 id = 1; id <= 20; ++id)
            changes.append(change(id, 2, local(2025, 3, 7)));
        WordProgress bad = change(c.wordId, 2, local(2025, 3, 7));
        bad.bookId = c.bookId;
        // Past the first lookup chunk, so that earlier rows were already looked at.
        for (int i = 0; i < 300; ++i)
            changes.append(change(1 + i % 20, 2, local(2025, 3, 7)));
        changes.append(bad);

        // Each case fails with DataError, and neither word 1's status nor the row count of 20
        // changes, so the whole batch is rejected.
        const std::exception_ptr error = failureOf(db.bulkSaveProgress(changes));
        ASSERT_TRUE(error) << c.what;
        EXPECT_THROW(std::rethrow_exception(error), DataError) << c.what;
        EXPECT_EQ(column(1, "status"), QStringLiteral("0")) << c.what;
        EXPECT_EQ(progressCount(), 20) << c.what;
    }

    // A book not downloaded here: its progress is kept for when it is.
    awaitTask(db.bulkSaveProgress({[] {
        WordProgress p = change(5000, 1, local(2025, 3, 7));
        p.bookId = 7;
        return p;
    }()}));
    EXPECT_EQ(column(5000, "status", 7), QStringLiteral("1"));
}

TEST_F(SyncStore, DirtyRowsStudiedRowsAndClearingUserData)
{
    onDb([](SQLite::Database &c) {
        Progress learned = row(1, kBook, 1);
        learned.nextReview = localIso(2025, 3, 8);
        learned.updatedAt = localIso(2025, 3, 7, 12);
        putProgress(c, learned);
        // Word 2 is only bookmarked, stamped one millisecond after noon; this is what makes it
        // both dirty and studied below.
        c.exec("UPDATE progress SET is_bookmarked = 1, updated_at = '2025-03-07T12:00:00.001' "
               "WHERE word_id = 2");
        // A manual queue entry for word 3, used to show that clearing user data keeps the queue.
        putQueueEntry(c, kBook, 3, 1, QStringLiteral("manual"));
        c.exec("INSERT INTO study_logs (date, new_words_count) VALUES ('2025-03-07', 3)");
    });

    const auto ids = [](const QList<WordProgress> &rows) {
        QList<qint64> list;
        for (const WordProgress &p : rows)
            list.append(p.wordId);
        std::sort(list.begin(), list.end());
        return list;
    };
    // With a noon watermark, word 1 stamped at noon and word 2 at noon plus 1 ms are both
    // returned: the comparison includes equality.
    EXPECT_EQ(ids(awaitTask(db.getDirtyProgress(local(2025, 3, 7, 12)))), (QList<qint64>{1, 2}))
        << "a row stamped at the watermark itself counts as changed";
    // One second after noon lies past both stamps, so nothing is dirty.
    EXPECT_EQ(ids(awaitTask(db.getDirtyProgress(local(2025, 3, 7, 12, 0, 1)))), QList<qint64>{});
    // From the epoch, all 20 rows count as changed, including the untouched status-0 ones.
    EXPECT_EQ(awaitTask(db.getDirtyProgress(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))).size(),
              20);
    // Studied rows are the learned word 1 and the bookmarked word 2; status-0 rows without a
    // bookmark are left out.
    EXPECT_EQ(ids(awaitTask(db.getStudiedProgress())), (QList<qint64>{1, 2}));

    // Clearing removes progress and study logs but keeps the queue and the book's words, as the
    // four checks show.
    awaitTask(db.clearUserData());
    EXPECT_EQ(progressCount(), 0);
    EXPECT_TRUE(awaitTask(db.getAllStudyLogsForSync()).isEmpty());
    EXPECT_EQ(onDb([](SQLite::Database &c) { return queueIdsOf(c, kBook); }), QList<qint64>{3});
    EXPECT_EQ(awaitTask(db.getBookWordsCount(kBook)), 20);
}

TEST_F(SyncStore, MergedLogsKeepTheLargerCountsAndAllOrNothing)
{
    onDb([](SQLite::Database &c) {
        c.exec("INSERT INTO study_logs VALUES ('2025-03-06', 10, 2, 600)");
    });
    // Builds one incoming log as a map; an invalid QVariant leaves that key out entirely.
    auto log = [](const QString &date, QVariant fresh, QVariant review, QVariant seconds) {
        QVariantMap m{{QStringLiteral("date"), date}};
        if (fresh.isValid())
            m.insert(QStringLiteral("new_words_count"), fresh);
        if (review.isValid())
            m.insert(QStringLiteral("review_words_count"), review);
        if (seconds.isValid())
            m.insert(QStringLiteral("study_duration_seconds"), seconds);
        return m;
    };
    awaitTask(db.mergeStudyLogs({log(QStringLiteral("2025-03-06"), 4, 7, 30.9),
                                 log(QStringLiteral("2025-03-07"), 5.8, QVariant(), 12)}));
    // The existing row (10, 2, 600) meets (4, 7, 30.9): each count keeps its larger value, giving
    // (10, 7, 600).
    EXPECT_EQ(onDb([](SQLite::Database &c) { return logOf(c, QStringLiteral("2025-03-06")); }),
              (LogRow{10, 7, 600}));
    // A new day takes 5.8 as 5, and the missing review count becomes 0.
    EXPECT_EQ(onDb([](SQLite::Database &c) { return logOf(c, QStringLiteral("2025-03-07")); }),
              (LogRow{5, 0, 12}));

    // The unreadable date "yesterday" fails the merge, and the valid row before it is not kept
    // either.
    EXPECT_TRUE(failureOf(db.mergeStudyLogs(
        {log(QStringLiteral("2025-03-08"), 1, 1, 1), log(QStringLiteral("yesterday"), 1, 1, 1)})));
    EXPECT_FALSE(onDb([](SQLite::Database &c) { return logOf(c, QStringLiteral("2025-03-08")); }));
}

TEST_F(SyncStore, PruningKeepsFifteenDaysAndToday)
{
    // Fixes now at noon so the age of each stored day is known.
    Clock::setNowForTests(local(2025, 3, 20, 12));
    onDb([](SQLite::Database &c) {
        for (const char *day : {"2025-03-04", "2025-03-05", "2025-03-20"}) {
            SQLite::Statement insert(c, "INSERT INTO study_logs (date, new_words_count) "
                                        "VALUES (?, 1)");
            insert.bind(1, day);
            insert.exec();
        }
    });
    // Of days 16 and 15 before today and today itself, only the oldest is removed.
    awaitTask(db.cleanOldStudyLogs());
    QStringList days;
    for (const DailyStudyLog &log : awaitTask(db.getAllStudyLogsForSync()))
        days.append(log.date);
    EXPECT_EQ(days, (QStringList{QStringLiteral("2025-03-05"), QStringLiteral("2025-03-20")}))
        << "16 days ago goes, 15 days ago stays";
}
