// lexdrill-test: time-zones
#include "services/app_provider.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "support/study_seed.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace StudySeed;

// Writes AppProvider's current book directly, so a test can set or clear it without loading a book
// through the app.
class AppProviderTestAccess
{
public:
    static void setCurrentBook(AppProvider &app, std::optional<VocabularyBook> book)
    {
        app.m_currentBook = std::move(book);
    }
};

namespace {

constexpr qint64 kBook = 5;

// Each test starts on 7 March 2025 at 10:00 local time, with book 5 holding ten unlearned words,
// ids 1 to 10, every one queued, and that book set as current.
class Grading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The key is set and the cached key reset before anything else runs, so the service
        // derives it from this value.
        qputenv("LEXDRILL_PAYLOAD_KEY", QByteArrayLiteral("0123456789abcdefABCDEF0123456789"));
        CryptoService::instance().resetForTests();
        Clock::setNowForTests(local(2025, 3, 7, 10, 0));
        onDb([](SQLite::Database &db) {
            addBook(db, kBook, 10);
            addWords(db, kBook, 1, 10);
            putUnlearned(db, kBook, 1, 10);
            for (qint64 id = 1; id <= 10; ++id)
                putQueueEntry(db, kBook, id, id, QStringLiteral("auto"));
        });
        VocabularyBook book;
        book.id = kBook;
        book.totalWords = 10;
        // With a current book, grading refreshes the counts read below; the test without one shows
        // what happens otherwise.
        AppProviderTestAccess::setCurrentBook(app, book);
    }

    static LocalWord word(qint64 id)
    {
        LocalWord w;
        w.id = id;
        w.bookId = kBook;
        w.word = QStringLiteral("w") + QString::number(id);
        return w;
    }

    // Throws when no progress row exists, so a test fails at once instead of reading an empty
    // result.
    WordProgress progress(qint64 id) const
    {
        const auto p = QCoro::waitFor(DbService::instance().getProgress(id, kBook));
        if (!p)
            throw std::runtime_error("no progress");
        return *p;
    }

    std::optional<LogRow> log(const QString &day) const
    {
        return onDb([day](SQLite::Database &db) { return logOf(db, day); });
    }

    bool queued(qint64 id) const
    {
        return onDb([](SQLite::Database &db) { return queueIdsOf(db, kBook); }).contains(id);
    }

    // Blocks until the asynchronous submission has finished.
    void grade(qint64 id, int g) { awaitTask(app.submitWordGrade(word(id), g)); }

    TestProfile profile;
    TestApp app;
};

TEST_F(Grading, OneGradeOfANewWord)
{
    struct Case
    {
        int grade;
        int status, repetitions, interval;
        double easeFactor;
        int forget, vague, recognized, removed;
        QDateTime nextReview;
    };
    // Ease factors step down from 2.5: grade 2 gives 2.5 − 0.32 = 2.18, grade 1 gives 2.5 − 0.54 =
    // 1.96. Grades 4, 2 and 1 put the next review at midnight one or two days ahead. Grade 100
    // removes the word and sets the exact time 99999 days later, not a midnight.
    const Case cases[] = {
        {4, 2, 1, 2, 2.5, 0, 0, 1, 0, local(2025, 3, 9, 0, 0)},
        {2, 1, 0, 2, 2.18, 0, 1, 0, 0, local(2025, 3, 9, 0, 0)},
        {1, 1, 0, 1, 1.96, 1, 0, 0, 0, local(2025, 3, 8, 0, 0)},
        {100, 3, 1, 99999, 5.0, 0, 0, 0, 1,
         local(2025, 3, 7, 10, 0).addSecs(qint64(99999) * 24 * 3600)},
    };
    // Each case grades a fresh word, ids 1 to 4, so the cases do not affect each other.
    qint64 id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grade);
        grade(++id, c.grade);
        const WordProgress p = progress(id);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.repetitions, c.repetitions);
        EXPECT_EQ(p.interval, c.interval);
        EXPECT_NEAR(p.easeFactor, c.easeFactor, 1e-9);
        EXPECT_EQ(p.forgetCount, c.forget);
        EXPECT_EQ(p.vagueCount, c.vague);
        EXPECT_EQ(p.recognizedCount, c.recognized);
        EXPECT_EQ(p.removedCount, c.removed);
        EXPECT_EQ(p.nextReview, c.nextReview);
        EXPECT_EQ(p.firstLearnedAt, Clock::now());
        EXPECT_EQ(p.lastReviewed, Clock::now());
        EXPECT_EQ(p.updatedAt, Clock::now());
        EXPECT_FALSE(queued(id));
    }
    // Four new words on the 7th and no reviews; six of the ten words stay unlearned.
    EXPECT_EQ(log(QStringLiteral("2025-03-07")), (LogRow{4, 0, 0}));
    EXPECT_EQ(app.todayLearnedNewCount(), 4);
    EXPECT_EQ(app.todayLearnedReviewCount(), 0);
    ASSERT_TRUE(app.familiarityGroup());
    EXPECT_EQ(*app.familiarityGroup(), (WordFamiliarityGroup{6, 2, 0, 1, 1}));
    EXPECT_EQ(app.unlearnedWordsCount(), 6);
}

TEST_F(Grading, AWordCountsOncePerDay)
{
    // Forgotten and then recognised on the same day: both counters rise, but the day logs one new
    // word.
    grade(1, 1);
    grade(1, 4);
    WordProgress p = progress(1);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.repetitions, 1);
    EXPECT_EQ(p.interval, 2);
    EXPECT_EQ(p.forgetCount, 1);
    EXPECT_EQ(p.recognizedCount, 1);
    EXPECT_EQ(log(QStringLiteral("2025-03-07")), (LogRow{1, 0, 0}));
    EXPECT_EQ(app.todayLearnedNewCount(), 1);

    // Two days later the same word is a review, counted once; its first
    // learned time stays.
    const QDateTime learned = *p.firstLearnedAt;
    Clock::setNowForTests(local(2025, 3, 9, 8, 0));
    grade(1, 4);
    // The second review on the 9th raises vagueCount but is not counted again in the day's log.
    grade(1, 2);
    p = progress(1);
    EXPECT_EQ(p.firstLearnedAt, learned);
    EXPECT_EQ(p.vagueCount, 1);
    EXPECT_EQ(log(QStringLiteral("2025-03-09")), (LogRow{0, 1, 0}));
    EXPECT_EQ(app.todayLearnedReviewCount(), 1);
}

TEST_F(Grading, RemovedWordPutBackByHandIsNewAgain)
{
    // Grade 100 removes word 3; it is then queued again by hand three days later.
    grade(3, 100);
    Clock::setNowForTests(local(2025, 3, 10, 9, 0));
    QCoro::waitFor(DbService::instance().addToPendingQueue(kBook, {3}));
    grade(3, 4);
    const WordProgress p = progress(3);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.removedCount, 1);
    EXPECT_EQ(p.repetitions, 1);
    EXPECT_EQ(p.firstLearnedAt, local(2025, 3, 7, 10, 0));
    // Graded again, it is counted as a new word on the 10th, while its first learned time stays
    // the 7th.
    EXPECT_EQ(log(QStringLiteral("2025-03-10")), (LogRow{1, 0, 0}));
}

TEST_F(Grading, SessionPastMidnightKeepsItsDayForFirstLearned)
{
    Clock::setNowForTests(local(2025, 3, 7, 23, 58));
    app.startStudySession();
    // The session began at 23:58 on the 7th; the grade happens at 00:01:30.250 on the 8th.
    Clock::setNowForTests(local(2025, 3, 8, 0, 1, 30, 250));
    grade(2, 4);
    // The first learned time takes its date from the session's day and its time of day from the
    // grade: the 7th at 00:01:30.250.
    EXPECT_EQ(progress(2).firstLearnedAt, local(2025, 3, 7, 0, 1, 30, 250));
    EXPECT_EQ(progress(2).lastReviewed, local(2025, 3, 8, 0, 1, 30, 250));
    // The counter goes to the day its statement ran.
    EXPECT_FALSE(log(QStringLiteral("2025-03-07")));
    EXPECT_EQ(log(QStringLiteral("2025-03-08")), (LogRow{1, 0, 0}));

    // Graded again in the same session: its last review is on the 8th, the
    // day this grade's counter would go to, so the word is not counted
    // twice on the 8th although the session began on the 7th.
    Clock::setNowForTests(local(2025, 3, 8, 0, 2));
    grade(2, 4);
    EXPECT_EQ(log(QStringLiteral("2025-03-08")), (LogRow{1, 0, 0}));
    EXPECT_EQ(app.todayLearnedReviewCount(), 0);

    // A word first counted on the 7th is counted once on the 8th, as a review.
    Clock::setNowForTests(local(2025, 3, 7, 23, 59));
    // Word 3 is counted as new on the 7th, one minute before midnight.
    grade(3, 1);
    EXPECT_EQ(log(QStringLiteral("2025-03-07")), (LogRow{1, 0, 0}));
    Clock::setNowForTests(local(2025, 3, 8, 0, 3));
    grade(3, 4);
    grade(3, 4);
    // Two grades after midnight add one review on the 8th, next to word 2's new count.
    EXPECT_EQ(log(QStringLiteral("2025-03-08")), (LogRow{1, 1, 0}));
}

TEST_F(Grading, WithoutACurrentBookTheCountsAreNotRefreshed)
{
    AppProviderTestAccess::setCurrentBook(app, std::nullopt);
    QSignalSpy spy(&app, &AppProvider::changed);
    grade(4, 4);
    // The changed signal is still sent once, but the familiarity group and unlearned count are not
    // loaded.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(progress(4).status, 2);
    EXPECT_EQ(log(QStringLiteral("2025-03-07")), (LogRow{1, 0, 0}));
    EXPECT_FALSE(app.familiarityGroup());
    EXPECT_EQ(app.unlearnedWordsCount(), 0);
}

TEST_F(Grading, AFailedGradeRecordsNothing)
{
    grade(5, 1); // logged today already, so a later grade of it writes no counter
    const WordProgress before = progress(5);
    const int newCount = app.todayLearnedNewCount();
    const auto familiarity = app.familiarityGroup();
    onDb([](SQLite::Database &db) {
        // The trigger aborts any insert into study_logs, so a grade that must write the day's
        // counter fails.
        db.exec("CREATE TRIGGER fail_log BEFORE INSERT ON study_logs "
                "BEGIN SELECT RAISE(ABORT, 'forced'); END");
    });

    QSignalSpy spy(&app, &AppProvider::changed);
    Clock::setNowForTests(local(2025, 3, 7, 11, 0));
    // Word 6 is new today, so its grade needs a log insert and fails; the checks that follow show
    // no signal, no progress written, the word still queued and the counts unchanged.
    EXPECT_ANY_THROW(grade(6, 4));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(progress(6).status, 0);
    EXPECT_FALSE(progress(6).lastReviewed);
    EXPECT_TRUE(queued(6));
    EXPECT_EQ(app.todayLearnedNewCount(), newCount);
    EXPECT_EQ(app.familiarityGroup(), familiarity);
    EXPECT_EQ(log(QStringLiteral("2025-03-07")), (LogRow{1, 0, 0}));

    // A grade that logs nothing does not touch the log table and goes through.
    grade(5, 4);
    EXPECT_EQ(progress(5).status, 2);
    EXPECT_NE(progress(5), before);
}

} // namespace
