// lexdrill-test: time-zones
// The test tab through real widgets offscreen: scope counts, the root-affix
// rule, the messages instead of a test, the 600-pixel breakpoint and the
// refresh after a test.
#include "navigation/navigator.h"
#include "navigation/page.h"
#include "screens/test_screen.h"
#include "services/app_provider.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/page_window.h"
#include "support/study_seed.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "widgets/clickable_card.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace StudySeed;

namespace {

// Book id shared by every seeded row, by the current book and by the word graded in
// StartingATestAndRefreshingAfterIt.
constexpr qint64 kBook = 9;

// Fixture for the test tab: a frozen clock, an application with its own profile, and a page window
// that hosts the screen. seed() must run before open() for counts to show.
// RootAffixBooksCannotBeSpelled calls seed() and open() several times in one test.
class TestTab : public ::testing::Test
{
protected:
    // The clock is held at 10:00 local time on the seeded "today". Progress stamped 9:00 that day
    // therefore counts as first learned today, and a next review on the day before counts as due.
    void SetUp() override { Clock::setNowForTests(local(2025, 3, 7, 10, 0)); }

    // Closing the window removes the screen and navigator. RootAffixBooksCannotBeSpelled also
    // calls this by hand between iterations.
    void TearDown() override { pages.close(); }

    // 10 words: 1..2 first learned today, 3..5 due yesterday, the rest new.
    void seed(const QString &name = QStringLiteral("四级词汇"),
              const QString &category = QStringLiteral("考试"))
    {
        // Rows are inserted only on the first call. Later calls only swap the current book's name
        // and category and reload the queue, so the counts stay the same.
        if (!seeded)
            onDb([](SQLite::Database &db) {
                addBook(db, kBook, 10);
                addWords(db, kBook, 1, 10);
                putUnlearned(db, kBook, 1, 10);
                // Only ids 1..5 get progress rows. Ids 6..10 stay unlearned and appear in no scope
                // count, so "all" is 5 = 2 learned today + 3 due.
                for (qint64 id = 1; id <= 5; ++id) {
                    Progress row;
                    row.wordId = id;
                    row.bookId = kBook;
                    row.status = 1;
                    row.repetitions = 1;
                    row.interval = 1;
                    // Ids 1 and 2 are not due until tomorrow but were first learned today. Ids
                    // 3..5 were learned days earlier and fell due yesterday.
                    const bool today = id <= 2;
                    row.nextReview = today ? localIso(2025, 3, 8) : localIso(2025, 3, 6);
                    row.firstLearnedAt = today ? localIso(2025, 3, 7, 9) : localIso(2025, 3, 1);
                    row.lastReviewed = today ? localIso(2025, 3, 7, 9) : localIso(2025, 3, 5);
                    putProgress(db, row);
                }
            });
        seeded = true;
        VocabularyBook book;
        book.id = kBook;
        book.name = name;
        book.category = category;
        book.totalWords = 10;
        // The screen reads its counts from the study queue, so the queue is reloaded after every
        // change of book.
        AppProviderTestAccess::setCurrentBook(app, book);
        awaitTask(app.loadStudyQueue());
    }

    // Builds a fresh screen on each call. The default width of 800 is above the 600-pixel
    // breakpoint.
    TestScreen &open(int width = 800)
    {
        screen = new TestScreen(&app);
        navigator = pages.open(screen, width, 900);
        return *screen;
    }

    // Gives an empty string when no snack bar is showing, so a message that never appeared fails
    // the comparison instead of crashing.
    QString snack() const
    {
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }

    // Members are built in declaration order and destroyed in reverse, so the profile outlives the
    // app and the page window is closed before the app goes.
    TestProfile profile;
    TestApp app;
    bool seeded = false;
    PageWindow pages;
    Navigator *navigator = nullptr;
    TestScreen *screen = nullptr;
};

} // namespace

TEST_F(TestTab, ScopeCountsAndFooters)
{
    seed();
    open();
    EXPECT_EQ(textOf(screen, "testBookName"), QStringLiteral("四级词汇"));
    EXPECT_FALSE(child<QWidget>(screen, "testRootBadge")->isVisible());
    // These expectations follow from seed(): 5 in total, 2 first learned today, 3 due.
    EXPECT_EQ(textOf(screen, "testStatAllValue"), QStringLiteral("5 词"));
    EXPECT_EQ(textOf(screen, "testStatNewValue"), QStringLiteral("2 词"));
    EXPECT_EQ(textOf(screen, "testStatReviewValue"), QStringLiteral("3 词"));
    EXPECT_EQ(textOf(screen, "testScope_all"), QStringLiteral("全部任务 (5)"));
    EXPECT_EQ(textOf(screen, "testScope_new"), QStringLiteral("今日新词 (2)"));
    EXPECT_EQ(textOf(screen, "testScope_review"), QStringLiteral("到期复习 (3)"));
    EXPECT_EQ(textOf(screen, "testSelectedCount"), QStringLiteral("已选 5 词待测"));
    EXPECT_EQ(textOf(screen, "testQuizCardScope"), QStringLiteral("范围: 全部任务 (5 词)"));
    EXPECT_EQ(textOf(screen, "testQuizCardAction"), QStringLiteral("开始评测 →"));

    // Choosing the due scope narrows both the selection count and the scope line on each mode card
    // to the 3 due words.
    QTest::mouseClick(child<QPushButton>(screen, "testScope_review"), Qt::LeftButton);
    EXPECT_EQ(screen->scope(), QStringLiteral("review"));
    EXPECT_EQ(textOf(screen, "testSelectedCount"), QStringLiteral("已选 3 词待测"));
    EXPECT_EQ(textOf(screen, "testSpellingCardScope"), QStringLiteral("范围: 到期复习 (3 词)"));
    // The scope survives a change of the application state.
    awaitTask(app.loadStudyQueue());
    EXPECT_EQ(screen->scope(), QStringLiteral("review"));
    EXPECT_TRUE(child<QPushButton>(screen, "testScope_review")->isChecked());
}

TEST_F(TestTab, StartingATestAndRefreshingAfterIt)
{
    seed();
    open();
    auto *spelling = child<ClickableCard>(screen, "testSpellingCard");
    spelling->setFocus();
    // Return on a focused card starts the test, the same as a click. Depth 2 means a page was
    // pushed over the tab.
    QTest::keyClick(spelling, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return navigator->depth() == 2; }, 5000));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("recitingScreen"));
    // A failed review word is rescheduled; a right one leaves the queue.
    LocalWord w;
    w.id = 3;
    w.bookId = kBook;
    // Word 3 is one of the due words, and grade 4 takes it out of the due set. The tab must drop
    // from 3 to 2 once it refreshes after the pushed page closes.
    awaitTask(app.submitWordGrade(w, 4));
    QSignalSpy closed(screen, &TestScreen::pageClosed);
    navigator->pop();
    ASSERT_TRUE(closed.wait(5000));
    // The refresh runs as a queue load plus background tasks. All of them must end, and the final
    // event pass must deliver the label update, before the count is read.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !app.isLoadingQueue() && runningBackgroundTasks() == 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(screen, "testStatReviewValue"), QStringLiteral("2 词"));
}

// The book has only unlearned words, so the "today's new words" scope is empty. Starting a test
// there stays on the tab and names the empty scope in a snack bar.
TEST_F(TestTab, AnEmptyScopeShowsAMessageInsteadOfATest)
{
    onDb([](SQLite::Database &db) {
        addBook(db, kBook, 3);
        addWords(db, kBook, 1, 3);
        putUnlearned(db, kBook, 1, 3);
    });
    VocabularyBook book;
    book.id = kBook;
    book.name = QStringLiteral("空");
    book.totalWords = 3;
    AppProviderTestAccess::setCurrentBook(app, book);
    awaitTask(app.loadStudyQueue());
    open();
    QTest::mouseClick(child<QPushButton>(screen, "testScope_new"), Qt::LeftButton);
    EXPECT_EQ(textOf(screen, "testQuizCardAction"), QStringLiteral("暂无待测词"));
    QTest::mouseClick(child<QWidget>(screen, "testQuizCard"), Qt::LeftButton);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(snack(), QStringLiteral("当前【今日新词】暂无待测词汇，请切换其他范围或明天再来"));
}

// With no current book, both mode cards refuse with the loading message. After a book is set, a
// download in progress blocks the quiz in the same way.
TEST_F(TestTab, BusyWithoutABookOrWhileDownloading)
{
    open();
    EXPECT_EQ(textOf(screen, "testBookName"), QStringLiteral("尚未选择词书"));
    EXPECT_EQ(textOf(screen, "testSpellingCardAction"), QStringLiteral("暂无待测词"));
    for (const char *card : {"testQuizCard", "testSpellingCard"}) {
        QTest::mouseClick(child<QWidget>(screen, card), Qt::LeftButton);
        EXPECT_EQ(snack(), QStringLiteral("正在加载词库，请稍候...")) << card;
    }
    seed();
    AppProviderTestAccess::setDownloading(app, true);
    QTest::mouseClick(child<QWidget>(screen, "testQuizCard"), Qt::LeftButton);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(snack(), QStringLiteral("正在加载词库，请稍候..."));
    AppProviderTestAccess::setDownloading(app, false);
}

TEST_F(TestTab, RootAffixBooksCannotBeSpelled)
{
    // The first pair keeps the default category, which the first test shows is not root-affix, so
    // its name decides. The second has a plain name and a root-affix category.
    const std::pair<const char *, const char *> books[] = {
        {"Word ROOTS 365", "考试"},
        {"高频词汇", "词根词汇"},
        {"词缀精讲", "其他"},
    };
    for (const auto &[name, category] : books) {
        SCOPED_TRACE(name);
        // The database is seeded only on the first pass. Each pass changes only the book's name
        // and category.
        seed(QString::fromUtf8(name), QString::fromUtf8(category));
        open();
        // The spelling card is disabled with its own badge, text and refusal message, while the
        // quiz card still pushes a page.
        EXPECT_TRUE(screen->rootAffix());
        EXPECT_TRUE(child<QWidget>(screen, "testRootBadge")->isVisible());
        EXPECT_EQ(textOf(screen, "testSpellingCardBadge"), QStringLiteral("词根不适用"));
        EXPECT_EQ(textOf(screen, "testSpellingCardDescription"),
                  QStringLiteral("词根词缀主要用于构词理解与辅助识记，不支持拼写默写。"));
        EXPECT_EQ(textOf(screen, "testSpellingCardScope"), QStringLiteral("词根词书不适用此模式"));
        EXPECT_EQ(textOf(screen, "testSpellingCardAction"), QStringLiteral("⊘ 不可用"));
        QTest::mouseClick(child<QWidget>(screen, "testSpellingCard"), Qt::LeftButton);
        EXPECT_EQ(navigator->depth(), 1);
        EXPECT_EQ(snack(), QStringLiteral("当前词书为词根词缀词书，不支持默写拼写测试"));
        // The quiz still runs.
        QTest::mouseClick(child<QWidget>(screen, "testQuizCard"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return navigator->depth() == 2; }, 5000));
        // Closes this pass's window before the next open(). The fixture's own TearDown still runs
        // once more at the end.
        TearDown();
    }
}

TEST_F(TestTab, ModeCardsStandSideBySideFrom600Pixels)
{
    seed();
    open(700);
    auto *modes = child<QWidget>(screen, "testModes");
    // Find the window width that gives the cards exactly 600 pixels.
    const int extra = pages.window()->width() - modes->width();
    // 600 and 599 straddle the breakpoint, so the cards stand side by side at 600 pixels and above
    // and stack below.
    for (const auto &[width, sideBySide] : {std::pair{600, true}, std::pair{599, false},
                                            std::pair{420, false}, std::pair{700, true}}) {
        pages.window()->resize(width + extra, 900);
        QCoreApplication::processEvents();
        ASSERT_EQ(modes->width(), width);
        EXPECT_EQ(screen->modesSideBySide(), sideBySide) << width;
        auto *quiz = child<QWidget>(screen, "testQuizCard");
        auto *spelling = child<QWidget>(screen, "testSpellingCard");
        // A second event pass lets the layout move the cards after the mode switch before their
        // positions are compared.
        QCoreApplication::processEvents();
        // Side by side the cards share a top edge. Stacked, the quiz card ends above the point
        // where the spelling card begins.
        if (sideBySide)
            EXPECT_EQ(quiz->y(), spelling->y()) << width;
        else
            EXPECT_LT(quiz->geometry().bottom(), spelling->y()) << width;
    }
}

TEST_F(TestTab, TheSelectionSlidesToTheChosenScopeTab)
{
    seed();
    open();
    auto *marker = child<QWidget>(screen, "testScopeIndicator");
    auto *animation = screen->findChild<QPropertyAnimation *>(QStringLiteral("testScopeAnimation"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), TestScreen::kScopeAnimationMs);
    auto *all = child<QPushButton>(screen, "testScope_all");
    // On opening, the marker should settle under the "all" tab, with a 2-second limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker->geometry() == all->geometry(); }, 2000));

    // By keyboard: the marker sets off at once and arrives under the tab.
    auto *review = child<QPushButton>(screen, "testScope_review");
    review->setFocus();
    // Space activates the focused tab. The animation starts at once, so right after the key the
    // marker is not yet under the new tab.
    QTest::keyClick(review, Qt::Key_Space);
    EXPECT_EQ(screen->scope(), QStringLiteral("review"));
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_NE(marker->geometry(), review->geometry());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return animation->state() == QAbstractAnimation::Stopped; }, 2000));
    EXPECT_EQ(marker->geometry(), review->geometry());

    // When the tabs move, the marker follows them without sliding.
    pages.window()->resize(520, 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker->geometry() == review->geometry(); }, 2000));
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
}
