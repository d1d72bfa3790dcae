// lexdrill-test: time-zones
// The reciting session through its real widgets offscreen: the card, its
// grades and re-queue places, quiz answers, the summary and the ways out.
#include "navigation/navigator.h"
#include "platform/speech_synthesizer.h"
#include "screens/reciting_screen.h"
#include "services/app_provider.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/tts_service.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/page_window.h"
#include "support/study_seed.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "widgets/quiz_view.h"
#include "widgets/spelling_view.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace StudySeed;

namespace {

// Book id shared by every seed and by the book that open() makes current.
constexpr qint64 kBook = 7;

// Speech that notes what it was asked to say and makes no sound.
class RecordingSynthesizer : public SpeechSynthesizer
{
public:
    // The list is owned by the fixture; TearDown resets TtsService while the fixture, and so the
    // list, still exists.
    explicit RecordingSynthesizer(QStringList *spoken)
        : m_spoken(spoken)
    {}
    // Records the text and ignores the second argument; the returned command runs true, which
    // exits at once, so nothing is played.
    Command command(const QString &text, const QString &) const override
    {
        m_spoken->append(text);
        return {QStringLiteral("true"), {}, {}};
    }
    QString readyLine() const override { return QStringLiteral("[test] speech ready"); }
    QString failurePrefix() const override { return QStringLiteral("[test] speech failed: "); }

private:
    QStringList *m_spoken;
};

class Reciting : public ::testing::Test
{
protected:
    // The payload key is put in the environment before CryptoService is reset, and the clock is
    // fixed at ten in the morning on the day learnedToday and the badges treat as today; every
    // test starts with ten unlearned words, ids 1 to 10, in book kBook.
    void SetUp() override
    {
        qputenv("LEXDRILL_PAYLOAD_KEY", QByteArrayLiteral("0123456789abcdefABCDEF0123456789"));
        CryptoService::instance().resetForTests();
        Clock::setNowForTests(local(2025, 3, 7, 10, 0));
        TtsService::instance().setSynthesizer(std::make_unique<RecordingSynthesizer>(&spoken));
        onDb([](SQLite::Database &db) {
            addBook(db, kBook, 10);
            addWords(db, kBook, 1, 10);
            putUnlearned(db, kBook, 1, 10);
        });
    }

    // The page window is closed before speech is reset, so no open screen is left holding the
    // synthesizer.
    void TearDown() override
    {
        pages.close();
        TtsService::instance().resetForTests();
    }

    // Pending-queue entries for the given words, in that order.
    static void pending(const QList<qint64> &ids)
    {
        // Orders count up from 1 in the order given, so the first id listed is the first word
        // shown.
        onDb([ids](SQLite::Database &db) {
            qint64 order = 1;
            for (qint64 id : ids)
                putQueueEntry(db, kBook, id, order++, QStringLiteral("manual"));
        });
    }

    // A word first learned today at 8:00 whose next review is `due`.
    static void learnedToday(qint64 id, const QString &due)
    {
        // Status 1 with the first and last review at 8:00 on the fixed day; only nextReview varies
        // per word.
        onDb([id, due](SQLite::Database &db) {
            Progress p;
            p.wordId = id;
            p.bookId = kBook;
            p.status = 1;
            p.nextReview = due;
            p.firstLearnedAt = localIso(2025, 3, 7, 8, 0);
            p.lastReviewed = p.firstLearnedAt;
            putProgress(db, p);
        });
    }

    // Enters local mode and applies limit, order and auto-play with no current book, only then
    // makes kBook current, pushes a new screen and waits up to ten seconds for loading to end;
    // processEvents lets the first card settle before the test looks at it.
    RecitingScreen &open(const QString &mode, const QString &scope, const QString &source,
                         int limit = 20, const QString &order = QStringLiteral("new_first"),
                         bool autoPlay = false)
    {
        awaitTask(app.enterLocalMode());
        AppProviderTestAccess::setCurrentBook(app, std::nullopt);
        awaitTask(app.updateDailyNewWordsLimit(limit));
        awaitTask(app.updateStudyOrder(order));
        awaitTask(app.updateAutoPlayWord(autoPlay));
        VocabularyBook book;
        book.id = kBook;
        book.totalWords = 10;
        AppProviderTestAccess::setCurrentBook(app, book);
        navigator = pages.open(nullptr, 480, 720);
        screen = new RecitingScreen(&app, mode, scope, source);
        // Every grade reads this counter, so the parity that requeuePosition uses is chosen by the
        // test.
        screen->setMillisecondSource([this] { return msec; });
        navigator->pushPage(screen);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !screen->isLoading(); }, 10000));
        QCoreApplication::processEvents();
        return *screen;
    }

    // -1 means no current word, which is the case once the summary shows.
    qint64 shownId() const { return screen->currentWord() ? screen->currentWord()->id : -1; }

    QList<qint64> queueIds() const
    {
        QList<qint64> ids;
        for (const LocalWord &w : screen->queue())
            ids.append(w.id);
        return ids;
    }

    // Waits until a word other than `id` (or the summary) is on show.
    bool movedOn(qint64 id)
    {
        // Also waits for the submission to finish, so the progress rows read afterwards already
        // hold the grade.
        return QTest::qWaitFor([this, id] { return shownId() != id && !screen->isSubmitting(); },
                               10000);
    }

    QString progressOf(qint64 id, const char *column) const
    {
        return onDb(
            [id, column](SQLite::Database &db) { return progressText(db, id, kBook, column); });
    }

    // findChild searches all descendants by object name and gives nullptr when none matches, which
    // the missing back-button check relies on.
    template <typename T> T *find(const char *name) const
    {
        return screen->findChild<T *>(QString::fromLatin1(name));
    }

    TestProfile profile;
    TestApp app;
    PageWindow pages;
    Navigator *navigator = nullptr;
    // QPointer turns null when the screen is deleted, which is how tests see that the page has
    // closed.
    QPointer<RecitingScreen> screen;
    int msec = 0;
    QStringList spoken;
};

} // namespace

// With fewer than three other words the position equals n, the end; with three it is 3; with four
// or more it is 3 for an even millisecond and 4 for an odd one, so n 10 at msec 998 gives 3 and at
// 999 gives 4.
TEST(RecitingRules, RequeuePositionIsThreeOrFourLaterOrTheEnd)
{
    struct Case
    {
        int n, msec, expected;
    };
    const Case cases[] = {{0, 0, 0}, {2, 1, 2},    {3, 0, 3},   {4, 0, 3},
                          {4, 1, 4}, {10, 998, 3}, {10, 999, 4}};
    for (const Case &c : cases)
        EXPECT_EQ(RecitingScreen::requeuePosition(c.n, c.msec), c.expected) << c.n << " " << c.msec;
}

// Expected texts: new word when not a review and progress is absent or never learned; the age
// counts calendar days from the first-learned time, or the last review when that is unset, to
// today; the repetition is repetitions + 1, so 2 shows as the third.
TEST(RecitingRules, BadgesShowNewOrAgeAndRepetition)
{
    const QDate today(2025, 3, 7);
    WordProgress learned;
    learned.status = 2;
    learned.repetitions = 2;
    learned.firstLearnedAt = local(2025, 3, 4, 23, 30);
    WordProgress lastOnly;
    lastOnly.status = 1;
    lastOnly.lastReviewed = local(2025, 3, 6, 0, 10);
    WordProgress unlearned;
    struct Case
    {
        bool review;
        std::optional<WordProgress> progress;
        QStringList expected;
    };
    const Case cases[] = {
        {false, std::nullopt, {QStringLiteral("新词")}},
        {false, unlearned, {QStringLiteral("新词")}},
        {true, std::nullopt, {QStringLiteral("首次 今天"), QStringLiteral("第 1 次重复")}},
        {false, learned, {QStringLiteral("首次 3天前"), QStringLiteral("第 3 次重复")}},
        {true, lastOnly, {QStringLiteral("首次 1天前"), QStringLiteral("第 1 次重复")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecitingScreen::badgeTexts(c.review, c.progress, today), c.expected)
            << c.expected.join(QLatin1Char(' ')).toStdString();
}

// The part of speech is prefixed with a space unless the definition already starts with it as a
// whole token, matched case-insensitively after leading spaces, which stay in the output; an empty
// part of speech leaves the definition unchanged.
TEST(RecitingRules, DefinitionLineShowsThePartOfSpeechOnce)
{
    struct Case
    {
        const char *pos, *definition, *expected;
    };
    const Case cases[] = {
        {"n.", "def 1", "n. def 1"},
        // Books that write it into the definition as well.
        {"adj.", "adj. 抽象的\nn. 摘要", "adj. 抽象的\nn. 摘要"},
        {"adj.", "  ADJ. 大的", "  ADJ. 大的"},
        {"adj.", "adj.", "adj."},
        // Only the whole part of speech counts as a repeat.
        {"v.", "vt. 放弃", "v. vt. 放弃"},
        {"n", "noun 名词", "n noun 名词"},
        {"", "放弃", "放弃"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecitingScreen::definitionLine(QString::fromUtf8(c.pos),
                                                 QString::fromUtf8(c.definition)),
                  QString::fromUtf8(c.expected))
            << c.pos << " / " << c.definition;
}

// Trace of the first grade: the other words are [2,3,4,5,6], requeuePosition(5, 0) is 3, giving
// [2,3,4,1,5,6]; word 2 is then shown and leaves the queue, leaving [3,4,1,5,6].
TEST_F(Reciting, CardRevealsThenEachGradeMovesOnAndFailedWordsComeBack)
{
    pending({1, 2, 3, 4, 5, 6});
    RecitingScreen &s =
        open(QStringLiteral("card"), QStringLiteral("all"), QStringLiteral("study"));
    ASSERT_EQ(shownId(), 1);
    EXPECT_EQ(s.title(), QStringLiteral("正在学习 (6 剩余)"));
    EXPECT_TRUE(find<QLabel>("recitingRevealHint")->isVisible());
    EXPECT_EQ(find<QLabel>("recitingBadge0")->text(), QStringLiteral("新词"));
    EXPECT_EQ(find<QWidget>("recitingBack"), nullptr);
    EXPECT_FALSE(find<QWidget>("recitingGradeBar")->isVisible());

    // Grade keys do nothing on a hidden card; a click on the card reveals it.
    QTest::keyClick(&s, Qt::Key_1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownId(), 1);
    QTest::mouseClick(find<QWidget>("recitingCard"), Qt::LeftButton);
    EXPECT_TRUE(s.isRevealed());
    EXPECT_TRUE(find<QWidget>("recitingGradeBar")->isVisible());
    EXPECT_EQ(find<QLabel>("recitingDefinition")->text(), QStringLiteral("n. def 1"));

    // "忘光了" by key: five others left, so it comes back after three of them.
    msec = 0;
    QTest::keyClick(&s, Qt::Key_1);
    ASSERT_TRUE(movedOn(1));
    EXPECT_EQ(shownId(), 2);
    EXPECT_EQ(queueIds(), (QList<qint64>{3, 4, 1, 5, 6}));
    EXPECT_EQ(progressOf(1, "status"), QStringLiteral("1"));
    EXPECT_EQ(progressOf(1, "forget_count"), QStringLiteral("1"));
    EXPECT_FALSE(s.isRevealed());

    // "模糊" by Space then 2 with an odd millisecond: after four of them.
    msec = 1;
    QTest::keyClick(&s, Qt::Key_Space);
    EXPECT_TRUE(s.isRevealed());
    QTest::keyClick(&s, Qt::Key_2);
    ASSERT_TRUE(movedOn(2));
    EXPECT_EQ(queueIds(), (QList<qint64>{4, 1, 5, 2, 6}));
    EXPECT_EQ(progressOf(2, "vague_count"), QStringLiteral("1"));
    EXPECT_EQ(s.title(), QStringLiteral("正在学习 (6 剩余)"));

    // "认识" by mouse passes the word.
    QTest::keyClick(&s, Qt::Key_Return);
    QTest::mouseClick(find<QPushButton>("gradeKnown"), Qt::LeftButton);
    ASSERT_TRUE(movedOn(3));
    EXPECT_EQ(progressOf(3, "status"), QStringLiteral("2"));
    EXPECT_EQ(s.title(), QStringLiteral("正在学习 (5 剩余)"));

    // "太简单/移除" by key counts as passed and never comes back.
    QTest::keyClick(&s, Qt::Key_Space);
    QTest::keyClick(&s, Qt::Key_4);
    ASSERT_TRUE(movedOn(4));
    EXPECT_EQ(progressOf(4, "status"), QStringLiteral("3"));
    EXPECT_EQ(s.title(), QStringLiteral("正在学习 (4 剩余)"));
    EXPECT_EQ(queueIds(), (QList<qint64>{5, 2, 6}));

    // Word 1 again, now a learned word; fewer than four left: to the end.
    EXPECT_EQ(shownId(), 1);
    EXPECT_EQ(find<QLabel>("recitingBadge0")->text(), QStringLiteral("首次 今天"));
    QTest::keyClick(&s, Qt::Key_Space);
    QTest::keyClick(&s, Qt::Key_1);
    ASSERT_TRUE(movedOn(1));
    EXPECT_EQ(queueIds(), (QList<qint64>{2, 6, 1}));
}

// Two presses of 3 and a click on the remove button arrive while the first grade is pending; only
// the first counts, so word 1 is known (status 2, not removed) and word 2 stays ungraded.
TEST_F(Reciting, ADoubleGradeKeySubmitsOnceAndSkipsNothing)
{
    pending({1, 2, 3});
    RecitingScreen &s =
        open(QStringLiteral("card"), QStringLiteral("all"), QStringLiteral("study"));
    QTest::keyClick(&s, Qt::Key_Space);
    QTest::keyClick(&s, Qt::Key_3);
    QTest::keyClick(&s, Qt::Key_3);
    QTest::mouseClick(find<QPushButton>("gradeRemove"), Qt::LeftButton);
    ASSERT_TRUE(movedOn(1));
    EXPECT_EQ(shownId(), 2);
    EXPECT_EQ(progressOf(1, "recognized_count"), QStringLiteral("1"));
    EXPECT_EQ(progressOf(1, "status"), QStringLiteral("2"));
    EXPECT_EQ(progressOf(2, "status"), QStringLiteral("0"));
    EXPECT_EQ(queueIds(), (QList<qint64>{3}));
}

// The queue plus the current word hold five entries for three distinct words, since words 1 and 2
// appear twice; the title counts distinct words, and answering a word must drop all of its copies.
TEST_F(Reciting, AWordInBothListsCountsOnceAndLeavesWhole)
{
    // Words 1 and 2 were first learned today and are due today: in a test
    // they stand in the review part and in the new part. Word 3 is due later.
    learnedToday(1, localIso(2025, 3, 7, 0, 0));
    learnedToday(2, localIso(2025, 3, 7, 0, 0));
    learnedToday(3, localIso(2025, 3, 9, 0, 0));
    RecitingScreen &s = open(QStringLiteral("quiz"), QStringLiteral("all"), QStringLiteral("test"));
    // No pause after an answer, so each correct answer moves on at once.
    s.quizView()->setPauseInterval(0);
    EXPECT_EQ(s.title(), QStringLiteral("智能速测 (3 剩余)"));
    EXPECT_EQ(s.queue().size() + 1, 5);

    // Answers right on whatever word is shown until the summary.
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(s.currentWord());
        const qint64 id = shownId();
        // The correct option's index picks the letter key: index 0 is A, 1 is B and so on.
        const int right = int(s.quizView()->options().indexOf(s.currentWord()->definition));
        QTest::keyClick(&s, Qt::Key(Qt::Key_A + right));
        for (const LocalWord &w : s.queue())
            EXPECT_NE(w.id, id);
        EXPECT_EQ(s.title(), QStringLiteral("智能速测 (%1 剩余)").arg(2 - step));
        ASSERT_TRUE(movedOn(id));
    }
    EXPECT_FALSE(s.currentWord());
    EXPECT_TRUE(find<QWidget>("recitingCompleted")->isVisible());
}

// Digit keys answer as well as letters; Escape during the pause must close the page without
// grading, and the session start time must be cleared.
TEST_F(Reciting, LeavingDuringTheQuizPauseSubmitsNothing)
{
    pending({1, 2, 3, 4});
    RecitingScreen &s =
        open(QStringLiteral("quiz"), QStringLiteral("new"), QStringLiteral("study"));
    EXPECT_EQ(s.title(), QStringLiteral("智能速测 · 新词 (4 剩余)"));
    s.quizView()->setPauseInterval(0);
    const int right = int(s.quizView()->options().indexOf(QStringLiteral("def 1")));
    QTest::keyClick(&s, Qt::Key(Qt::Key_1 + right));
    EXPECT_TRUE(s.quizView()->isAnswered());
    QTest::keyClick(&s, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !screen; }, 10000));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("home"));
    EXPECT_EQ(progressOf(1, "status"), QStringLiteral("0"));
    EXPECT_FALSE(app.sessionStartTime());
}

// "w9" is a wrong spelling, so word 1 is graded as forgotten; with one other word left,
// requeuePosition(1, 0) puts it at the end.
TEST_F(Reciting, SpellingAnswerIsGradedAfterThePause)
{
    pending({1, 2});
    RecitingScreen &s =
        open(QStringLiteral("spelling"), QStringLiteral("all"), QStringLiteral("study"));
    EXPECT_EQ(s.title(), QStringLiteral("默写拼写 (2 剩余)"));
    s.spellingView()->setPauseInterval(0);
    QTest::keyClicks(s.spellingView()->input(), QStringLiteral("w9"));
    QTest::keyClick(s.spellingView()->input(), Qt::Key_Return);
    ASSERT_TRUE(movedOn(1));
    EXPECT_EQ(shownId(), 2);
    EXPECT_EQ(progressOf(1, "forget_count"), QStringLiteral("1"));
    EXPECT_EQ(queueIds(), (QList<qint64>{1}));
}

TEST_F(Reciting, CompletedViewInBothGoalStatesAndTheWaysOut)
{
    // Nothing due and scope "review": the summary at once, goal not met.
    {
        // Scope "review" with nothing due, so the summary shows at once with 0 of the 20 new words
        // done.
        RecitingScreen &s =
            open(QStringLiteral("card"), QStringLiteral("review"), QStringLiteral("study"), 20);
        EXPECT_TRUE(find<QWidget>("recitingCompleted")->isVisible());
        EXPECT_EQ(s.remaining(), 0);
        EXPECT_EQ(find<QLabel>("recitingDoneTitle")->text(), QStringLiteral("本轮词汇已背完"));
        EXPECT_EQ(find<QLabel>("recitingDoneMessage")->text(),
                  QStringLiteral("您已完成当前组的词汇背诵（今日已学新词 0/20）。\n"
                                 "返回主页可继续背诵剩余 20 个新词。"));
        // The back arrow ends the session and closes the page.
        QTest::mouseClick(navigator->findChild<QWidget *>(QStringLiteral("appBarBack")),
                          Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !screen; }, 10000));
        EXPECT_FALSE(app.sessionStartTime());
    }
    // The day's one new word passed: goal met; "返回主页" leaves.
    pending({5});
    // A limit of 1, so passing the one pending word meets the day's goal.
    RecitingScreen &s =
        open(QStringLiteral("card"), QStringLiteral("all"), QStringLiteral("study"), 1);
    QTest::keyClick(&s, Qt::Key_Space);
    QTest::keyClick(&s, Qt::Key_3);
    ASSERT_TRUE(movedOn(5));
    EXPECT_EQ(find<QLabel>("recitingDoneTitle")->text(), QStringLiteral("太棒了！任务达标"));
    EXPECT_EQ(find<QLabel>("recitingDoneMessage")->text(),
              QStringLiteral("今日安排的新词和复习词汇已背诵完毕。\n您的学习进度已安全同步。"));
    QTest::mouseClick(find<QPushButton>("recitingHomeButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !screen; }, 10000));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("home"));
}

TEST_F(Reciting, KeyboardAloneRunsACardSessionAndTabReachesEveryControl)
{
    pending({1, 2});
    RecitingScreen &s =
        open(QStringLiteral("card"), QStringLiteral("all"), QStringLiteral("study"));
    EXPECT_EQ(find<QLabel>("recitingRevealHint")->text(), QStringLiteral("点击屏幕显示释义"));
    EXPECT_TRUE(find<QLabel>("recitingRevealKeys")->isVisible());
    QTest::keyClick(&s, Qt::Key_Enter);
    ASSERT_TRUE(s.isRevealed());
    // Each grade button carries a visible label with its number key.
    const std::pair<const char *, const char *> keys[] = {{"gradeForgotKey", "1"},
                                                          {"gradeVagueKey", "2"},
                                                          {"gradeKnownKey", "3"},
                                                          {"gradeRemoveKey", "4"}};
    for (const auto &[name, key] : keys) {
        EXPECT_EQ(find<QLabel>(name)->text(), QString::fromLatin1(key));
        EXPECT_TRUE(find<QLabel>(name)->isVisible()) << name;
    }

    // Tab goes round every control of the revealed card.
    QSet<QString> reached;
    // Twenty-four Tab presses go round the revealed card's focus chain more than once, collecting
    // the object name of each widget that takes focus.
    for (int i = 0; i < 24; ++i) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        reached.insert(focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (const char *name : {"appBarBack", "recitingWordSpeaker", "recitingSentenceSpeaker0",
                             "gradeForgot", "gradeVague", "gradeKnown", "gradeRemove"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;

    // P speaks the word again; a focused grade button takes Space.
    s.setFocus();
    // P repeats the word; "w1" is the spoken text of word 1.
    QTest::keyClick(&s, Qt::Key_P);
    ASSERT_TRUE(QTest::qWaitFor([this] { return spoken.size() == 1; }, 5000));
    EXPECT_EQ(spoken, QStringList{QStringLiteral("w1")});
    auto *vague = find<QPushButton>("gradeVague");
    vague->setFocus();
    // Space on a focused grade button clicks it, grading word 2 as vague.
    QTest::keyClick(vague, Qt::Key_Space);
    ASSERT_TRUE(movedOn(1));
    EXPECT_EQ(progressOf(1, "vague_count"), QStringLiteral("1"));

    // The next card has the keys again, wherever the focus was.
    EXPECT_EQ(shownId(), 2);
    // Word 2 is removed with 4; word 1 was requeued to the end and is then passed with 3, after
    // which the summary shows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_4);
    ASSERT_TRUE(movedOn(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
    ASSERT_TRUE(movedOn(1));
    ASSERT_TRUE(find<QWidget>("recitingCompleted")->isVisible());
    EXPECT_EQ(progressOf(2, "status"), QStringLiteral("3"));
    EXPECT_EQ(progressOf(1, "status"), QStringLiteral("2"));

    // Enter on the summary goes home the way "返回主页" does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !screen; }, 10000));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("home"));
    EXPECT_FALSE(app.sessionStartTime());
}

TEST_F(Reciting, QuizOptionsAreReachedByTabAndPickedByEnter)
{
    pending({1, 2, 3, 4});
    RecitingScreen &s =
        open(QStringLiteral("quiz"), QStringLiteral("all"), QStringLiteral("study"));
    // A day-long pause keeps the answered state on screen for the checks below.
    s.quizView()->setPauseInterval(24 * 3600 * 1000);
    const int right = int(s.quizView()->options().indexOf(QStringLiteral("def 1")));
    ASSERT_GE(right, 0);
    auto *option = find<QWidget>(qPrintable(QStringLiteral("quizOption%1").arg(right)));
    // Each option shows its letter and number keys, as in "A / 1" for index 0.
    EXPECT_EQ(textOf(option, "quizOptionKeys"),
              QString(QChar(u'A' + right)) + QStringLiteral(" / ") + QString::number(right + 1));
    // At most twelve Tab presses to bring the focus onto the correct option.
    for (int i = 0; i < 12 && QApplication::focusWidget() != option; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), option);
    QTest::keyClick(option, Qt::Key_Return);
    EXPECT_TRUE(s.quizView()->isAnswered());
    EXPECT_EQ(s.quizView()->selectedIndex(), right);
    // The title drops from 4 to 3 on the answer itself, before the pause ends.
    EXPECT_EQ(s.title(), QStringLiteral("智能速测 (3 剩余)"));
    // Other keys change nothing once answered.
    QTest::keyClick(&s, Qt::Key(Qt::Key_A + (right + 1) % 4));
    EXPECT_EQ(s.quizView()->selectedIndex(), right);
}

TEST_F(Reciting, SpellingByKeyboardWithAutoPlayAndEscDuringThePause)
{
    pending({1, 2});
    RecitingScreen &s = open(QStringLiteral("spelling"), QStringLiteral("all"),
                             QStringLiteral("study"), 20, QStringLiteral("new_first"), true);
    s.spellingView()->setPauseInterval(24 * 3600 * 1000);
    // Auto-play speaks the word once its card is drawn, spelling included,
    // without turning the speaker buttons to their stop state.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !spoken.isEmpty(); }, 5000));
    EXPECT_EQ(spoken, QStringList{QStringLiteral("w1")});
    EXPECT_FALSE(TtsService::instance().isSpeakingVisible());

    // In the field P is a letter of the answer; Enter submits it.
    QLineEdit *input = s.spellingView()->input();
    ASSERT_EQ(QApplication::focusWidget(), input);
    // Inside the field P is typed as a letter instead of replaying the word.
    QTest::keyClick(input, Qt::Key_P);
    EXPECT_EQ(input->text(), QStringLiteral("p"));

    // Wherever the focus went, typing still spells.
    s.setFocus();
    // Typing with the screen focused goes into the field and moves the focus there.
    QTest::keyClicks(&s, QStringLiteral("w"));
    EXPECT_EQ(input->text(), QStringLiteral("pw"));
    EXPECT_EQ(QApplication::focusWidget(), input);
    QTest::keyClick(input, Qt::Key_Backspace);
    // Backspace leaves "p", which is submitted and judged wrong.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(s.spellingView()->isSubmitted());
    EXPECT_FALSE(s.spellingView()->isCorrect());

    // The verdict stays; P speaks again, Esc leaves and nothing is graded.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P);
    ASSERT_TRUE(QTest::qWaitFor([this] { return spoken.size() == 2; }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !screen; }, 10000));
    EXPECT_EQ(progressOf(1, "status"), QStringLiteral("0"));
    EXPECT_EQ(progressOf(1, "forget_count"), QStringLiteral("0"));
}
