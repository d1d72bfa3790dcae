// lexdrill-test: time-zones
// The review queue page through its real widgets offscreen: what is due,
// in which order, and dates written as the learner's local day.
#include "navigation/navigator.h"
#include "screens/review_queue_screen.h"
#include "services/db_service.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/clock.h"

#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace StudySeed;

namespace {

// The one book id shared by the seeding, the progress rows and the screen under test.
constexpr qint64 kBook = 3;

// The expected text in the zone the suite runs in (the suite runs in each).
QString inZone(const char *shanghai, const char *newYork, const char *utc)
{
    // Any TZ value other than the two named zones, including an unset TZ, selects the Shanghai
    // text.
    const QByteArray zone = qgetenv("TZ");
    if (zone == "America/New_York")
        return QString::fromUtf8(newYork);
    if (zone == "UTC")
        return QString::fromUtf8(utc);
    return QString::fromUtf8(shanghai);
}

// Each test seeds a ten-word book, adds progress rows with put(), and only then calls open(). The
// screen reads the database when it opens, so rows added after open() would not appear.
class ReviewQueue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is fixed at 10:00 local on 7 March before anything is read, so "due today"
        // comparisons do not depend on when the suite runs.
        Clock::setNowForTests(local(2025, 3, 7, 10, 0));
        onDb([](SQLite::Database &db) {
            addBook(db, kBook, 10);
            addWords(db, kBook, 1, 10);
            putUnlearned(db, kBook, 1, 10);
        });
    }

    // A learned word's progress row.
    static void put(qint64 wordId, int status, int repetitions, const QString &nextReview,
                    std::optional<QString> lastReviewed = std::nullopt,
                    std::optional<QString> firstLearnedAt = std::nullopt)
    {
        // lastReviewed and firstLearnedAt default to no value. The row is captured into the lambda
        // by value.
        Progress row;
        row.wordId = wordId;
        row.bookId = kBook;
        row.status = status;
        row.repetitions = repetitions;
        row.nextReview = nextReview;
        row.lastReviewed = std::move(lastReviewed);
        row.firstLearnedAt = std::move(firstLearnedAt);
        onDb([row](SQLite::Database &db) { putProgress(db, row); });
    }

    // Builds a home page under a Navigator inside a shown window and waits until it is exposed. It
    // then pushes the screen and waits up to 10 s for loading to end. processEvents lets queued
    // updates land before the test reads the widgets.
    ReviewQueueScreen &open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        auto *home = new Page;
        home->setObjectName(QStringLiteral("home"));
        navigator = new Navigator(home);
        layout->addWidget(navigator);
        window->resize(520, 600);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        screen = new ReviewQueueScreen(kBook);
        navigator->pushPage(screen);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !screen->isLoading(); }, 10000));
        QCoreApplication::processEvents();
        return *screen;
    }

    TestProfile profile;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    // A QPointer becomes null when the page is deleted, which the Escape check waits on.
    QPointer<ReviewQueueScreen> screen;
};

} // namespace

// Null and empty values show a dash, and zoneless text keeps its own day. Texts with a zone are
// shown as the local day: 23:30Z is 07:30 on the 8th in Shanghai (UTC+8), and 02:00Z is 21:00 on
// the 6th in New York (UTC−5). Likewise, 01:00+08:00 is 17:00 UTC on the 6th. Unparsable text
// keeps its first ten characters.
TEST(ReviewQueueDates, FormatDateConvertsToTheLocalDay)
{
    struct Case
    {
        QVariant value;
        QString expected;
    };
    const Case cases[] = {
        {QVariant(), QStringLiteral("—")},
        {QString(), QStringLiteral("—")},
        // Stored local form: its own day in every zone.
        {QStringLiteral("2025-03-07T23:30:00.000"), QStringLiteral("2025-03-07")},
        {QStringLiteral("2025-03-07T00:00:00"), QStringLiteral("2025-03-07")},
        // Wire form in UTC: late evening is already tomorrow in Shanghai.
        {QStringLiteral("2025-03-07T23:30:00.000Z"),
         inZone("2025-03-08", "2025-03-07", "2025-03-07")},
        // Early morning UTC is still yesterday in New York.
        {QStringLiteral("2025-03-07T02:00:00Z"), inZone("2025-03-07", "2025-03-06", "2025-03-07")},
        {QStringLiteral("2025-03-07T20:00:00+08:00"),
         inZone("2025-03-07", "2025-03-07", "2025-03-07")},
        {QStringLiteral("2025-03-07T01:00:00+08:00"),
         inZone("2025-03-07", "2025-03-06", "2025-03-06")},
        // Not a date-time: short texts as they are, longer ones cut to ten.
        {QStringLiteral("soon"), QStringLiteral("soon")},
        {QStringLiteral("not-a-date-at-all"), QStringLiteral("not-a-date")},
        {QStringLiteral("2025-13-45T99:00:00"), QStringLiteral("2025-13-45")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReviewQueueScreen::_formatDate(c.value), c.expected)
            << c.value.toString().toStdString();
}

// Now is 10:00 on the 7th, so word 4 (due the 6th) and word 2 (due 00:00 on the 7th) are due. Word
// 5 (due the 8th) is not, and word 6 is left out by its status 3 despite a past date. Rows are
// ordered by the earliest next review first.
TEST_F(ReviewQueue, DueWordsEarliestFirstWithTheirProgress)
{
    // Word 4: due yesterday, reviewed late on the 5th UTC (the 6th in Shanghai).
    put(4, 2, 3, localIso(2025, 3, 6, 0, 0), QStringLiteral("2025-03-05T22:00:00.000Z"),
        localIso(2025, 2, 20, 9, 0));
    // Word 2: due today, never counted as first learned, graded vague (0 repetitions).
    put(2, 1, 0, localIso(2025, 3, 7, 0, 0), localIso(2025, 3, 5, 18, 0));
    // Not due: tomorrow, or removed.
    put(5, 2, 1, localIso(2025, 3, 8, 0, 0));
    put(6, 3, 1, localIso(2025, 3, 1, 0, 0));

    ReviewQueueScreen &s = open();
    auto *table = s.findChild<QTableView *>(QStringLiteral("reviewQueueTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(s.findChild<QLabel *>(QStringLiteral("reviewQueueSummary"))->text(),
              QStringLiteral("今日待复习 2 词"));
    const QAbstractItemModel *model = table->model();
    ASSERT_EQ(model->rowCount(), 2);
    ASSERT_EQ(model->columnCount(), 5);
    const QStringList headers = {QStringLiteral("#"), QStringLiteral("单词"),
                                 QStringLiteral("首次学习"), QStringLiteral("已重复"),
                                 QStringLiteral("上次复习")};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), headers[c]);

    auto cell = [&](int row, int column) {
        return model->index(row, column).data().toString();
    };
    auto muted = [&](int row, int column) {
        return model->index(row, column).data(ReviewQueueScreen::MutedRole).toBool();
    };
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("w4"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("2025-02-20"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("3"));
    EXPECT_FALSE(muted(0, 3));
    // 22:00Z on the 5th is 06:00 on the 6th in Shanghai but 17:00 on the 5th in New York and in
    // UTC.
    EXPECT_EQ(cell(0, 4), inZone("2025-03-06", "2025-03-05", "2025-03-05"));

    EXPECT_EQ(cell(1, 0), QStringLiteral("2"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("w2"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("—"));
    // A missing first-learned date shows a dash marked muted. Zero repetitions are also muted,
    // while a real last-review date is not.
    EXPECT_TRUE(muted(1, 2));
    EXPECT_EQ(cell(1, 3), QStringLiteral("0"));
    EXPECT_TRUE(muted(1, 3));
    EXPECT_EQ(cell(1, 4), QStringLiteral("2025-03-05"));
    EXPECT_FALSE(muted(1, 4));

    // Fixed columns keep their widths; the word column takes the rest.
    const int widths[] = {36, -1, 76, 52, 76};
    // A width of -1 marks the stretching word column, which is skipped here and checked only for
    // being wider than 100.
    for (int c = 0; c < 5; ++c) {
        if (widths[c] > 0) {
            EXPECT_EQ(table->columnWidth(c), widths[c]) << c;
        }
    }
    EXPECT_GT(table->columnWidth(1), 100);

    // Back leaves the page.
    QTest::keyClick(table, Qt::Key_Escape);
    // Escape pops the page, and the QPointer turns null once the screen is deleted.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !screen; }, 5000));
}

// The only progress row is due tomorrow, so no word is due; the empty view must show and the table
// must stay hidden.
TEST_F(ReviewQueue, NothingDueShowsTheEmptyView)
{
    put(5, 2, 1, localIso(2025, 3, 8, 0, 0));
    ReviewQueueScreen &s = open();
    EXPECT_TRUE(s.findChild<QWidget *>(QStringLiteral("reviewQueueEmpty"))->isVisible());
    EXPECT_FALSE(s.findChild<QWidget *>(QStringLiteral("reviewQueueTable"))->isVisible());
    EXPECT_EQ(s.findChild<QLabel *>(QStringLiteral("reviewQueueEmptyTitle"))->text(),
              QStringLiteral("今日无需复习的单词"));
}

TEST_F(ReviewQueue, AFailedReadShowsTheEmptyView)
{
    // Resetting the database service to the profile path before opening makes the screen's read
    // fail. The screen must still end in the empty view rather than the table.
    DbService::instance().resetForTests(profile.path());
    ReviewQueueScreen &s = open();
    EXPECT_TRUE(s.findChild<QWidget *>(QStringLiteral("reviewQueueEmpty"))->isVisible());
}
