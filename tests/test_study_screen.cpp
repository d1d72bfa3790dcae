// lexdrill-test: time-zones
// The study home and its daily-limit dialog through real widgets offscreen:
// counters and the start button from a seeded plan, the familiarity bar, the
// refresh after a session, and the dialog's edge values.
#include "navigation/navigator.h"
#include "navigation/page.h"
#include "screens/daily_limit_dialog.h"
#include "screens/study_screen.h"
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
#include "widgets/familiarity_bar.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace StudySeed;

namespace {

// Runs the study home against a real database and a test app. The fixture fixes the clock at 10:00
// on 2025-03-07. seedPlan writes a twelve-word book and makes it the current book; open builds the
// screen in a PageWindow and waits in settle until the queue load and background tasks end. Tests
// read labels by object name and drive buttons with QTest, checking the navigator's depth, top
// page or top dialog. StudyHomeRules calls the screen's and bar's pure functions without widgets,
// and LimitDialog opens the limit dialog with a given stored limit.
constexpr qint64 kBook = 7;

// A bare word of the book, enough to grade a review by its id.
LocalWord word(qint64 id)
{
    LocalWord w;
    w.id = id;
    w.bookId = kBook;
    w.word = QStringLiteral("w") + QString::number(id);
    return w;
}

class StudyHome : public ::testing::Test
{
protected:
    // With the clock at 10:00 on the 7th, rows due on the 6th are due and one due on the 20th is
    // not.
    void SetUp() override { Clock::setNowForTests(local(2025, 3, 7, 10, 0)); }

    // Closes the window; LimitDialog tests also call it between cases before opening again.
    void TearDown() override { pages.close(); }

    // 12 words: 1..3 learned and due yesterday, 4 mastered later, the rest new.
    void seedPlan(qint64 totalWords = 12)
    {
        // Seeds once per fixture, so openDialog can be called for several cases in one test.
        if (seeded)
            return;
        seeded = true;
        // totalWords goes only to the book's total; words 1..12 are always written.
        onDb([totalWords](SQLite::Database &db) {
            addBook(db, kBook, totalWords);
            addWords(db, kBook, 1, 12);
            putUnlearned(db, kBook, 1, 12);
            // Words 1..3 are at status 1 and due on the 6th; word 4 is at status 2 and due on the
            // 20th. That leaves 8 new words and 3 reviews.
            for (qint64 id = 1; id <= 4; ++id) {
                Progress row;
                row.wordId = id;
                row.bookId = kBook;
                row.status = id == 4 ? 2 : 1;
                row.repetitions = 2;
                row.interval = 3;
                row.nextReview = id == 4 ? localIso(2025, 3, 20) : localIso(2025, 3, 6);
                row.firstLearnedAt = localIso(2025, 3, 1);
                row.lastReviewed = localIso(2025, 3, 3);
                putProgress(db, row);
            }
        });
        VocabularyBook book;
        book.id = kBook;
        // The name carries markup, to check that it is shown as plain text.
        book.name = QStringLiteral("<b>考研</b> 核心词");
        book.totalWords = totalWords;
        AppProviderTestAccess::setCurrentBook(app, book);
    }

    StudyScreen &open(int width = 520)
    {
        screen = new StudyScreen(&app);
        navigator = pages.open(screen, width, 760);
        settle();
        return *screen;
    }

    // Waits for the plan load the screen started and its redraw.
    void settle()
    {
        // Waits up to ten seconds, then processes events so the redraw queued after the load runs.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !app.isLoadingQueue() && runningBackgroundTasks() == 0; }, 10000));
        QCoreApplication::processEvents();
    }

    TestProfile profile;
    TestApp app;
    bool seeded = false;
    PageWindow pages;
    Navigator *navigator = nullptr;
    StudyScreen *screen = nullptr;
};

} // namespace

TEST(StudyHomeRules, FamiliarityWeightsKeepSmallCountsVisible)
{
    struct Case
    {
        WordFamiliarityGroup group;
        qint64 total;
        std::vector<std::pair<std::string, int>> expected;
    };
    const Case cases[] = {
        // One learned word among 5000 still gets weight 1.
        {{4999, 1, 0, 0, 0}, 5000, {{"learned", 1}, {"unlearned", 1000}}},
        // Learning, vague and recognised add up; halves round away from zero.
        {{1, 0, 0, 0, 1}, 2000, {{"removed", 1}, {"unlearned", 1}}},
        {{1000, 500, 250, 250, 0}, 2000, {{"learned", 500}, {"unlearned", 500}}},
        {{3, 0, 0, 0, 0}, 2000, {{"unlearned", 2}}},
        {{0, 1, 1, 1, 1}, 4, {{"learned", 750}, {"removed", 250}}},
        // Counts above the book's size clamp at 1000.
        {{20, 0, 0, 0, 0}, 10, {{"unlearned", 1000}}},
        // A book of no words shows no bar.
        {{0, 0, 0, 0, 0}, 0, {}},
        {{5, 0, 0, 0, 0}, 0, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<std::string, int>> got;
        for (const auto &s : FamiliarityBar::segments(c.group, c.total))
            got.push_back({s.key.toStdString(), s.weight});
        EXPECT_EQ(got, c.expected) << c.total;
    }
}

TEST(StudyHomeRules, EstimateTexts)
{
    // Days round up: 45 words at 20 a day need 3, 40 need exactly 2.
    EXPECT_EQ(StudyScreen::estimateText(45, 20), QStringLiteral("预计还需 3 天背完"));
    EXPECT_EQ(StudyScreen::estimateText(40, 20), QStringLiteral("预计还需 2 天背完"));
    EXPECT_EQ(StudyScreen::estimateText(1, 1000), QStringLiteral("预计还需 1 天背完"));
    // No unlearned words gives the finished text.
    EXPECT_EQ(StudyScreen::estimateText(0, 20), QStringLiteral("已学完全部词书"));
    // A limit of 0 counts as one word a day.
    EXPECT_EQ(StudyScreen::estimateText(10, 0), QStringLiteral("预计还需 10 天背完"));
}

TEST_F(StudyHome, NoBookViewOpensTheBookList)
{
    // No book is seeded: the no-book view greets the signed-in user and hides the sync button.
    AppProviderTestAccess::setSignedIn(app, QStringLiteral("小明"));
    open();
    EXPECT_EQ(textOf(screen, "studyNoBookGreeting"), QStringLiteral("你好，小明！"));
    EXPECT_FALSE(child<QWidget>(screen, "studySync")->isVisible());
    EXPECT_TRUE(child<QWidget>(screen, "studyNoBookCard")->isVisible());
    QTest::mouseClick(child<QPushButton>(screen, "studyChooseBook"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return navigator->depth() == 2; }, 5000));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("bookListScreen"));
}

TEST_F(StudyHome, CountersAndStartFromTheSeededPlan)
{
    seedPlan();
    AppProviderTestAccess::setSignedIn(app, QStringLiteral("<i>Ann</i>"));
    open();
    // The name's markup is kept as plain text, not rendered.
    EXPECT_EQ(textOf(screen, "studyGreeting"), QStringLiteral("你好，<i>Ann</i>！"));
    EXPECT_EQ(child<QLabel>(screen, "studyGreeting")->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QLabel>(screen, "studyBookName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(textOf(screen, "studyBookName"), QStringLiteral("<b>考研</b> 核心词"));
    EXPECT_EQ(textOf(screen, "studyTotalWords"), QStringLiteral("12 总词数"));
    // Eight new words (5..12), three reviews (1..3), four learned; one day, since 8 fits the
    // default limit of 20 shown in the link.
    EXPECT_EQ(textOf(screen, "studyNewCardCount"), QStringLiteral("8"));
    EXPECT_EQ(textOf(screen, "studyNewCardStatus"), QStringLiteral("待学单词"));
    EXPECT_EQ(textOf(screen, "studyReviewCardCount"), QStringLiteral("3"));
    EXPECT_EQ(textOf(screen, "studyLegendLearnedCount"), QStringLiteral("4"));
    EXPECT_EQ(textOf(screen, "studyLegendUnlearnedCount"), QStringLiteral("8"));
    EXPECT_EQ(textOf(screen, "studyTodayLearned"), QStringLiteral("今日已学 0 新词，复习 0 词"));
    EXPECT_EQ(textOf(screen, "studyEstimate"), QStringLiteral("预计还需 1 天背完"));
    EXPECT_EQ(textOf(screen, "studyLimitLink"), QStringLiteral("每日新词数量 (20)"));
    EXPECT_EQ(textOf(screen, "studyStart"), QStringLiteral("开始背单词"));
    EXPECT_EQ(child<QPushButton>(screen, "studyStart")->accessibleName(),
              QStringLiteral("开始背单词"));

    // Keyboard: the start button takes the focus and Space starts the session.
    auto *start = child<QPushButton>(screen, "studyStart");
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([this] { return navigator->depth() == 2; }, 5000));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("recitingScreen"));
}

TEST_F(StudyHome, CountersRefreshWhenTheSessionCloses)
{
    seedPlan();
    open();
    QTest::mouseClick(child<QPushButton>(screen, "studyStart"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return navigator->depth() == 2; }, 5000));
    // The session grades one new word and one review.
    const LocalWord newWord = app.newWordQueue().first();
    awaitTask(app.submitWordGrade(newWord, 4));
    awaitTask(app.submitWordGrade(word(1), 4));
    // The spy is set before the pop so the close signal is not missed.
    QSignalSpy closed(screen, &StudyScreen::pageClosed);
    navigator->pop();
    ASSERT_TRUE(closed.wait(5000));
    settle();
    // Counts reloaded after the close: one fewer new word and one fewer review, one more learned.
    EXPECT_EQ(textOf(screen, "studyNewCardCount"), QStringLiteral("7"));
    EXPECT_EQ(textOf(screen, "studyReviewCardCount"), QStringLiteral("2"));
    EXPECT_EQ(textOf(screen, "studyTodayLearned"), QStringLiteral("今日已学 1 新词，复习 1 词"));
    EXPECT_EQ(textOf(screen, "studyLegendLearnedCount"), QStringLiteral("5"));
}

TEST_F(StudyHome, StartButtonStates)
{
    seedPlan();
    open();
    // Downloading: inert even with words due.
    AppProviderTestAccess::setDownloading(app, true);
    EXPECT_EQ(textOf(screen, "studyStart"), QStringLiteral("正在准备词库..."));
    QTest::mouseClick(child<QPushButton>(screen, "studyStart"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(SnackBar::current(screen), nullptr);
    AppProviderTestAccess::setDownloading(app, false);
    EXPECT_EQ(textOf(screen, "studyStart"), QStringLiteral("开始背单词"));

    // No words at all: the day's goal is met; the button opens nothing.
    onDb([](SQLite::Database &db) {
        // No queue entries and every progress row removed: nothing is left to study after the
        // reload.
        db.exec("DELETE FROM book_pending_queue");
        db.exec("UPDATE progress SET status = 3");
    });
    awaitTask(app.loadStudyQueue());
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(screen, "studyStart"), QStringLiteral("今日任务已达标！"));
    EXPECT_EQ(textOf(screen, "studyNewCardStatus"), QStringLiteral("全部完成"));
    EXPECT_EQ(textOf(screen, "studyReviewCardStatus"), QStringLiteral("全部完成"));
    EXPECT_EQ(textOf(screen, "studyEstimate"), QStringLiteral("已学完全部词书"));
    QTest::mouseClick(child<QPushButton>(screen, "studyStart"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), 1);
    ASSERT_NE(SnackBar::current(screen), nullptr);
    EXPECT_EQ(SnackBar::current(screen)->text(), QStringLiteral("太棒了！今天的任务已经全部完成"));
}

TEST_F(StudyHome, ManualSyncReportsCompletion)
{
    seedPlan();
    open();
    // Without a stored token the synchronisation ends at once without error.
    auto *sync = child<QToolButton>(screen, "studySync");
    EXPECT_EQ(sync->accessibleName(), QStringLiteral("同步"));
    QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return SnackBar::current(screen) != nullptr; }, 5000));
    EXPECT_EQ(SnackBar::current(screen)->text(), QStringLiteral("同步已完成"));
    // The completion message stays for four seconds.
    EXPECT_EQ(SnackBar::current(screen)->durationMs(), 4000);
}

TEST_F(StudyHome, ABookWithoutWordsShowsNoBarButTheCounters)
{
    // The book's total is 0 while its twelve words exist: the bar is hidden but the counters stay.
    seedPlan(0);
    open();
    EXPECT_TRUE(child<QWidget>(screen, "studyFamiliarity")->isVisible());
    EXPECT_FALSE(child<QWidget>(screen, "familiarityBar")->isVisible());
    EXPECT_TRUE(child<QWidget>(screen, "studyTodayLearned")->isVisible());
}

TEST_F(StudyHome, TaskCardsOpenTheirQueues)
{
    seedPlan();
    open();
    auto *review = child<ClickableCard>(screen, "studyReviewCard");
    review->setFocus();
    // Return on the focused review card opens the review queue.
    QTest::keyClick(review, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return navigator->depth() == 2; }, 5000));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("reviewQueueScreen"));
    QSignalSpy closed(screen, &StudyScreen::pageClosed);
    navigator->pop();
    ASSERT_TRUE(closed.wait(5000));
    settle();
    // After that page closes and the plan reloads, the new-word card opens the pending queue.
    QTest::mouseClick(child<QWidget>(screen, "studyNewCard"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return navigator->depth() == 2; }, 5000));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("pendingQueueScreen"));
}

// The limit dialog, opened from the link, with the stored limit given.
class LimitDialog : public StudyHome
{
protected:
    DailyLimitDialog &openDialog(int storedLimit)
    {
        seedPlan();
        // The limit is stored before the screen opens, so the link and dialog read it.
        awaitTask(app.updateDailyNewWordsLimit(storedLimit));
        open();
        QTest::mouseClick(child<QPushButton>(screen, "studyLimitLink"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([this] { return navigator->topDialog() != nullptr; }, 5000));
        // qobject_cast gives null if the top dialog is of another type.
        dialog = qobject_cast<DailyLimitDialog *>(navigator->topDialog());
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }
    QSlider *slider() { return child<QSlider>(dialog, "dailyLimitSlider"); }
    QString value() { return textOf(dialog, "dailyLimitValue"); }
    void press(const char *name)
    {
        QTest::mouseClick(child<QPushButton>(dialog, name), Qt::LeftButton);
    }

    DailyLimitDialog *dialog = nullptr;
};

TEST_F(LimitDialog, EdgeValuesOfTheButtons)
{
    struct Case
    {
        int stored;
        const char *button;
        int after;
    };
    // Buttons move the draft by 5 within 5..1000 from the stored value, e.g. 3 plus gives 8 and
    // 1003 minus gives 998. A draft outside the range stays put if the button would take it
    // further out.
    const Case cases[] = {
        {5, "dailyLimitMinus", 5},      {5, "dailyLimitPlus", 10},
        {1000, "dailyLimitPlus", 1000}, {1000, "dailyLimitMinus", 995},
        {3, "dailyLimitMinus", 3},      {3, "dailyLimitPlus", 8},
        {1003, "dailyLimitPlus", 1003}, {1003, "dailyLimitMinus", 998},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        openDialog(c.stored);
        press(c.button);
        EXPECT_EQ(dialog->draft(), c.after);
        EXPECT_EQ(value(), QString::number(c.after));
        EXPECT_GE(slider()->value(), DailyLimitDialog::kMinimum);
        EXPECT_LE(slider()->value(), DailyLimitDialog::kMaximum);
        // Cancel must leave the stored limit unchanged.
        press("dailyLimitCancel");
        settle();
        EXPECT_EQ(app.dailyNewWordsLimit(), c.stored);
        TearDown();
    }
}

TEST_F(LimitDialog, OutOfRangeStoredValueShownValidlyAndKeptUntilMoved)
{
    for (const auto &[stored, position] :
         {std::pair{3, 5}, std::pair{1003, 1000}, std::pair{23, 25}}) {
        SCOPED_TRACE(stored);
        openDialog(stored);
        // The slider snaps into range: 3 shows at 5, 1003 at 1000, 23 at 25, while the draft and
        // label keep the stored value.
        EXPECT_EQ(slider()->value(), position);
        EXPECT_EQ(dialog->draft(), stored);
        EXPECT_EQ(value(), QString::number(stored));
        // Saving without touching anything keeps the stored value.
        press("dailyLimitSave");
        settle();
        EXPECT_EQ(app.dailyNewWordsLimit(), stored);
        TearDown();
    }
    // Moving the slider by keyboard takes its value.
    openDialog(1003);
    slider()->setFocus();
    // From 1000 one Left step gives 995; Home goes to the minimum, 5.
    QTest::keyClick(slider(), Qt::Key_Left);
    EXPECT_EQ(dialog->draft(), 995);
    QTest::keyClick(slider(), Qt::Key_Home);
    EXPECT_EQ(dialog->draft(), 5);
}

TEST_F(LimitDialog, EstimateFollowsTheDraftAndSaveUpdatesTheLimit)
{
    openDialog(5);
    // Eight unlearned words at 5 a day take 2 days; at 10 a day, 1.
    EXPECT_EQ(textOf(dialog, "dailyLimitUnlearned"), QStringLiteral("8 词"));
    EXPECT_EQ(textOf(dialog, "dailyLimitEstimate"), QStringLiteral("2 天"));
    press("dailyLimitPlus");
    EXPECT_EQ(textOf(dialog, "dailyLimitEstimate"), QStringLiteral("1 天"));
    // Saving closes the dialog, stores 10 and updates the link.
    press("dailyLimitSave");
    settle();
    EXPECT_EQ(navigator->topDialog(), nullptr);
    EXPECT_EQ(app.dailyNewWordsLimit(), 10);
    EXPECT_EQ(textOf(screen, "studyLimitLink"), QStringLiteral("每日新词数量 (10)"));
}
