// lexdrill-test: time-zones
// The new-word queue page through its real widgets offscreen: quota marks
// and summary, moving and skipping cards by pointer and keyboard, re-picking,
// adding by hand, and what the learner sees when the store refuses a write.
#include "navigation/dialog.h"
#include "navigation/navigator.h"
#include "navigation/page.h"
#include "screens/pending_queue_delegate.h"
#include "screens/pending_queue_model.h"
#include "screens/pending_queue_screen.h"
#include "screens/pending_queue_view.h"
#include "screens/study_routes.h"
#include "screens/study_screen.h"
#include "services/app_provider.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/page_window.h"
#include "support/study_seed.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "theme/theme.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "widgets/clickable_card.h"
#include "widgets/snack_bar.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace StudySeed;

// A timed-out QTRY_* would end a GoogleTest case without failing it.
#define WAIT_FOR(condition)                                                                        \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 10000)) << #condition

namespace {

constexpr qint64 kBook = 7;

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Presses at `from` and moves to `to` in small steps, leaving the button down.
void dragTo(QWidget *target, const QPoint &from, const QPoint &to)
{
    sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i)
        sendMouse(target, QEvent::MouseMove, from + (to - from) * i / kSteps, Qt::LeftButton);
}

void release(QWidget *target, const QPoint &at)
{
    sendMouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

class PendingQueuePage : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setNowForTests(local(2025, 3, 7, 10, 0)); }

    void TearDown() override { pageWindow.close(); }

    // A book of `learnedToday + queued + spare` words: the first ones learned
    // today, then `queued` queue entries (the one at `manualRow` added by
    // hand, the others by the top-up), then words outside the queue. The
    // plan is assembled with `limit`, so the app's counts are the real ones.
    void seed(int limit, int learnedToday, int queued, int spare = 0, int manualRow = -1)
    {
        const int total = learnedToday + queued + spare;
        onDb([total, learnedToday, queued, manualRow](SQLite::Database &db) {
            addBook(db, kBook, total);
            addWords(db, kBook, 1, total);
            putUnlearned(db, kBook, 1, total);
            for (int id = 1; id <= learnedToday; ++id) {
                Progress row;
                row.wordId = id;
                row.bookId = kBook;
                row.status = 1;
                row.repetitions = 1;
                row.nextReview = localIso(2025, 3, 8);
                row.firstLearnedAt = localIso(2025, 3, 7, 9, 0);
                row.lastReviewed = localIso(2025, 3, 7, 9, 0);
                putProgress(db, row);
            }
            for (int i = 0; i < queued; ++i)
                putQueueEntry(db, kBook, learnedToday + 1 + i, i + 1,
                              i == manualRow ? QStringLiteral("manual") : QStringLiteral("auto"));
        });
        firstQueued = learnedToday + 1;
        VocabularyBook book;
        book.id = kBook;
        book.name = QStringLiteral("核心词");
        book.totalWords = total;
        AppProviderTestAccess::setCurrentBook(app, book);
        awaitTask(app.updateDailyNewWordsLimit(limit));
    }

    PendingQueueScreen &open()
    {
        if (!pageWindow.window())
            navigator = pageWindow.open(nullptr, 520, 900);
        screen = new PendingQueueScreen(&app, kBook);
        navigator->pushPage(screen);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !screen->isLoading(); }, 10000));
        QCoreApplication::processEvents();
        return *screen;
    }

    // Closes the page and assembles the plan again, as the study home does.
    void closeAndReplan()
    {
        navigator->pop();
        WAIT_FOR(screen.isNull());
        awaitTask(app.loadStudyQueue());
    }

    PendingQueueView *view() { return child<PendingQueueView>(screen, "pendingQueueView"); }
    QWidget *viewport() { return view()->viewport(); }
    QRect rowRect(int row) { return view()->visualRect(screen->model()->index(row)); }

    QList<qint64> shownIds() const { return screen->model()->wordIds(); }
    static QList<qint64> storedIds()
    {
        return onDb([](SQLite::Database &db) { return queueIdsOf(db, kBook); });
    }
    // Word ids by their place in the seeded queue.
    QList<qint64> ids(std::initializer_list<int> places) const
    {
        QList<qint64> out;
        for (int place : places)
            out.append(firstQueued + place);
        return out;
    }

    // Waits for `count` reorder or skip writes; true when the last one succeeded.
    static bool awaitWrites(QSignalSpy &spy, int count = 1)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= count; }, 10000));
        return spy.count() >= count && spy.at(count - 1).at(0).toBool();
    }

    void selectRow(int row)
    {
        view()->setFocus();
        view()->setCurrentIndex(screen->model()->index(row));
    }

    QImage viewImage() { return viewport()->grab().toImage(); }
    static QColor pixel(const QImage &image, const QPoint &at)
    {
        return image.pixelColor((QPointF(at) * image.devicePixelRatio()).toPoint());
    }
    // The colour of the badge's disc, clear of its number.
    QColor badgeColour(int row)
    {
        view()->scrollTo(screen->model()->index(row));
        const QRect badge = PendingQueueDelegate::badgeRect(
            PendingQueueDelegate::cardRect(rowRect(row)), view()->layoutDirection());
        return pixel(viewImage(), QPoint(badge.left() + 4, badge.center().y()));
    }

    TestProfile profile;
    TestApp app;
    qint64 firstQueued = 1;
    PageWindow pageWindow;
    Navigator *navigator = nullptr;
    QPointer<PendingQueueScreen> screen;
};

struct QuotaCase
{
    const char *name;
    int limit;
    int learnedToday;
    int todayCount; // cards marked 今日 out of 12
    const char *count;
    const char *quota;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const QuotaCase &c, std::ostream *out)
{
    *out << c.name;
}

class QuotaMarks : public PendingQueuePage, public ::testing::WithParamInterface<QuotaCase>
{
};

} // namespace

TEST_P(QuotaMarks, BadgesTagsAndSummaryFollowTheDaysCounts)
{
    const QuotaCase &c = GetParam();
    constexpr int kQueued = 12;
    seed(c.limit, c.learnedToday, kQueued, 0, 1);
    PendingQueueScreen &s = open();
    EXPECT_EQ(app.todayLearnedNewCount(), c.learnedToday);
    EXPECT_EQ(textOf(&s, "pendingQueueSummaryCount"), QString::fromUtf8(c.count));
    EXPECT_EQ(textOf(&s, "pendingQueueSummaryQuota"), QString::fromUtf8(c.quota));
    const PendingQueueModel *model = s.model();
    ASSERT_EQ(model->rowCount(), kQueued);
    for (int row = 0; row < kQueued; ++row) {
        const QModelIndex index = model->index(row);
        const bool today = row < c.todayCount;
        EXPECT_EQ(index.data(PendingQueueModel::TodayRole).toBool(), today) << row;
        EXPECT_EQ(index.data(PendingQueueModel::PositionRole).toInt(), row + 1);
        EXPECT_EQ(index.data().toString().contains(QStringLiteral("今日")), today) << row;
        EXPECT_EQ(index.data(PendingQueueModel::SourceTextRole).toString(),
                  row == 1 ? QStringLiteral("手动") : QStringLiteral("随机"));
    }
    // Badges are filled in the accent colour while today's quota takes the
    // word, and grey after.
    const QColor accent = Theme::current().primary;
    if (c.todayCount > 0) {
        EXPECT_EQ(badgeColour(c.todayCount - 1), accent);
    }
    if (c.todayCount < kQueued) {
        EXPECT_NE(badgeColour(c.todayCount), accent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotaMarks,
    ::testing::Values(QuotaCase{"QuotaBeyondTheQueue", 20, 5, 12, "队列共 12 词 · 约 1 天储备",
                                "今日将学前 15 个（拖拽可调整顺序）"},
                      QuotaCase{"QuotaUsedUp", 20, 20, 0, "队列共 12 词 · 约 1 天储备",
                                "今日新词配额已用完"},
                      QuotaCase{"QuotaSplitsTheQueue", 5, 2, 3, "队列共 12 词 · 约 3 天储备",
                                "今日将学前 3 个（拖拽可调整顺序）"}),
    [](const ::testing::TestParamInfo<QuotaCase> &info) { return std::string(info.param.name); });

TEST_F(PendingQueuePage, MarksFollowALimitChangedWhileOpen)
{
    seed(20, 0, 6);
    PendingQueueScreen &s = open();
    EXPECT_TRUE(s.model()->index(5).data(PendingQueueModel::TodayRole).toBool());
    awaitTask(app.updateDailyNewWordsLimit(4));
    EXPECT_EQ(textOf(&s, "pendingQueueSummaryCount"), QStringLiteral("队列共 6 词 · 约 2 天储备"));
    EXPECT_EQ(textOf(&s, "pendingQueueSummaryQuota"),
              QStringLiteral("今日将学前 4 个（拖拽可调整顺序）"));
    EXPECT_TRUE(s.model()->index(3).data(PendingQueueModel::TodayRole).toBool());
    EXPECT_FALSE(s.model()->index(4).data(PendingQueueModel::TodayRole).toBool());
}

TEST_F(PendingQueuePage, DraggingACardDropsItIntoTheGapAndStoresTheOrder)
{
    seed(20, 0, 5);
    PendingQueueScreen &s = open();
    QSignalSpy writes(&s, &PendingQueueScreen::writeFinished);

    // The first card, dropped into the gap above the fourth: third place.
    const QPoint grab = rowRect(0).center();
    const QPoint gap(grab.x(), rowRect(3).top());
    dragTo(viewport(), grab, gap);
    EXPECT_EQ(view()->dropIndex(), 3);
    EXPECT_EQ(view()->cardDelegate()->liftedRow(), 0);
    WAIT_FOR(view()->elevation() == PendingQueueView::kLiftedElevation);
    release(viewport(), gap);
    EXPECT_EQ(shownIds(), ids({1, 2, 0, 3, 4}));
    ASSERT_TRUE(awaitWrites(writes));
    EXPECT_EQ(storedIds(), ids({1, 2, 0, 3, 4}));

    // The last card to the top: no adjustment when moving up.
    dragTo(viewport(), rowRect(4).center(), QPoint(grab.x(), rowRect(0).top() + 2));
    EXPECT_EQ(view()->dropIndex(), 0);
    release(viewport(), rowRect(0).topLeft());
    EXPECT_EQ(shownIds(), ids({4, 1, 2, 0, 3}));
    ASSERT_TRUE(awaitWrites(writes, 2));
    EXPECT_EQ(storedIds(), ids({4, 1, 2, 0, 3}));

    // Dropped back where it came from: nothing moves and nothing is written.
    dragTo(viewport(), rowRect(2).center(), rowRect(2).center() + QPoint(0, 12));
    release(viewport(), rowRect(2).center());
    EXPECT_EQ(shownIds(), ids({4, 1, 2, 0, 3}));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.count(), 2);
}

TEST_F(PendingQueuePage, KeyboardMovesAndSkipsTheSelectedCard)
{
    seed(20, 0, 5);
    PendingQueueScreen &s = open();
    QSignalSpy writes(&s, &PendingQueueScreen::writeFinished);
    selectRow(0);
    QTest::keyClick(view(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(view(), Qt::Key_Down, Qt::AltModifier);
    // The same as dropping the first card into the gap above the fourth.
    EXPECT_EQ(shownIds(), ids({1, 2, 0, 3, 4}));
    EXPECT_EQ(view()->currentIndex().row(), 2);
    QTest::keyClick(view(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(shownIds(), ids({1, 0, 2, 3, 4}));
    ASSERT_TRUE(awaitWrites(writes, 3));
    EXPECT_EQ(storedIds(), ids({1, 0, 2, 3, 4}));

    // At the ends there is nowhere to go.
    selectRow(0);
    QTest::keyClick(view(), Qt::Key_Up, Qt::AltModifier);
    selectRow(4);
    QTest::keyClick(view(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(shownIds(), ids({1, 0, 2, 3, 4}));

    selectRow(1);
    QTest::keyClick(view(), Qt::Key_Delete);
    EXPECT_EQ(shownIds(), ids({1, 2, 3, 4}));
    ASSERT_TRUE(awaitWrites(writes, 4));
    EXPECT_EQ(storedIds(), ids({1, 2, 3, 4}));
    ASSERT_NE(SnackBar::current(&s), nullptr);
    EXPECT_EQ(SnackBar::current(&s)->text(),
              QStringLiteral("已跳过「w%1」（今日不再自动选入，明天可恢复）").arg(firstQueued));
    EXPECT_EQ(writes.count(), 4);
}

TEST_F(PendingQueuePage, SwipingTowardsTheStartSkipsOnlyPastTheThreshold)
{
    seed(20, 0, 4);
    PendingQueueScreen &s = open();
    QSignalSpy writes(&s, &PendingQueueScreen::writeFinished);
    const int width = viewport()->width();
    struct Case
    {
        const char *name;
        int dx; // positive: towards the end edge
        bool skips;
    };
    const Case cases[] = {
        {"short swipe springs back", -width / 5, false},
        {"towards the end does nothing", width / 2, false},
        {"long swipe skips", -width * 3 / 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<qint64> before = shownIds();
        const QRect card = PendingQueueDelegate::cardRect(rowRect(1));
        const QPoint from = card.center();
        const QPoint to = from + QPoint(c.dx, 3);
        dragTo(viewport(), from, to);
        if (c.dx < 0) {
            // The uncovered end of the card is red, with the delete symbol.
            EXPECT_EQ(view()->cardDelegate()->swipeRow(), 1);
            EXPECT_EQ(pixel(viewImage(), QPoint(card.right() - 4, card.top() + 6)),
                      Theme::current().error);
        } else {
            EXPECT_EQ(view()->cardDelegate()->swipeRow(), -1);
        }
        release(viewport(), to);
        EXPECT_EQ(view()->cardDelegate()->swipeRow(), -1);
        if (c.skips) {
            QList<qint64> expected = before;
            expected.removeAt(1);
            EXPECT_EQ(shownIds(), expected);
            ASSERT_TRUE(awaitWrites(writes));
            EXPECT_EQ(storedIds(), expected);
        } else {
            EXPECT_EQ(shownIds(), before);
        }
    }
}

TEST_F(PendingQueuePage, AReloadDuringASwipeDropsIt)
{
    seed(20, 0, 3);
    PendingQueueScreen &s = open();
    const QPoint from = rowRect(1).center();
    const QPoint to = from - QPoint(viewport()->width() * 3 / 5, 0);
    dragTo(viewport(), from, to);
    ASSERT_EQ(view()->cardDelegate()->swipeRow(), 1);
    // The row under the pointer may be another word after a reload.
    awaitTask(s._loadQueue());
    EXPECT_EQ(view()->cardDelegate()->swipeRow(), -1);
    release(viewport(), to);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownIds(), ids({0, 1, 2}));
    EXPECT_EQ(storedIds(), ids({0, 1, 2}));
}

TEST_F(PendingQueuePage, ASkippedWordStaysOutForTheRestOfTheDay)
{
    // Five queued words, one added by hand; nothing else left in the book.
    seed(20, 0, 5, 0, 1);
    PendingQueueScreen &s = open();
    QSignalSpy writes(&s, &PendingQueueScreen::writeFinished);
    selectRow(1);
    QTest::keyClick(view(), Qt::Key_Delete);
    ASSERT_TRUE(awaitWrites(writes));

    // Without its manual entry the queue is topped up again, but not with it.
    closeAndReplan();
    EXPECT_EQ(storedIds(), ids({0, 2, 3, 4}));
    open();
    EXPECT_EQ(shownIds(), ids({0, 2, 3, 4}));
    EXPECT_FALSE(app.newWordQueue().isEmpty());
    for (const LocalWord &word : app.newWordQueue())
        EXPECT_NE(word.id, firstQueued + 1);

    // Tomorrow it may be picked again, after the others.
    Clock::setNowForTests(local(2025, 3, 8, 9, 0));
    closeAndReplan();
    open();
    EXPECT_EQ(shownIds(), ids({0, 2, 3, 4, 1}));
}

TEST_F(PendingQueuePage, AnEmptyQueueOffersNoRepick)
{
    seed(20, 0, 0);
    PendingQueueScreen &s = open();
    EXPECT_TRUE(child<QWidget>(&s, "pendingQueueEmpty")->isVisible());
    EXPECT_EQ(textOf(&s, "pendingQueueEmptyTitle"), QStringLiteral("新词队列为空"));
    EXPECT_EQ(textOf(&s, "pendingQueueEmptyText"),
              QStringLiteral(
                  "已无可自动补充的未学新词\n被跳过的词明天会重新可选，也可在词书详情页手动加入"));
    EXPECT_FALSE(child<QToolButton>(&s, "pendingQueueRepick")->isVisible());
    auto *add = child<QToolButton>(&s, "pendingQueueAdd");
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->toolTip(), QStringLiteral("手动添加"));
}

TEST_F(PendingQueuePage, SkippingTheLastWordShowsTheEmptyView)
{
    seed(20, 0, 1);
    PendingQueueScreen &s = open();
    QSignalSpy writes(&s, &PendingQueueScreen::writeFinished);
    auto *repick = child<QToolButton>(&s, "pendingQueueRepick");
    EXPECT_TRUE(repick->isVisible());
    selectRow(0);
    QTest::keyClick(view(), Qt::Key_Delete);
    EXPECT_TRUE(child<QWidget>(&s, "pendingQueueEmpty")->isVisible());
    EXPECT_FALSE(repick->isVisible());
    ASSERT_TRUE(awaitWrites(writes));
}

TEST_F(PendingQueuePage, RepickAsksFirstThenRefillsTheQueue)
{
    // Three queued words and four others the top-up can pick.
    seed(20, 0, 3, 4, 1);
    PendingQueueScreen &s = open();
    auto *repick = child<QToolButton>(&s, "pendingQueueRepick");
    EXPECT_EQ(repick->toolTip(), QStringLiteral("重新选词"));

    QTest::mouseClick(repick, Qt::LeftButton);
    WAIT_FOR(navigator->topDialog() != nullptr);
    Dialog *dialog = navigator->topDialog();
    EXPECT_EQ(textOf(dialog, "pendingQueueRepickDialogTitle"), QStringLiteral("重新选词"));
    EXPECT_EQ(textOf(dialog, "pendingQueueRepickDialogBody"),
              QStringLiteral("确定重新选词吗？\n当前队列中的 3 个词将被暂时跳过（今日不再选入），"
                             "系统会从未学新词中重新选入一批词填充队列。\n"
                             "被跳过的词明天仍可被自动选入学习。"));
    auto *cancel = child<QPushButton>(dialog, "pendingQueueRepickDialogCancel");
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    WAIT_FOR(navigator->topDialog() == nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(storedIds(), ids({0, 1, 2}));
    EXPECT_EQ(shownIds(), ids({0, 1, 2}));

    // Escape answers no as well.
    QTest::mouseClick(repick, Qt::LeftButton);
    WAIT_FOR(navigator->topDialog() != nullptr);
    QTest::keyClick(navigator->topDialog(), Qt::Key_Escape);
    WAIT_FOR(navigator->topDialog() == nullptr);
    EXPECT_EQ(storedIds(), ids({0, 1, 2}));

    QTest::mouseClick(repick, Qt::LeftButton);
    WAIT_FOR(navigator->topDialog() != nullptr);
    auto *confirm = child<QPushButton>(navigator->topDialog(), "pendingQueueRepickDialogConfirm");
    EXPECT_EQ(confirm->text(), QStringLiteral("清空"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    WAIT_FOR(SnackBar::current(&s) != nullptr &&
             SnackBar::current(&s)->text() == QStringLiteral("已重新选词填充"));
    EXPECT_EQ(SnackBar::current(&s)->durationMs(), 4000);
    EXPECT_EQ(shownIds(), ids({3, 4, 5, 6}));
    EXPECT_EQ(storedIds(), ids({3, 4, 5, 6}));
}

TEST_F(PendingQueuePage, ManualAddReloadsOnlyWhenWordsWereAdded)
{
    seed(20, 0, 3, 2, 1);
    PendingQueueScreen &s = open();
    auto *add = child<QToolButton>(&s, "pendingQueueAdd");
    // Words added elsewhere meanwhile: the list shows them only after a reload.
    onDb([this](SQLite::Database &db) {
        putQueueEntry(db, kBook, firstQueued + 3, 10, QStringLiteral("manual"));
    });

    struct Case
    {
        const char *name;
        QVariant result;
        QList<qint64> shown;
    };
    const Case cases[] = {
        {"back without adding", QVariant(), ids({0, 1, 2})},
        {"finished with false", QVariant(false), ids({0, 1, 2})},
        {"finished with true", QVariant(true), ids({0, 1, 2, 3})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(add, Qt::LeftButton);
        WAIT_FOR(navigator->depth() == 3);
        EXPECT_NE(navigator->top(), screen.data());
        QSignalSpy loaded(&s, &PendingQueueScreen::queueLoaded);
        navigator->pop(c.result);
        WAIT_FOR(navigator->depth() == 2);
        if (c.result.toBool()) {
            WAIT_FOR(loaded.count() == 1);
        }
        // A store round trip: a reload started by the pop would be over now.
        EXPECT_EQ(storedIds().size(), 4);
        QCoreApplication::processEvents();
        EXPECT_EQ(loaded.count(), c.result.toBool() ? 1 : 0);
        EXPECT_EQ(shownIds(), c.shown);
    }

    // Without a current book the button does nothing.
    AppProviderTestAccess::setCurrentBook(app, std::nullopt);
    QTest::mouseClick(add, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), 2);
}

// A write the store refuses: the learner is told, and the list shows what
// the store kept rather than the change that was lost.
TEST_F(PendingQueuePage, AFailedWriteIsReportedAndTheStoredQueueShown)
{
    struct Case
    {
        const char *name;
        const char *trigger; // on the store's connection for this case only
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *message;
        bool selectionStays;
    };
    const Case cases[] = {
        {"reorder", "BEFORE UPDATE", Qt::Key_Down, Qt::AltModifier, "新顺序未能保存：", true},
        {"skip", "BEFORE DELETE", Qt::Key_Delete, Qt::NoModifier, "未能跳过「w%1」：", false},
    };
    seed(20, 0, 4);
    PendingQueueScreen &s = open();
    QSignalSpy writes(&s, &PendingQueueScreen::writeFinished);
    int expectedWrites = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trigger = c.trigger;
        onDb([trigger](SQLite::Database &db) {
            db.exec("CREATE TEMP TRIGGER refuse_queue_write " + trigger +
                    " ON book_pending_queue BEGIN SELECT RAISE(ABORT, 'disk full (test)'); END");
        });
        selectRow(0);
        QTest::keyClick(view(), c.key, c.modifiers);
        EXPECT_FALSE(awaitWrites(writes, ++expectedWrites));
        EXPECT_EQ(shownIds(), ids({0, 1, 2, 3}));
        EXPECT_EQ(storedIds(), ids({0, 1, 2, 3}));
        ASSERT_NE(SnackBar::current(&s), nullptr);
        const QString message = SnackBar::current(&s)->text();
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message).replace(
            QStringLiteral("%1"), QString::number(firstQueued))))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("disk full (test)"))) << message.toStdString();
        // The moved word keeps the selection through the reload.
        if (c.selectionStays) {
            EXPECT_EQ(view()->currentIndex().data(PendingQueueModel::WordIdRole).toLongLong(),
                      firstQueued);
        }
        onDb([](SQLite::Database &db) { db.exec("DROP TRIGGER refuse_queue_write"); });
    }
}

TEST_F(PendingQueuePage, TheStudyHomeReassemblesThePlanOnceThePageCloses)
{
    seed(20, 0, 4);
    auto *study = new StudyScreen(&app);
    navigator = pageWindow.open(study, 520, 900);
    WAIT_FOR(!app.isLoadingQueue() && runningBackgroundTasks() == 0);
    ASSERT_FALSE(app.newWordQueue().isEmpty());
    EXPECT_EQ(app.newWordQueue().first().id, firstQueued);

    QTest::mouseClick(child<ClickableCard>(study, "studyNewCard"), Qt::LeftButton);
    WAIT_FOR(navigator->depth() == 2);
    screen = qobject_cast<PendingQueueScreen *>(navigator->top());
    ASSERT_FALSE(screen.isNull());
    WAIT_FOR(!screen->isLoading());
    QSignalSpy writes(screen.data(), &PendingQueueScreen::writeFinished);
    selectRow(0);
    QTest::keyClick(view(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(awaitWrites(writes));
    // The plan stays as it was while the page is open.
    EXPECT_EQ(app.newWordQueue().first().id, firstQueued);

    QSignalSpy closed(study, &StudyScreen::pageClosed);
    navigator->pop();
    WAIT_FOR(closed.count() == 1);
    WAIT_FOR(!app.isLoadingQueue() && runningBackgroundTasks() == 0);
    ASSERT_FALSE(app.newWordQueue().isEmpty());
    EXPECT_EQ(app.newWordQueue().first().id, firstQueued + 1);
}

TEST(PendingQueueRoute, TheStudyHomeOpensTheRealPage)
{
    TestProfile profile;
    TestApp app;
    VocabularyBook book;
    book.id = kBook;
    std::unique_ptr<Page> page(StudyRoutes::pendingQueuePage(&app, book));
    auto *screen = qobject_cast<PendingQueueScreen *>(page.get());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->bookId(), kBook);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
}
