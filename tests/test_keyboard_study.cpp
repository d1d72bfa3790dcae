// lexdrill-test: time-zones
// A learner's day by keyboard alone, through the real tabs and pages: the
// day's plan studied from the study home, then a quiz and a spelling test
// from the test tab. The grades must land in the store and the tabs' counters
// must agree with it afterwards.
#include "navigation/navigator.h"
#include "screens/reciting_screen.h"
#include "screens/study_screen.h"
#include "screens/test_screen.h"
#include "services/app_provider.h"
#include "services/tts_service.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/page_window.h"
#include "support/study_seed.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "widgets/quiz_view.h"
#include "widgets/spelling_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace StudySeed;

namespace {

// The book id shared by every seeded row and by the current book set in SetUp; progressOf reads
// progress rows under this id.
constexpr qint64 kBook = 7;

// Each test gets a fresh profile, app and window. Members are built in declaration order, so the
// profile exists before the app and the app before the window holder that shows the screens.
class KeyboardDay : public ::testing::Test
{
protected:
    // 12 words: 1..3 learned earlier and due yesterday, the rest new; five
    // new words a day.
    void SetUp() override
    {
        // The clock is pinned before anything reads it, so the seeded review date of the day
        // before counts as overdue and the stored first-learned dates can be matched against the
        // pinned day.
        Clock::setNowForTests(local(2025, 3, 7, 10, 0));
        // The rows are written straight into the store before local mode is entered, so entering
        // local mode finds them.
        onDb([](SQLite::Database &db) {
            addBook(db, kBook, 12);
            addWords(db, kBook, 1, 12);
            putUnlearned(db, kBook, 1, 12);
            for (qint64 id = 1; id <= 3; ++id) {
                Progress row;
                row.wordId = id;
                row.bookId = kBook;
                row.status = 1;
                row.repetitions = 2;
                row.interval = 3;
                // Due the day before the pinned clock, so these three words make up the study
                // screen's review count of 3.
                row.nextReview = localIso(2025, 3, 6);
                row.firstLearnedAt = localIso(2025, 3, 1);
                row.lastReviewed = localIso(2025, 3, 3);
                putProgress(db, row);
            }
        });
        awaitTask(app.enterLocalMode());
        AppProviderTestAccess::setCurrentBook(app, std::nullopt);
        // With 9 unlearned words and a limit of 5, the study home offers 5 new words.
        awaitTask(app.updateDailyNewWordsLimit(5));
        awaitTask(app.updateAutoPlayWord(false));
        VocabularyBook book;
        book.id = kBook;
        book.name = QStringLiteral("键盘词书");
        book.totalWords = 12;
        AppProviderTestAccess::setCurrentBook(app, book);

        // Both screens sit side by side in one container, so they exist together and Tab can carry
        // focus from the study screen into the test screen. pages.open returns the navigator on
        // which the reciting sessions are pushed.
        auto *tabs = new QWidget;
        auto *row = new QHBoxLayout(tabs);
        row->setContentsMargins(0, 0, 0, 0);
        study = new StudyScreen(&app);
        test = new TestScreen(&app);
        row->addWidget(study);
        row->addWidget(test);
        navigator = pages.open(tabs, 1280, 860);
        settle();
    }

    void TearDown() override { pages.close(); }

    // Waits up to 10 s for the queue load and every background task to end, then handles pending
    // events so labels updated by queued signals are current. A timeout is recorded as a failure,
    // but the test goes on.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !app.isLoadingQueue() && runningBackgroundTasks() == 0; }, 10000));
        QCoreApplication::processEvents();
    }

    static QWidget *focus() { return QApplication::focusWidget(); }

    // Presses Tab until the named control has the focus.
    bool tabTo(const char *name)
    {
        // Gives up after 80 presses, and the test then fails its ASSERT. While no widget has
        // focus, the key goes to the window so focus can enter it.
        for (int i = 0; i < 80; ++i) {
            if (focus() && focus()->objectName() == QLatin1String(name))
                return true;
            QTest::keyClick(focus() ? focus() : pages.window(), Qt::Key_Tab);
        }
        return false;
    }

    // Depth 2 means a page has been pushed above the tabs. Returns null, with a failure recorded,
    // if that page is not a RecitingScreen; otherwise it first waits for the page to finish
    // loading.
    RecitingScreen *session()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return navigator->depth() == 2; }, 5000));
        auto *screen = qobject_cast<RecitingScreen *>(navigator->top());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            EXPECT_TRUE(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000));
        }
        return screen;
    }

    // Answers every word the session shows with answer(word id, how often
    // it was shown before) until the summary; the ids in the order shown.
    QList<qint64> runSession(RecitingScreen *screen, const std::function<void(qint64, int)> &answer)
    {
        // The guard stops the loop if the screen is deleted. The loop also stops once no word is
        // current, or after 40 answers, so a session that never ends cannot hang the test.
        QPointer<RecitingScreen> guard(screen);
        QSignalSpy nextShown(screen, &RecitingScreen::wordShown);
        QList<qint64> shown;
        while (guard && guard->currentWord() && shown.size() < 40) {
            const qint64 id = guard->currentWord()->id;
            // The count is taken before answering, so the wait below only passes on a wordShown
            // emitted after this answer; if none comes within 10 s, the loop ends with a failure.
            const qsizetype before = nextShown.count();
            // seen counts earlier showings only, so the first showing of a word passes 0.
            answer(id, int(shown.count(id)));
            shown.append(id);
            if (!QTest::qWaitFor([&] { return nextShown.count() > before; }, 10000)) {
                ADD_FAILURE() << "no word after " << id;
                break;
            }
        }
        return shown;
    }

    QString progressOf(qint64 id, const char *column) const
    {
        return onDb(
            [id, column](SQLite::Database &db) { return progressText(db, id, kBook, column); });
    }

    TestProfile profile;
    TestApp app;
    PageWindow pages;
    Navigator *navigator = nullptr;
    StudyScreen *study = nullptr;
    TestScreen *test = nullptr;
};

} // namespace

// Texts are compared with the app's own strings; counts quoted below are the ones those strings or
// labels must carry.
TEST_F(KeyboardDay, StudyTheDaysPlanThenAQuizAndASpellingTest)
{
    // 5 new words, capped by the daily limit, and 3 reviews, from words 1..3, before anything is
    // studied.
    EXPECT_EQ(textOf(study, "studyNewCardCount"), QStringLiteral("5"));
    EXPECT_EQ(textOf(study, "studyReviewCardCount"), QStringLiteral("3"));

    // --- The day's plan from the study home -------------------------------
    ASSERT_TRUE(tabTo("studyStart"));
    // Space activates the focused start button.
    QTest::keyClick(focus(), Qt::Key_Space);
    RecitingScreen *card = session();
    ASSERT_NE(card, nullptr);
    // The count in the title is 5 new plus 3 due, 8 in all.
    EXPECT_EQ(card->title(), QStringLiteral("正在学习 (8 剩余)"));
    // Read after the session has started, this is the order in which the five new words are
    // queued; the first three get special first grades.
    const QList<LocalWord> firstNew = app.newWordQueue();
    ASSERT_EQ(firstNew.size(), 5);
    const qint64 forgotten = firstNew.at(0).id;
    const qint64 vague = firstNew.at(1).id;
    const qint64 removed = firstNew.at(2).id;
    // Forgotten and vague words come back and are known the second time.
    std::map<qint64, Qt::Key> firstKey = {
        {forgotten, Qt::Key_1}, {vague, Qt::Key_2}, {removed, Qt::Key_4}};
    // Each word gets Space and then a digit: 1, 2 or 4 on the first showing of the three chosen
    // words, and 3 for every other showing.
    const QList<qint64> shown = runSession(card, [&](qint64 id, int seen) {
        QTest::keyClick(focus(), Qt::Key_Space);
        const auto special = firstKey.find(id);
        QTest::keyClick(focus(),
                        seen == 0 && special != firstKey.end() ? special->second : Qt::Key_3);
    });
    // 10 showings: the 8 words, plus one repeat each for the words graded 1 and 2.
    EXPECT_EQ(shown.size(), 10);
    EXPECT_EQ(shown.count(forgotten), 2);
    EXPECT_EQ(shown.count(vague), 2);
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(textOf(card, "recitingDoneTitle"), QStringLiteral("太棒了！任务达标"));

    // The grades are in the store.
    for (const LocalWord &w : firstNew) {
        SCOPED_TRACE(w.id);
        // The word graded 4 ends with a status different from the others.
        EXPECT_EQ(progressOf(w.id, "status"),
                  w.id == removed ? QStringLiteral("3") : QStringLiteral("2"));
        // The first ten characters of the stored ISO text are the date, which must be the pinned
        // day.
        EXPECT_EQ(progressOf(w.id, "first_learned_at").left(10), QStringLiteral("2025-03-07"));
    }
    // The forgotten word was graded 1 and then 3, so each count is 1.
    EXPECT_EQ(progressOf(forgotten, "forget_count"), QStringLiteral("1"));
    EXPECT_EQ(progressOf(forgotten, "recognized_count"), QStringLiteral("1"));
    EXPECT_EQ(progressOf(vague, "vague_count"), QStringLiteral("1"));
    for (qint64 id = 1; id <= 3; ++id) {
        EXPECT_EQ(progressOf(id, "status"), QStringLiteral("2")) << id;
        // ISO texts compare as dates, so each review moves past the day after the pinned day.
        EXPECT_GT(progressOf(id, "next_review"), QStringLiteral("2025-03-08")) << id;
    }
    // The day's log is keyed by the pinned clock's day text.
    const QString day = DateTimeText::dayText(Clock::now());
    const std::optional<LogRow> log = onDb([day](SQLite::Database &db) { return logOf(db, day); });
    ASSERT_TRUE(log);
    EXPECT_EQ(log->newWords, 5);
    EXPECT_EQ(log->reviewWords, 3);

    // Enter on the summary goes home, where the counters agree.
    QSignalSpy studyClosed(study, &StudyScreen::pageClosed);
    // Return on the summary closes the session page, which the study screen reports with
    // pageClosed.
    QTest::keyClick(focus(), Qt::Key_Return);
    ASSERT_TRUE(studyClosed.wait(10000));
    settle();
    EXPECT_EQ(textOf(study, "studyNewCardCount"), QStringLiteral("0"));
    EXPECT_EQ(textOf(study, "studyReviewCardCount"), QStringLiteral("0"));
    EXPECT_EQ(
        textOf(study, "studyTodayLearned"),
        QStringLiteral("今日已学 %1 新词，复习 %2 词").arg(log->newWords).arg(log->reviewWords));
    // 7 learned: the 3 earlier words plus the 4 new ones not removed. The removed word is counted
    // apart.
    EXPECT_EQ(textOf(study, "studyLegendLearnedCount"), QStringLiteral("7"));
    EXPECT_EQ(textOf(study, "studyLegendRemovedCount"), QStringLiteral("1"));
    EXPECT_EQ(textOf(study, "studyStart"), QStringLiteral("今日任务已达标！"));
    // The test tab counts the five words first studied today.
    EXPECT_EQ(textOf(test, "testScope_all"), QStringLiteral("全部任务 (5)"));

    // --- A quiz over today's words: the first answer wrong ------------------
    ASSERT_TRUE(tabTo("testQuizCard"));
    QTest::keyClick(focus(), Qt::Key_Return);
    RecitingScreen *quiz = session();
    ASSERT_NE(quiz, nullptr);
    // A pause of 0 lets the view move on as soon as an answer is given.
    quiz->quizView()->setPauseInterval(0);
    qint64 missed = 0;
    const QList<qint64> asked = runSession(quiz, [&](qint64 id, int) {
        // With four options, (right + 1) % 4 is always a wrong one, and Key_A + pick maps indexes
        // 0..3 to keys A..D.
        const int right = int(quiz->quizView()->options().indexOf(quiz->currentWord()->definition));
        const int pick = missed == 0 ? (right + 1) % 4 : right;
        if (missed == 0)
            missed = id;
        QTest::keyClick(focus(), Qt::Key(Qt::Key_A + pick));
    });
    // 6 questions: the 5 words, plus one repeat of the missed word.
    EXPECT_EQ(asked.size(), 6);
    EXPECT_EQ(asked.count(missed), 2);
    // If the missed word is the one forgotten in study, its count goes from 1 to 2.
    EXPECT_EQ(progressOf(missed, "forget_count"),
              missed == forgotten ? QStringLiteral("2") : QStringLiteral("1"));
    QSignalSpy testClosed(test, &TestScreen::pageClosed);
    // Escape closes the quiz page. The same spy is reused later to wait for the spelling page to
    // close.
    QTest::keyClick(focus(), Qt::Key_Escape);
    ASSERT_TRUE(testClosed.wait(10000));
    settle();

    // --- A spelling test over the same words: one misspelt --------------
    ASSERT_TRUE(tabTo("testSpellingCard"));
    QTest::keyClick(focus(), Qt::Key_Space);
    RecitingScreen *spelling = session();
    ASSERT_NE(spelling, nullptr);
    spelling->spellingView()->setPauseInterval(0);
    qint64 misspelt = 0;
    // The counts are taken before spelling, so each word can be checked for exactly one increase.
    std::map<qint64, int> recognisedBefore;
    for (const LocalWord &w : firstNew)
        recognisedBefore[w.id] = progressOf(w.id, "recognized_count").toInt();
    const QList<qint64> spelt = runSession(spelling, [&](qint64 id, int) {
        const bool wrong = misspelt == 0;
        if (wrong)
            misspelt = id;
        // The first word gets a wrong spelling; every later one, including its repeat, is typed
        // correctly.
        const QString typed = wrong ? QStringLiteral("zz") : spelling->currentWord()->word;
        QTest::keyClicks(focus(), typed);
        // Checks that the keys reached the spelling field and not some other widget.
        EXPECT_EQ(spelling->spellingView()->input()->text(), typed);
        QTest::keyClick(focus(), Qt::Key_Enter);
    });
    // 5 words plus one repeat of the misspelt word.
    EXPECT_EQ(spelt.size(), 6);
    for (const LocalWord &w : firstNew) {
        SCOPED_TRACE(w.id);
        // The misspelt word also ends one higher, after it is spelt correctly on its repeat.
        EXPECT_EQ(progressOf(w.id, "recognized_count").toInt(), recognisedBefore[w.id] + 1);
    }
    QTest::keyClick(focus(), Qt::Key_Return);
    // wait() needs a new emission, so the earlier close of the quiz does not count here.
    ASSERT_TRUE(testClosed.wait(10000));
    settle();
    // Only the tabs page is left.
    EXPECT_EQ(navigator->depth(), 1);
}
