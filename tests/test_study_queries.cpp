// lexdrill-test: time-zones
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <gtest/gtest.h>

using namespace StudySeed;

namespace {

// Tests the store's single-purpose study reads against rows written directly. It covers which
// reviews are due as the local clock crosses midnight, today's learned counts and their order, the
// familiarity and status summaries, decryption of stored word fields, the word list on both sides
// of the background-decryption threshold, and the 30-day heatmap and log list. The fixture sets
// the payload key, resets the crypto service and fixes the clock at 15:00 local on 2025-03-07;
// tests move the clock where the day boundary matters.
constexpr qint64 kBook = 3;
const QByteArray kKey = QByteArrayLiteral("0123456789abcdefABCDEF0123456789");

class StudyQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("LEXDRILL_PAYLOAD_KEY", kKey);
        CryptoService::instance().resetForTests();
        Clock::setNowForTests(local(2025, 3, 7, 15, 0));
    }

    // A progress row of the book with only the word and status set; the rest keep their defaults.
    static Progress row(qint64 wordId, int status)
    {
        Progress p;
        p.wordId = wordId;
        p.bookId = kBook;
        p.status = status;
        return p;
    }

    // Sorted, so comparisons with this helper ignore the order of the rows.
    static QList<qint64> ids(const QList<LocalWord> &words)
    {
        QList<qint64> out;
        for (const LocalWord &w : words)
            out.append(w.id);
        std::sort(out.begin(), out.end());
        return out;
    }

    TestProfile profile;
    DbService &store = DbService::instance();
};

TEST_F(StudyQueries, DueTodayFollowsTheLocalDayAroundMidnight)
{
    onDb([](SQLite::Database &db) {
        addBook(db, kBook, 6);
        addWords(db, kBook, 1, 6);
        struct Due
        {
            qint64 id;
            int status;
            QString nextReview;
        };
        const Due rows[] = {
            {1, 2, localIso(2025, 3, 7, 0, 0)}, // today's midnight
            {2, 1, localIso(2025, 3, 1, 0, 0)}, // overdue
            {3, 2, localIso(2025, 3, 8, 0, 0)}, // tomorrow
            {4, 3, localIso(2025, 3, 1, 0, 0)}, // removed: never due
            {5, 0, localIso(2025, 3, 1, 0, 0)}, // unlearned
        };
        for (const Due &d : rows) {
            Progress p = row(d.id, d.status);
            p.nextReview = d.nextReview;
            putProgress(db, p);
        }
    });

    struct Moment
    {
        QDateTime now;
        QList<qint64> due;
    };
    // Word 1 is due from 00:00 on the 7th. Word 3 joins only at midnight of the 8th, not at
    // 23:59:59.999 of the 7th. Words 4 and 5 never join.
    const Moment moments[] = {
        {local(2025, 3, 7, 0, 0, 0), {1, 2}},
        {local(2025, 3, 7, 23, 59, 59, 999), {1, 2}},
        {local(2025, 3, 8, 0, 0, 0), {1, 2, 3}},
    };
    for (const Moment &m : moments) {
        SCOPED_TRACE(DateTimeText::toLocalIso(m.now).toStdString());
        Clock::setNowForTests(m.now);
        EXPECT_EQ(ids(QCoro::waitFor(store.getTodayReviewQueue(kBook))), m.due);
    }

    // The clock is still at midnight of the 8th, so three words are due: 2 (Mar 1), 1 (Mar 7), 3
    // (Mar 8), by review time.
    const auto withProgress = QCoro::waitFor(store.getTodayReviewQueueWithProgress(kBook));
    ASSERT_EQ(withProgress.size(), 3);
    EXPECT_EQ(withProgress.at(0).value(QStringLiteral("id")).toLongLong(), 2); // earliest first
    EXPECT_EQ(withProgress.at(2).value(QStringLiteral("id")).toLongLong(), 3);
    EXPECT_EQ(withProgress.at(0).value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(withProgress.at(0).value(QStringLiteral("word")).toString(), QStringLiteral("w2"));
    // The map carries progress columns even when the seed left them unset.
    EXPECT_TRUE(withProgress.at(0).contains(QStringLiteral("recognized_count")));
}

TEST_F(StudyQueries, TodaysLearnedWordsAndCounts)
{
    const QString today = QStringLiteral("2025-03-07");
    onDb([](SQLite::Database &db) {
        addBook(db, kBook, 10);
        addWords(db, kBook, 1, 10);
        // 1: first learned today, reviewed again today -> new only.
        Progress p = row(1, 1);
        p.firstLearnedAt = localIso(2025, 3, 7, 0, 0, 5);
        p.lastReviewed = localIso(2025, 3, 7, 14, 0);
        putProgress(db, p);
        // 2: learned yesterday, graded today -> review.
        p = row(2, 2);
        p.firstLearnedAt = localIso(2025, 3, 6, 23, 59);
        p.lastReviewed = localIso(2025, 3, 7, 9, 0);
        putProgress(db, p);
        // 3: learned today later than 1 -> listed first.
        p = row(3, 2);
        p.firstLearnedAt = localIso(2025, 3, 7, 10, 0);
        p.lastReviewed = *p.firstLearnedAt;
        putProgress(db, p);
        // 4: reviewed today without a first-learned moment -> review.
        p = row(4, 1);
        p.lastReviewed = localIso(2025, 3, 7, 8, 0);
        putProgress(db, p);
        // 5: put back to status 0 today: counts nowhere.
        p = row(5, 0);
        p.firstLearnedAt = localIso(2025, 3, 7, 8, 0);
        p.lastReviewed = localIso(2025, 3, 7, 8, 0);
        putProgress(db, p);
    });

    const TodayLearnedCounts counts =
        QCoro::waitFor(store.getTodayLearnedCountForBook(kBook, today));
    // Words 1 and 3 count as new; 2 and 4 as reviews; word 1's review today does not count it
    // twice, and word 5 counts nowhere.
    EXPECT_EQ(counts, (TodayLearnedCounts{2, 2}));
    // A book with no rows gives zero for both counts.
    EXPECT_EQ(QCoro::waitFor(store.getTodayLearnedCountForBook(99, today)),
              (TodayLearnedCounts{0, 0}));

    const auto learned = QCoro::waitFor(store.getTodayLearnedNewWords(kBook, today));
    // Only words first learned today, latest first: 3 at 10:00 before 1 at 00:00:05.
    ASSERT_EQ(learned.size(), 2);
    EXPECT_EQ(learned.at(0).id, 3);
    EXPECT_EQ(learned.at(1).id, 1);
}

TEST_F(StudyQueries, FamiliarityStatusAndUnlearnedCounts)
{
    onDb([](SQLite::Database &db) {
        addBook(db, kBook, 10);
        addWords(db, kBook, 1, 10);
        // Ids 1..7 get these statuses: three at 1, two at 2, one removed and one at 0.
        const int statuses[] = {1, 1, 1, 2, 2, 3, 0};
        qint64 id = 0;
        for (int status : statuses) {
            Progress p = row(++id, status);
            p.repetitions = id == 2 ? 3 : 0; // one vague word
            putProgress(db, p);
        }
        // Words 8..10 have no progress row.
    });
    // Of the ten words, five are learned, one is removed and four are unlearned: word 7 at status
    // 0 plus the three without rows.
    EXPECT_EQ(QCoro::waitFor(store.getFamiliarityGroup(kBook)),
              (WordFamiliarityGroup{4, 2, 1, 2, 1}));
    EXPECT_EQ(QCoro::waitFor(store.getStatusSummary(kBook)), (StatusSummary{3, 2, 1, 4}));
    EXPECT_EQ(QCoro::waitFor(store.getUnlearnedWordsCount(kBook)), 4);
    EXPECT_EQ(QCoro::waitFor(store.getStatusSummary(42)), StatusSummary{});

    // A catalogue that shrank below the learned words never goes negative.
    onDb([](SQLite::Database &db) { db.exec("UPDATE books SET total_words = 3"); });
    EXPECT_EQ(QCoro::waitFor(store.getFamiliarityGroup(kBook)).unlearned, 0);
    // With no book row, there is no total at all and the unlearned count is still 0.
    onDb([](SQLite::Database &db) { db.exec("DELETE FROM books"); });
    EXPECT_EQ(QCoro::waitFor(store.getFamiliarityGroup(kBook)).unlearned, 0);
}

TEST_F(StudyQueries, WordRowsAreDecryptedOnlyWhereStoredEncrypted)
{
    onDb([](SQLite::Database &db) {
        addBook(db, kBook, 4);
        addWords(db, kBook, 1, 4, kKey); // even ids encrypted
        Progress p = row(2, 2);
        p.nextReview = localIso(2025, 3, 1, 0, 0);
        putProgress(db, p);
    });
    // Only word 2 is due; its fields must come back decrypted.
    const auto due = QCoro::waitFor(store.getTodayReviewQueue(kBook));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due.at(0).definition, QStringLiteral("def 2"));
    EXPECT_EQ(due.at(0).pos, QStringLiteral("n."));
    EXPECT_EQ(due.at(0).sentences, QStringList{QStringLiteral("This is sentence 2.")});
    EXPECT_EQ(due.at(0).translations, QStringList{QStringLiteral("这是句子 2")});
    EXPECT_EQ(due.at(0).antonyms, QStringList{QStringLiteral("ant2")});

    // Every word of the book, with its definition and book id but no word text.
    const auto definitions = QCoro::waitFor(store.getWordDefinitions(kBook));
    ASSERT_EQ(definitions.size(), 4);
    for (const LocalWord &w : definitions) {
        EXPECT_EQ(w.definition, QStringLiteral("def ") + QString::number(w.id));
        EXPECT_EQ(w.bookId, kBook);
        EXPECT_TRUE(w.word.isEmpty());
    }
}

TEST_F(StudyQueries, WordListDecryptsLargeBooksInTheBackground)
{
    // 999 rows are decrypted inside the store's job, 1000 by a pool worker:
    // both paths must give the same rows.
    struct Case
    {
        qint64 book;
        int words;
    };
    // The first book's ids run 1..999. firstId then moves to 1001, so the second book's ids run
    // 1001..2000.
    const Case cases[] = {{kBook, 999}, {kBook + 1, 1000}};
    qint64 firstId = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        onDb([&c, firstId](SQLite::Database &db) {
            addBook(db, c.book, c.words);
            addWords(db, c.book, firstId, c.words, kKey);
            // Word firstId + 1 gets a progress row with forgetCount 2; firstId has none.
            Progress p = row(firstId + 1, 2);
            p.bookId = c.book;
            p.forgetCount = 2;
            putProgress(db, p);
            // The last word's order goes to 0, so it is listed first.
            db.exec("UPDATE words SET order_index = 0 WHERE id = " +
                    std::to_string(firstId + c.words - 1));
        });
        const auto rows = QCoro::waitFor(store.getWordsWithProgress(c.book));
        ASSERT_EQ(rows.size(), c.words);
        const qint64 last = firstId + c.words - 1;
        EXPECT_EQ(rows.at(0).id, last);
        // After the last word come firstId at index 1 and firstId + 1 at index 2.
        const WordListRow &second = rows.at(2); // firstId + 1, encrypted (even)
        EXPECT_EQ(second.id, firstId + 1);
        EXPECT_EQ(second.word, QStringLiteral("w") + QString::number(firstId + 1));
        EXPECT_EQ(second.definition, QStringLiteral("def ") + QString::number(firstId + 1));
        EXPECT_EQ(second.phonetic,
                  QStringLiteral("/p") + QString::number(firstId + 1) + QLatin1Char('/'));
        EXPECT_EQ(second.status, 2);
        EXPECT_EQ(second.forgetCount, 2);
        EXPECT_EQ(second.toMap().value(QStringLiteral("forget_count")).toInt(), 2);
        EXPECT_EQ(rows.at(1).definition, QStringLiteral("def ") + QString::number(firstId));
        // firstId has no progress row: its status is empty, and NULL in the map.
        EXPECT_FALSE(rows.at(1).status);
        EXPECT_TRUE(rows.at(1).toMap().value(QStringLiteral("status")).isNull());
        firstId += c.words + 1; // keeps firstId + 1 even, so encrypted
    }
}

TEST_F(StudyQueries, LogsAndThirtyDayHeatmap)
{
    // Each anchor is today's local date; the first crosses the spring
    // daylight saving change of zones that have one.
    const QDateTime anchors[] = {local(2025, 3, 20, 0, 30), local(2025, 11, 3, 23, 45),
                                 local(2025, 1, 1, 12, 0)};
    for (const QDateTime &now : anchors) {
        SCOPED_TRACE(DateTimeText::toLocalIso(now).toStdString());
        Clock::setNowForTests(now);
        const QDate today = now.date();
        onDb([today](SQLite::Database &db) {
            db.exec("DELETE FROM study_logs");
            SQLite::Statement insert(db, "INSERT INTO study_logs VALUES (?, ?, ?, ?)");
            // Writes one log row per call; the statement is reset so it can be bound again.
            const auto put = [&insert](const QDate &d, int n, int r, int s) {
                insert.bind(1, DateTimeText::dayText(d).toStdString());
                insert.bind(2, n);
                insert.bind(3, r);
                insert.bind(4, s);
                insert.exec();
                insert.reset();
            };
            put(today, 5, 7, 300);
            // 29 days back is the first day of the window; 40 days back lies outside it but still
            // counts as a log.
            put(today.addDays(-29), 1, 0, 0);
            put(today.addDays(-40), 9, 9, 9);
        });
        const auto days = QCoro::waitFor(store.getStudyHeatmapData());
        // Thirty consecutive days ending today; days without a row come back with zero counts.
        ASSERT_EQ(days.size(), 30);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(days.at(i).date, DateTimeText::dayText(today.addDays(i - 29)));
        EXPECT_EQ(days.back(), (DailyStudyActivity{DateTimeText::dayText(today), 5, 7, 300}));
        EXPECT_EQ(days.back().date, today.toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_EQ(days.front().newWordsCount, 1);
        int otherCounts = 0;
        // Only the first and last days have data, so the days between must sum to zero.
        for (int i = 1; i < 29; ++i)
            otherCounts += days.at(i).newWordsCount + days.at(i).studyDurationSeconds;
        EXPECT_EQ(otherCounts, 0);

        const auto logs = QCoro::waitFor(store.getStudyLogs());
        // The logs are not limited to the window, so the 40-day-old row is included and comes
        // last.
        ASSERT_EQ(logs.size(), 3);
        EXPECT_EQ(logs.front().date, DateTimeText::dayText(today)); // newest first
        EXPECT_EQ(logs.back().newWordsCount, 9);
    }
}

} // namespace
