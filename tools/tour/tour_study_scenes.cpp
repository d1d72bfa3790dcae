/*
 * Builds the study home and test tab scenes. Before drawing, most scenes write their situation
 * into the store through TourStore::onStore. seedPlan resets the current book's progress and sets
 * up its first 40 words with review times around now. seedDone gives every word of the book status
 * 2 with a far-off next review and empties its pending queue. The tab is then wrapped in a page
 * with its own navigator inside a tour-sized frame, and the provider's study queue is loaded and
 * waited on, so the picture reflects the seeded rows.
 */
#include "tour/tour_study_scenes.h"

#include "navigation/navigator.h"
#include "navigation/page.h"
#include "screens/study_screen.h"
#include "screens/test_screen.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "tour/tour_stage.h"
#include "tour/tour_store.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <QTest>
#include <QVBoxLayout>

#include <SQLiteCpp/Statement.h>

#include <cstdio>

namespace {

using TourStore::currentBookId;
using TourStore::onStore;

// The book's first 40 words learned over the past weeks: a dozen due today,
// five of them first learned today, three removed.
void seedPlan(TourStage &stage)
{
    const qint64 bookId = currentBookId(stage);
    const QDateTime now = Clock::now();
    onStore([bookId, now](SQLite::Database &db) {
        // Clears every study log, not only this book's, so the row written at the end is the only
        // log.
        db.exec("DELETE FROM study_logs");
        // Starts from a blank book, so words past the first 40 keep no state from earlier scenes.
        SQLite::Statement reset(db, "UPDATE progress SET status = 0, repetitions = 0, "
                                    "first_learned_at = NULL WHERE book_id = ?");
        reset.bind(1, static_cast<int64_t>(bookId));
        reset.exec();
        const QList<qint64> ids = TourStore::firstWordIds(db, bookId, 40);
        SQLite::Statement update(
            db, "UPDATE progress SET status = ?, repetitions = ?, next_review = ?, "
                "last_reviewed = ?, first_learned_at = ? WHERE word_id = ? AND book_id = ?");
        // The index i decides each word: i 0–4 were first learned ten minutes ago and reviewed
        // today, i 5–16 have their next review a day ago, and the rest are due in three days.
        // Status is 3 for i 37–39, otherwise 2 when i is a multiple of 3, otherwise 1. For
        // example, i = 6 gives status 2, repetitions 1 + 6 % 4 = 3, due, last reviewed two days
        // ago and first learned 16 days ago.
        for (int i = 0; i < ids.size(); ++i) {
            const bool today = i < 5;
            const bool due = i >= 5 && i < 17;
            update.bind(1, i >= 37 ? 3 : (i % 3 == 0 ? 2 : 1));
            update.bind(2, 1 + i % 4);
            update.bind(
                3, DateTimeText::toLocalIso(due ? now.addDays(-1) : now.addDays(3)).toStdString());
            update.bind(4, DateTimeText::toLocalIso(now.addDays(today ? 0 : -2)).toStdString());
            update.bind(5,
                        DateTimeText::toLocalIso(today ? now.addSecs(-600) : now.addDays(-10 - i))
                            .toStdString());
            update.bind(6, static_cast<int64_t>(ids[i]));
            update.bind(7, static_cast<int64_t>(bookId));
            update.exec();
            // The reset lets the same prepared statement be bound and run again for the next word.
            update.reset();
        }
        // Writes one row for today's day text with fixed values in the other columns, replacing
        // any row that clashes on a unique key.
        SQLite::Statement log(db, "INSERT OR REPLACE INTO study_logs VALUES (?, 5, 3, 420)");
        log.bind(1, DateTimeText::dayText(now.date()).toStdString());
        log.exec();
    });
}

// Nothing due and nothing left to learn.
void seedDone(TourStage &stage)
{
    const qint64 bookId = currentBookId(stage);
    onStore([bookId](SQLite::Database &db) {
        // Only this book's pending queue is emptied.
        SQLite::Statement clear(db, "DELETE FROM book_pending_queue WHERE book_id = ?");
        clear.bind(1, static_cast<int64_t>(bookId));
        clear.exec();
        // Every progress row of the book gets the same status, repetitions and far-off next
        // review, so nothing falls due.
        SQLite::Statement update(db, "UPDATE progress SET status = 2, repetitions = 3, "
                                     "next_review = '9999-12-31T00:00:00.000' WHERE book_id = ?");
        update.bind(1, static_cast<int64_t>(bookId));
        update.exec();
    });
}

// Blocks on the queue load, then waits up to 10 more seconds for isLoadingQueue to turn false; a
// timeout only prints a message.
void waitForPlan(AppProvider &app)
{
    QCoro::waitFor(app.loadStudyQueue());
    if (!QTest::qWaitFor([&app] { return !app.isLoadingQueue(); }, 10000))
        std::fprintf(stderr, "tour: the plan never loaded\n");
}

// The tab in a navigator of its own, so its dialogs and pages have a home.
Navigator *home(QWidget *tab)
{
    // The page holds the tab as its only child with no margins, and the navigator built over that
    // page is what gets framed.
    auto *page = new Page;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab);
    return new Navigator(page);
}

QWidget *studyWindow(TourStage &stage, AppProvider &app, int width = TourStage::kWidth)
{
    auto *screen = new StudyScreen(&app);
    QWidget *window = stage.framed(home(screen));
    window->resize(width, TourStage::kHeight);
    // Here the screen is built and pending events are handled before the plan loads; testWindow
    // loads the plan first and builds its screen afterwards.
    QCoreApplication::processEvents();
    waitForPlan(app);
    return window;
}

QWidget *testWindow(TourStage &stage, AppProvider &app, int width = TourStage::kWidth)
{
    waitForPlan(app);
    QWidget *window = stage.framed(home(new TestScreen(&app)));
    window->resize(width, TourStage::kHeight);
    return window;
}

} // namespace

namespace TourStudyScenes {

QWidget *studyHome(TourStage &stage)
{
    seedPlan(stage);
    return studyWindow(stage, stage.localApp());
}

QWidget *studyHomeNarrow(TourStage &stage)
{
    seedPlan(stage);
    return studyWindow(stage, stage.localApp(), 420);
}

QWidget *studyLimitDialog(TourStage &stage)
{
    seedPlan(stage);
    QWidget *window = studyWindow(stage, stage.localApp());
    if (auto *screen = window->findChild<StudyScreen *>())
        screen->_showLimitSettingDialog();
    return window;
}

QWidget *studyHomeNoBook(TourStage &stage)
{
    // No book was downloaded or selected for the signed-out state, and no rows are seeded.
    return studyWindow(stage, stage.signedOutApp());
}

QWidget *studyHomeDone(TourStage &stage)
{
    seedDone(stage);
    return studyWindow(stage, stage.localApp());
}

QWidget *testTab(TourStage &stage)
{
    seedPlan(stage);
    return testWindow(stage, stage.localApp());
}

QWidget *testTabNarrow(TourStage &stage)
{
    seedPlan(stage);
    // Draws the same seeded test tab in a 520-pixel-wide window.
    return testWindow(stage, stage.localApp(), 520);
}

QWidget *testTabNoBook(TourStage &stage)
{
    return testWindow(stage, stage.signedOutApp());
}

QWidget *testTabEmpty(TourStage &stage)
{
    seedDone(stage);
    return testWindow(stage, stage.localApp());
}

} // namespace TourStudyScenes
