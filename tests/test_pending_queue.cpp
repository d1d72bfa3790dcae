// lexdrill-test: time-zones
#include "services/db_service.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <numeric>

using namespace StudySeed;

namespace {

constexpr qint64 kBook = 7;

class PendingQueue : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setNowForTests(local(2025, 3, 7, 10, 0)); }

    // A downloaded book: words 1..count, each with a status-0 progress row.
    void seedBook(int count)
    {
        onDb([count](SQLite::Database &db) {
            addBook(db, kBook, count);
            addWords(db, kBook, 1, count);
            putUnlearned(db, kBook, 1, count);
        });
    }

    QList<QueueEntry> queue() const
    {
        return onDb([](SQLite::Database &db) { return queueOf(db, kBook); });
    }
    QList<qint64> queueIds() const
    {
        return onDb([](SQLite::Database &db) { return queueIdsOf(db, kBook); });
    }
    QString progress(qint64 wordId, const char *column) const
    {
        return onDb([wordId, column](SQLite::Database &db) {
            return progressText(db, wordId, kBook, column);
        });
    }

    static QList<qint64> range(qint64 first, int count)
    {
        QList<qint64> ids(count);
        std::iota(ids.begin(), ids.end(), first);
        return ids;
    }

    TestProfile profile;
    DbService &store = DbService::instance();
};

TEST_F(PendingQueue, TopUpRespectsManualEntriesTargetAndBookOrder)
{
    seedBook(100);
    struct Case
    {
        const char *name;
        QList<qint64> autoIds;
        QList<qint64> manualIds;
        int target;
        int wantAdded;
        QList<qint64> wantQueue;
    };
    QList<qint64> fortyThenRest = range(61, 40) + range(1, 30);
    const Case cases[] = {
        {"manual entry blocks the top-up", {}, {5}, 100, 0, {5}},
        {"zero target adds nothing", {}, {}, 0, 0, {}},
        // 40 queued + 60 others, of which words 31..60 are learned below.
        {"fills after the last position in book order", range(61, 40), {}, 100, 30, fortyThenRest},
        {"a full queue adds nothing", range(1, 10), {}, 10, 0, range(1, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        onDb([&c](SQLite::Database &db) {
            db.exec("DELETE FROM book_pending_queue");
            db.exec("UPDATE progress SET status = 0");
            // Learned words are never candidates.
            db.exec("UPDATE progress SET status = 2 WHERE word_id BETWEEN 31 AND 60");
            qint64 order = 0;
            for (qint64 id : c.autoIds)
                putQueueEntry(db, kBook, id, ++order, QStringLiteral("auto"));
            for (qint64 id : c.manualIds)
                putQueueEntry(db, kBook, id, ++order, QStringLiteral("manual"));
        });
        EXPECT_EQ(QCoro::waitFor(store.topUpPendingQueue(kBook, c.target)), c.wantAdded);
        const QList<QueueEntry> entries = queue();
        QList<qint64> ids;
        for (const QueueEntry &e : entries)
            ids.append(e.wordId);
        EXPECT_EQ(ids, c.wantQueue);
        for (qsizetype i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries.at(i).sortOrder, i + 1);
    }
}

TEST_F(PendingQueue, TopUpPrunesLearnedWordsAndSkipsWordsQueuedInOtherBooks)
{
    seedBook(5);
    onDb([](SQLite::Database &db) {
        addBook(db, 8, 1);
        addWords(db, 8, 100, 1);
        // Word 1 is queued but learned; word 2 sits in another book's queue row.
        putQueueEntry(db, kBook, 1, 1, QStringLiteral("auto"));
        db.exec("UPDATE progress SET status = 1 WHERE word_id = 1");
        putQueueEntry(db, 8, 2, 1, QStringLiteral("auto"));
    });
    EXPECT_EQ(QCoro::waitFor(store.topUpPendingQueue(kBook, 10)), 3);
    EXPECT_EQ(queueIds(), (QList<qint64>{3, 4, 5}));
}

// A download with changed ids leaves manual entries of words that no
// longer exist: invisible in the queue, yet they blocked every top-up.
TEST_F(PendingQueue, EntriesOfVanishedWordsArePrunedSoTheTopUpResumes)
{
    seedBook(5);
    onDb([](SQLite::Database &db) {
        putQueueEntry(db, kBook, 900, 1, QStringLiteral("manual"));
        putQueueEntry(db, kBook, 901, 2, QStringLiteral("manual"));
        // A book without any words (about to be downloaded again) keeps its entries.
        addBook(db, 9, 1);
        putQueueEntry(db, 9, 950, 1, QStringLiteral("manual"));
    });
    EXPECT_TRUE(QCoro::waitFor(store.getPendingQueue(kBook)).isEmpty());

    EXPECT_EQ(QCoro::waitFor(store.topUpPendingQueue(kBook, 3)), 3);
    EXPECT_EQ(queueIds(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(onDb([](SQLite::Database &db) { return queueIdsOf(db, 9); }), QList<qint64>{950});

    // The prune on its own, and the one that runs when the store opens.
    onDb([](SQLite::Database &db) { putQueueEntry(db, kBook, 902, 9, QStringLiteral("manual")); });
    EXPECT_EQ(QCoro::waitFor(store.prunePendingQueue(kBook)), 1);
    onDb([](SQLite::Database &db) { putQueueEntry(db, kBook, 903, 9, QStringLiteral("manual")); });
    store.resetForTests(profile.databasePath());
    EXPECT_EQ(queueIds(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(onDb([](SQLite::Database &db) { return queueIdsOf(db, 9); }), QList<qint64>{950});
}

TEST_F(PendingQueue, SkipMarkExpiresAtLocalMidnight)
{
    seedBook(3);
    QCoro::waitFor(store.topUpPendingQueue(kBook, 3));
    Clock::setNowForTests(local(2025, 3, 7, 23, 59, 59, 900));
    QCoro::waitFor(store.removeFromPendingQueue(kBook, {2}));
    EXPECT_EQ(progress(2, "pending_skip_until"), QStringLiteral("2025-03-07"));
    EXPECT_EQ(queueIds(), (QList<qint64>{1, 3}));

    // Still today: the removed word is not drawn again.
    EXPECT_EQ(QCoro::waitFor(store.topUpPendingQueue(kBook, 3)), 0);
    const auto todays = QCoro::waitFor(store.getTodayNewQueueExcluding(kBook, 10, {}));
    ASSERT_EQ(todays.size(), 2);
    EXPECT_EQ(todays.at(0).id, 1);

    Clock::setNowForTests(local(2025, 3, 8, 0, 0, 1));
    EXPECT_EQ(QCoro::waitFor(store.topUpPendingQueue(kBook, 3)), 1);
    EXPECT_EQ(queueIds(), (QList<qint64>{1, 3, 2}));
}

TEST_F(PendingQueue, ExclusionListAndLimitShapeTheCandidates)
{
    seedBook(6);
    onDb([](SQLite::Database &db) {
        db.exec("UPDATE progress SET pending_skip_until = '2025-03-06' WHERE word_id = 1");
        db.exec("UPDATE progress SET pending_skip_until = '2025-03-07' WHERE word_id = 2");
        db.exec("UPDATE progress SET status = 3 WHERE word_id = 3");
        db.exec("DELETE FROM progress WHERE word_id = 6"); // no row counts as unlearned
        db.exec("UPDATE words SET order_index = 0 WHERE id = 5");
    });
    const auto ids = [](const QList<LocalWord> &words) {
        QList<qint64> out;
        for (const LocalWord &w : words)
            out.append(w.id);
        return out;
    };
    EXPECT_EQ(ids(QCoro::waitFor(store.getTodayNewQueueExcluding(kBook, 10, {}))),
              (QList<qint64>{5, 1, 4, 6}));
    EXPECT_EQ(ids(QCoro::waitFor(store.getTodayNewQueueExcluding(kBook, 2, {5, 99}))),
              (QList<qint64>{1, 4}));
}

TEST_F(PendingQueue, ManualAddResetsProgressAndDropsAutomaticEntries)
{
    seedBook(10);
    onDb([](SQLite::Database &db) {
        putQueueEntry(db, kBook, 1, 1, QStringLiteral("auto"));
        putQueueEntry(db, kBook, 2, 2, QStringLiteral("manual"));
        putQueueEntry(db, kBook, 3, 5, QStringLiteral("manual"));
        Progress mastered;
        mastered.wordId = 9;
        mastered.bookId = kBook;
        mastered.status = 2;
        mastered.repetitions = 4;
        mastered.interval = 58;
        mastered.easeFactor = 2.2;
        mastered.recognizedCount = 4;
        mastered.forgetCount = 1;
        mastered.removedCount = 1;
        mastered.lastReviewed = localIso(2025, 3, 1);
        mastered.firstLearnedAt = localIso(2025, 2, 1);
        mastered.nextReview = localIso(2025, 5, 1, 0, 0);
        putProgress(db, mastered);
        db.exec("UPDATE progress SET status = 1, interval = 3, pending_skip_until = '2025-03-07' "
                "WHERE word_id = 2");
    });

    // Word 2 is queued already: its place and its progress stay.
    QCoro::waitFor(store.addToPendingQueue(kBook, {9, 2, 8}));

    const QList<QueueEntry> entries = queue();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(0).wordId, 2);
    EXPECT_EQ(entries.at(1).wordId, 3);
    EXPECT_EQ(entries.at(2).wordId, 9);
    EXPECT_EQ(entries.at(2).sortOrder, 6);
    EXPECT_EQ(entries.at(2).source, QStringLiteral("manual"));
    EXPECT_EQ(entries.at(3).wordId, 8);
    EXPECT_EQ(entries.at(3).sortOrder, 7);
    EXPECT_EQ(progress(2, "interval"), QStringLiteral("3"));

    const auto p = QCoro::waitFor(store.getProgress(9, kBook));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->status, 0);
    EXPECT_DOUBLE_EQ(p->easeFactor, 2.5);
    EXPECT_EQ(p->interval, 0);
    EXPECT_EQ(p->repetitions, 0);
    EXPECT_EQ(p->recognizedCount, 4);
    EXPECT_EQ(p->forgetCount, 1);
    EXPECT_EQ(p->removedCount, 1);
    EXPECT_EQ(p->firstLearnedAt, local(2025, 2, 1));
    EXPECT_EQ(p->lastReviewed, local(2025, 3, 1));
    EXPECT_EQ(p->nextReview, Clock::now());
    EXPECT_EQ(p->updatedAt, Clock::now());

    const auto words = QCoro::waitFor(store.getPendingQueue(kBook));
    ASSERT_EQ(words.size(), 3); // word 2 is still in learning, so not offered
    EXPECT_EQ(words.at(0).id, 3);
    EXPECT_EQ(words.at(0).source, QStringLiteral("manual"));
    EXPECT_EQ(words.at(0).word, QStringLiteral("w3"));
    EXPECT_EQ(QCoro::waitFor(store.getPendingQueueLimited(kBook, 2)).size(), 2);
}

TEST_F(PendingQueue, ReorderAndClear)
{
    seedBook(3);
    QCoro::waitFor(store.addToPendingQueue(kBook, {1, 2, 3}));
    QCoro::waitFor(store.reorderPendingQueue(kBook, {3, 1, 2}));
    const QList<QueueEntry> entries = queue();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).wordId, 3);
    EXPECT_EQ(entries.at(1).wordId, 1);
    EXPECT_EQ(entries.at(2).wordId, 2);
    EXPECT_EQ(entries.at(2).sortOrder, 3);

    QCoro::waitFor(store.clearPendingQueue(kBook));
    EXPECT_TRUE(queue().isEmpty());
    for (qint64 id : {1, 2, 3})
        EXPECT_EQ(progress(id, "pending_skip_until"), QStringLiteral("2025-03-07"));
}

TEST_F(PendingQueue, IdListsOfAnyLengthAddAndRemove)
{
    // Far more ids than SQLite accepts as placeholders in one statement.
    constexpr int kCount = 50000;
    seedBook(kCount);
    const QList<qint64> ids = range(1, kCount);

    QCoro::waitFor(store.addToPendingQueue(kBook, ids));
    QList<QueueEntry> entries = queue();
    ASSERT_EQ(entries.size(), kCount);
    EXPECT_EQ(entries.front().wordId, 1);
    EXPECT_EQ(entries.back().wordId, kCount);
    EXPECT_EQ(entries.back().sortOrder, kCount);

    EXPECT_TRUE(QCoro::waitFor(store.getTodayNewQueueExcluding(kBook, 10, ids)).isEmpty());

    QCoro::waitFor(store.removeFromPendingQueue(kBook, ids.mid(0, kCount - 1)));
    EXPECT_EQ(queueIds(), (QList<qint64>{kCount}));
    EXPECT_EQ(progress(kCount - 1, "pending_skip_until"), QStringLiteral("2025-03-07"));
    EXPECT_EQ(progress(kCount, "pending_skip_until"), QString());
}

TEST_F(PendingQueue, FailedTransactionLeavesQueueAsItWas)
{
    seedBook(4);
    QCoro::waitFor(store.addToPendingQueue(kBook, {1, 2}));
    onDb([](SQLite::Database &db) {
        db.exec("CREATE TRIGGER fail_reset BEFORE UPDATE ON progress WHEN NEW.word_id = 4 "
                "BEGIN SELECT RAISE(ABORT, 'forced'); END");
    });
    EXPECT_ANY_THROW(awaitTask(store.addToPendingQueue(kBook, {3, 4})));
    EXPECT_EQ(queueIds(), (QList<qint64>{1, 2}));
}

TEST_F(PendingQueue, SaveProgressKeepsFirstLearnedAndLeavesTheQueue)
{
    seedBook(3);
    QCoro::waitFor(store.addToPendingQueue(kBook, {1, 2, 3}));
    onDb([](SQLite::Database &db) {
        db.exec("UPDATE progress SET pending_skip_until = '2025-03-07', "
                "first_learned_at = '2025-01-05T08:00:00.000' WHERE word_id = 1");
    });

    WordProgress record;
    record.wordId = 1;
    record.bookId = kBook;
    record.status = 2;
    record.nextReview = local(2025, 3, 9, 0, 0);
    record.updatedAt = Clock::now();
    QCoro::waitFor(store.saveProgress(record));
    EXPECT_EQ(queueIds(), (QList<qint64>{2, 3}));
    EXPECT_EQ(progress(1, "pending_skip_until"), QString());
    EXPECT_EQ(progress(1, "first_learned_at"), QStringLiteral("2025-01-05T08:00:00.000"));

    // No stored moment: last reviewed, else updated.
    record.wordId = 2;
    record.lastReviewed = local(2025, 3, 6, 9, 30);
    QCoro::waitFor(store.saveProgress(record));
    EXPECT_EQ(progress(2, "first_learned_at"), localIso(2025, 3, 6, 9, 30));
    record.wordId = 3;
    record.lastReviewed.reset();
    QCoro::waitFor(store.saveProgress(record));
    EXPECT_EQ(progress(3, "first_learned_at"), DateTimeText::toLocalIso(Clock::now()));

    // A status-0 record stays queued and gets no first-learned moment.
    record.status = 0;
    record.wordId = 3;
    QCoro::waitFor(store.addToPendingQueue(kBook, {3}));
    QCoro::waitFor(store.saveProgress(record));
    EXPECT_EQ(queueIds(), (QList<qint64>{3}));
    EXPECT_EQ(progress(3, "first_learned_at"), QString());
}

TEST_F(PendingQueue, LogCountersGoToTheDayTheStatementRuns)
{
    Clock::setNowForTests(local(2025, 3, 7, 23, 59, 59));
    QCoro::waitFor(store.logNewWordLearned());
    QCoro::waitFor(store.logNewWordLearned());
    QCoro::waitFor(store.addStudyDuration(40));
    Clock::setNowForTests(local(2025, 3, 8, 0, 0, 1));
    QCoro::waitFor(store.logReviewWordLearned());
    QCoro::waitFor(store.addStudyDuration(5));

    const auto day = [](const QString &d) {
        return onDb([d](SQLite::Database &db) { return logOf(db, d); });
    };
    EXPECT_EQ(day(QStringLiteral("2025-03-07")), (LogRow{2, 0, 40}));
    EXPECT_EQ(day(QStringLiteral("2025-03-08")), (LogRow{0, 1, 5}));
}

} // namespace
