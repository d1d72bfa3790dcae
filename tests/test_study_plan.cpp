// lexdrill-test: time-zones
#include "services/app_provider.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/study_order.h"
#include "support/study_seed.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace StudySeed;

// Sets up the state that other parts of the application own.
class AppProviderTestAccess
{
public:
    // Assigns the member directly. Passing nullopt leaves the provider with no current book.
    static void setCurrentBook(AppProvider &app, std::optional<VocabularyBook> book)
    {
        app.m_currentBook = std::move(book);
    }
    static void setLimit(AppProvider &app, int limit) { app.m_dailyNewWordsLimit = limit; }
};

namespace {

constexpr qint64 kBook = 11;

// Words named prefix1 to prefixcount with only the text set. A count of 0 gives an empty list.
QList<LocalWord> named(const QString &prefix, int count)
{
    QList<LocalWord> words;
    for (int i = 1; i <= count; ++i) {
        LocalWord w;
        w.word = prefix + QString::number(i);
        words.append(w);
    }
    return words;
}

// Joins the words with single spaces, so an empty list gives "", the expectation for the case with
// no words.
QString orderText(const QList<LocalWord> &words)
{
    QStringList texts;
    for (const LocalWord &w : words)
        texts.append(w.word);
    return texts.join(QLatin1Char(' '));
}

TEST(StudyOrder, ArrangesTheSessionWords)
{
    struct Case
    {
        int reviews;
        int newWords;
        const char *order;
        const char *want;
    };
    // The case with 6 reviews and an unknown order name gives the same layout as the interleaved
    // case with 5 and 2, plus R6. The other two orders simply put one group wholly before the
    // other.
    const Case cases[] = {
        {5, 2, "interleaved", "R1 R2 N1 R3 R4 N2 R5"},
        {2, 5, "interleaved", "R1 N1 R2 N2 N3 N4 N5"},
        {4, 1, "interleaved", "R1 R2 N1 R3 R4"},
        {3, 0, "interleaved", "R1 R2 R3"},
        {0, 3, "interleaved", "N1 N2 N3"},
        {0, 0, "interleaved", ""},
        {6, 2, "something else", "R1 R2 N1 R3 R4 N2 R5 R6"},
        {2, 2, "new_first", "N1 N2 R1 R2"},
        {2, 2, "review_first", "R1 R2 N1 N2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        // arrange takes the new words first and the reviews second.
        const QList<LocalWord> arranged =
            StudyOrder::arrange(named(QStringLiteral("N"), c.newWords),
                                named(QStringLiteral("R"), c.reviews), QString::fromUtf8(c.order));
        EXPECT_EQ(orderText(arranged), QString::fromUtf8(c.want));
    }
}

TEST(StudyPlanTarget, TopUpTargetFollowsTheDailyLimit)
{
    // The pairs trace min(5 × limit, 200), raised to the limit when the limit is larger. 20 gives
    // 100, 50 gives 250 capped to 200, and 300 stays 300.
    const std::pair<int, int> cases[] = {{5, 25},    {20, 100},  {40, 200},   {50, 200},
                                         {200, 200}, {300, 300}, {1000, 1000}};
    for (const auto &[limit, target] : cases)
        EXPECT_EQ(AppProvider::_pendingTopUpTarget(limit), target) << limit;
}

class StudyPlan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The payload key is set before CryptoService is reset. The clock is then fixed at 09:00
        // local time, so "today" is the same in every test.
        qputenv("LEXDRILL_PAYLOAD_KEY", QByteArrayLiteral("0123456789abcdefABCDEF0123456789"));
        CryptoService::instance().resetForTests();
        Clock::setNowForTests(local(2025, 3, 7, 9, 0));
    }

    // A book of `words` words, each with a status-0 progress row, selected
    // as the current book.
    void seedBook(int words)
    {
        onDb([words](SQLite::Database &db) {
            addBook(db, kBook, words);
            addWords(db, kBook, 1, words);
            putUnlearned(db, kBook, 1, words);
        });
        VocabularyBook book;
        book.id = kBook;
        book.totalWords = words;
        AppProviderTestAccess::setCurrentBook(app, book);
    }

    // Marks words first..first+count-1 as first learned today.
    void learnToday(qint64 first, int count)
    {
        onDb([first, count](SQLite::Database &db) {
            for (qint64 id = first; id < first + count; ++id) {
                Progress p;
                p.wordId = id;
                p.bookId = kBook;
                p.status = 1;
                // Due at the next midnight, and first learned at 08:00 before the fixed 09:00, so
                // each word counts as new today.
                p.nextReview = localIso(2025, 3, 8, 0, 0);
                p.firstLearnedAt = localIso(2025, 3, 7, 8, 0);
                p.lastReviewed = p.firstLearnedAt;
                putProgress(db, p);
            }
        });
    }

    int queueSize() const
    {
        // The number of pending queue rows for kBook.
        return static_cast<int>(
            onDb([](SQLite::Database &db) { return queueOf(db, kBook).size(); }));
    }

    TestProfile profile;
    TestApp app;
};

TEST_F(StudyPlan, NewWordsAreTheLimitMinusTodaysNewWords)
{
    // With the default limit these numbers give 20 minus 15 today, so 5 new words, ids 16 to 20,
    // after the learned ids 1 to 15 are pruned from the queue.
    seedBook(300);
    learnToday(1, 15);
    // 60 queued unlearned words; 15 learned words are queued too and pruned.
    onDb([](SQLite::Database &db) {
        for (qint64 id = 1; id <= 75; ++id)
            putQueueEntry(db, kBook, id, id, QStringLiteral("auto"));
        Progress due;
        due.wordId = 200;
        due.bookId = kBook;
        due.status = 2;
        // Due at the day's midnight, before the fixed 09:00, so word 200 is the one review.
        due.nextReview = localIso(2025, 3, 7, 0, 0);
        due.firstLearnedAt = localIso(2025, 3, 1, 8, 0);
        putProgress(db, due);
    });
    QSignalSpy spy(&app, &AppProvider::changed);
    QCoro::waitFor(app.loadStudyQueue());

    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(app.isLoadingQueue());
    EXPECT_EQ(app.queueDate(), QStringLiteral("2025-03-07"));
    EXPECT_EQ(app.todayLearnedNewCount(), 15);
    EXPECT_EQ(app.todayLearnedNewWords().size(), 15);
    ASSERT_EQ(app.newWordQueue().size(), 5);
    EXPECT_EQ(app.newWordQueue().front().id, 16);
    EXPECT_EQ(app.newWordQueue().back().id, 20);
    ASSERT_EQ(app.reviewQueue().size(), 1);
    EXPECT_EQ(app.reviewQueue().front().id, 200);
    // The queue is topped up to 100, the target for a limit of 20.
    EXPECT_EQ(queueSize(), 100);
    // 300 minus the 15 learned today and word 200.
    EXPECT_EQ(app.unlearnedWordsCount(), 300 - 16);
    ASSERT_TRUE(app.familiarityGroup());
    EXPECT_EQ(app.familiarityGroup()->learning, 15);
    EXPECT_EQ(app.familiarityGroup()->recognized, 1);

    // The limit lowered below today's new words: no new words, reviews stay.
    AppProviderTestAccess::setLimit(app, 10);
    QCoro::waitFor(app.loadStudyQueue());
    EXPECT_TRUE(app.newWordQueue().isEmpty());
    EXPECT_EQ(app.reviewQueue().size(), 1);
}

TEST_F(StudyPlan, LimitAboveTheTopUpCeilingStillAssembles)
{
    seedBook(400);
    AppProviderTestAccess::setLimit(app, 300);
    QCoro::waitFor(app.loadStudyQueue());
    // For a limit of 300 the top-up target is 300 itself, and 400 unlearned words can fill it.
    EXPECT_EQ(queueSize(), 300);
    EXPECT_EQ(app.newWordQueue().size(), 300);
}

TEST_F(StudyPlan, PendingQueueEditsReassembleThePlan)
{
    seedBook(22);
    QCoro::waitFor(app.loadStudyQueue());
    EXPECT_EQ(app.newWordQueue().size(), 20);
    // The target of 100 exceeds the book, so all 22 unlearned words are queued.
    EXPECT_EQ(queueSize(), 22);

    QCoro::waitFor(app.addToPendingQueue({21, 22}));
    // Adding manual entries leaves only those two in the new-word queue.
    ASSERT_EQ(app.newWordQueue().size(), 2); // manual entries replace the automatic ones
    EXPECT_EQ(app.newWordQueue().front().id, 21);
    EXPECT_EQ(app.newWordQueue().front().source, QStringLiteral("manual"));

    // "重新选词": the cleared words are skipped for today, the reload draws
    // fresh ones.
    QCoro::waitFor(app.clearPendingQueue());
    EXPECT_EQ(queueSize(), 20);
    EXPECT_EQ(app.newWordQueue().size(), 20);
    EXPECT_EQ(app.newWordQueue().back().id, 20);
    // One second past the next midnight, when the skip has lapsed and the full 22 come back.
    Clock::setNowForTests(local(2025, 3, 8, 0, 0, 1));
    QCoro::waitFor(app.loadStudyQueue());
    EXPECT_EQ(queueSize(), 22);
}

TEST_F(StudyPlan, NoCurrentBookChangesNothing)
{
    QSignalSpy spy(&app, &AppProvider::changed);
    QCoro::waitFor(app.loadStudyQueue());
    QCoro::waitFor(app.addToPendingQueue({1}));
    QCoro::waitFor(app.clearPendingQueue());
    // Without a current book no call emits changed or sets the queue date.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(app.queueDate().isEmpty());
}

TEST_F(StudyPlan, FailedAssemblyResetsTheLoadingFlag)
{
    seedBook(5);
    // Dropping books makes a later step of the assembly fail.
    onDb([](SQLite::Database &db) { db.exec("DROP TABLE books"); });
    QSignalSpy spy(&app, &AppProvider::changed);
    EXPECT_ANY_THROW(awaitTask(app.loadStudyQueue()));
    EXPECT_FALSE(app.isLoadingQueue());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(app.newWordQueue().size(), 5); // steps before the failure keep their values
}

TEST_F(StudyPlan, SessionTimeIsRecordedFromThreeSeconds)
{
    seedBook(1);
    const struct
    {
        int msecs;
        int wantSeconds;
    } cases[] = {{2900, 0}, {3000, 3}, {61500, 61}};
    int total = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msecs);
        app.startStudySession();
        EXPECT_EQ(app.sessionDate(), QStringLiteral("2025-03-07"));
        Clock::advanceForTests(c.msecs);
        QCoro::waitFor(app.endStudySession());
        // Ending a session clears both its start time and its date.
        EXPECT_FALSE(app.sessionStartTime());
        EXPECT_FALSE(app.sessionDate());
        // The disposal of the screen after its back action adds nothing.
        QCoro::waitFor(app.endStudySessionDurationOnly());
        total += c.wantSeconds;
        const auto log =
            onDb([](SQLite::Database &db) { return logOf(db, QStringLiteral("2025-03-07")); });
        // No log row counts as 0. The total accumulates because every session falls on the same
        // day.
        EXPECT_EQ(log ? log->seconds : 0, total);
    }
}

} // namespace
