/*
 * Writes the rows that the statistics and review queue scenes show, then opens each screen and
 * waits for it to load. seedStudyLogs replaces every study log with eighteen days counted back
 * from today, and statsEmpty deletes them all. The review scenes rewrite the current book's
 * progress rows directly. reviewQueue makes twelve words due within the last two days, while
 * reviewQueueEmpty pushes the next review of every status 1 or 2 row far into the future.
 */
#include "tour/tour_progress_scenes.h"

#include "app/post_frame.h"
#include "screens/review_queue_screen.h"
#include "screens/stats_screen.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "tour/tour_stage.h"
#include "tour/tour_store.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <iterator>

namespace {

using TourStore::currentBookId;
using TourStore::onStore;

QWidget *statsWindow(TourStage &stage)
{
    // Framed only after loading ends, so the frame wraps the filled screen.
    auto *screen = new StatsScreen(&stage.localApp());
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        std::fprintf(stderr, "tour: the statistics never loaded\n");
    return stage.framed(screen);
}

} // namespace

namespace TourProgressScenes {

void seedStudyLogs()
{
    const QDate today = Clock::now().date();
    onStore([today](SQLite::Database &db) {
        // Every log is deleted first, so only the rows below remain.
        db.exec("DELETE FROM study_logs");
        SQLite::Statement insert(db, "INSERT INTO study_logs VALUES (?, ?, ?, ?)");
        const int newWords[] = {20, 8, 0, 15, 20, 3, 0, 12, 20, 6, 18, 0, 20, 9, 14, 2, 20, 11};
        // i = 0 is today and i = 17 is seventeen days back; i = 5 and i = 12 are skipped.
        for (int i = 0; i < int(std::size(newWords)); ++i) {
            if (i % 7 == 5)
                continue; // a rest day
            // The last column grows with the day's work: i = 4 has 20 new words and (4 × 13) % 45
            // = 7 reviews, giving 240 + 27 × 37 = 1239.
            const int reviews = (i * 13) % 45;
            insert.bind(1, DateTimeText::dayText(today.addDays(-i)).toStdString());
            insert.bind(2, newWords[i]);
            insert.bind(3, reviews);
            insert.bind(4, 240 + (newWords[i] + reviews) * 37);
            insert.exec();
            insert.reset();
        }
    });
}

QWidget *stats(TourStage &stage)
{
    seedStudyLogs();
    return statsWindow(stage);
}

QWidget *statsLogs(TourStage &stage)
{
    QWidget *window = stats(stage);
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("statsScroll"));
    QWidget *header = window->findChild<QWidget *>(QStringLiteral("statsLogsHeader"));
    PostFrame::addPostFrameCallback(window, [scroll, header] {
        // The scroll position is set after the first frame, once the header's place in the scroll
        // content is final.
        if (scroll && header)
            scroll->verticalScrollBar()->setValue(header->mapTo(scroll->widget(), QPoint()).y());
    });
    return window;
}

QWidget *statsEmpty(TourStage &stage)
{
    onStore([](SQLite::Database &db) { db.exec("DELETE FROM study_logs"); });
    return statsWindow(stage);
}

QWidget *reviewQueue(TourStage &stage)
{
    const qint64 bookId = currentBookId(stage);
    const QDate today = Clock::now().date();
    onStore([bookId, today](SQLite::Database &db) {
        // The book's first twelve words, learned over the last weeks and due
        // today or earlier; one of them learned on another device without a
        // first-learned time, one never repeated successfully.
        const QList<qint64> ids = TourStore::firstWordIds(db, bookId, 12);
        SQLite::Statement update(
            db, "UPDATE progress SET status = ?, repetitions = ?, next_review = ?, "
                "last_reviewed = ?, first_learned_at = ? WHERE word_id = ? AND book_id = ?");
        for (int i = 0; i < ids.size(); ++i) {
            // Due at midnight today, yesterday or the day before, cycling with i.
            const QDateTime due(today.addDays(-(i % 3)), QTime(0, 0));
            // i = 4 and i = 9 get status 1 with 0 repetitions; the rest get status 2 with 1 to 4
            // repetitions.
            update.bind(1, i % 5 == 4 ? 1 : 2);
            update.bind(2, i % 5 == 4 ? 0 : 1 + i % 4);
            // Adding i seconds gives each word a distinct due time.
            update.bind(3, DateTimeText::toLocalIso(due.addSecs(i)).toStdString());
            // Last reviewed 2 to 5 days before the due day at 15:00 local time, written as UTC.
            // For i = 7, due yesterday, that is five days earlier.
            update.bind(
                4,
                DateTimeText::toUtcIso(due.addDays(-2 - i % 4).addSecs(3600 * 15)).toStdString());
            // bind with no value stores NULL, giving the word with no first-learned time.
            if (i == 2)
                update.bind(5);
            else
                update.bind(5, DateTimeText::toLocalIso(due.addDays(-10 - i)).toStdString());
            update.bind(6, static_cast<int64_t>(ids[i]));
            update.bind(7, static_cast<int64_t>(bookId));
            update.exec();
            update.reset();
        }
    });
    auto *screen = new ReviewQueueScreen(bookId);
    QWidget *window = stage.pushOnRoot(stage.localApp(), screen);
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        std::fprintf(stderr, "tour: the review queue never loaded\n");
    return window;
}

QWidget *reviewQueueEmpty(TourStage &stage)
{
    const qint64 bookId = currentBookId(stage);
    onStore([bookId](SQLite::Database &db) {
        // Only status 1 and 2 rows move; the far date keeps them from coming due.
        SQLite::Statement update(db, "UPDATE progress SET next_review = '9999-12-31T00:00:00.000' "
                                     "WHERE book_id = ? AND status IN (1, 2)");
        update.bind(1, static_cast<int64_t>(bookId));
        update.exec();
    });
    auto *screen = new ReviewQueueScreen(bookId);
    QWidget *window = stage.pushOnRoot(stage.localApp(), screen);
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        std::fprintf(stderr, "tour: the review queue never loaded\n");
    return window;
}

} // namespace TourProgressScenes
