/*
 * Builds book detail scenes over the local state's current book. Each scene except loadError goes
 * through open, which first rewrites the progress rows of the book's first sixteen words to mixed
 * statuses. open then builds the page through the study routes, pushes it on the root and waits
 * until loading and filtering are both over before the scene acts on it. The returned window stays
 * null when no book is selected. loadError hides the progress table while the page loads and puts
 * it back once loading ends.
 */
#include "tour/tour_book_detail_scenes.h"

#include "screens/book_detail_screen.h"
#include "screens/study_routes.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "tour/tour_stage.h"
#include "tour/tour_store.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <SQLiteCpp/Statement.h>

#include <cstdio>

namespace {

using TourStore::onStore;

// Some words of the book in every status, with counters and review dates.
void seedProgress(qint64 bookId)
{
    onStore([bookId](SQLite::Database &db) {
        const QList<qint64> ids = TourStore::firstWordIds(db, bookId, 16);
        SQLite::Statement update(
            db, "UPDATE progress SET status = ?, forget_count = ?, vague_count = ?, "
                "recognized_count = ?, removed_count = ?, last_reviewed = ? "
                "WHERE word_id = ? AND book_id = ?");
        // Every fourth word (i = 3, 7, 11, 15) is skipped and keeps its row as it was. Status is 3
        // when i % 7 == 5, else 2 when i % 3 == 0, else 1: i = 0 gives 2, i = 1 gives 1 and i = 5
        // gives 3.
        for (int i = 0; i < ids.size(); ++i) {
            if (i % 4 == 3)
                continue; // stays unlearned
            const int status = i % 7 == 5 ? 3 : (i % 3 == 0 ? 2 : 1);
            update.bind(1, status);
            update.bind(2, i % 5);
            update.bind(3, (i * 2) % 3);
            update.bind(4, 1 + i % 4);
            // Only status-3 rows get removed_count 1, here i = 5 and i = 12.
            update.bind(5, status == 3 ? 1 : 0);
            // Each word gets its own day of the month, 1 + i padded to two digits, so i = 0 writes
            // 01 and i = 9 writes 10.
            update.bind(6, QStringLiteral("2025-03-%1T09:30:00.000")
                               .arg(1 + i, 2, 10, QLatin1Char('0'))
                               .toStdString());
            update.bind(7, static_cast<int64_t>(ids[i]));
            update.bind(8, static_cast<int64_t>(bookId));
            update.exec();
            // reset lets the same prepared statement run again; every binding is replaced on the
            // next pass.
            update.reset();
        }
    });
}

// Returns the page, or null with window left untouched when no book is selected.
BookDetailScreen *open(TourStage &stage, QWidget *&window, bool pickMode)
{
    AppProvider &app = stage.localApp();
    if (!app.currentBook()) {
        std::fprintf(stderr, "tour: no book selected\n");
        return nullptr;
    }
    seedProgress(app.currentBook()->id);
    auto *screen = static_cast<BookDetailScreen *>(
        StudyRoutes::bookDetailPage(&app, *app.currentBook(), pickMode));
    window = stage.pushOnRoot(app, screen);
    // A timeout is only logged; the screen is still returned, so the scene draws whatever state it
    // reached.
    if (!QTest::qWaitFor([screen] { return !screen->isLoading() && !screen->isFiltering(); },
                         10000))
        std::fprintf(stderr, "tour: the book detail never loaded\n");
    return screen;
}

} // namespace

namespace TourBookDetailScenes {

QWidget *browse(TourStage &stage)
{
    QWidget *window = nullptr;
    open(stage, window, false);
    return window;
}

QWidget *searchEmpty(TourStage &stage)
{
    QWidget *window = nullptr;
    BookDetailScreen *screen = open(stage, window, false);
    if (!screen)
        return window;
    // Typing alone does not filter; the debounce timer has to fire first, so the wait covers both
    // the timer and the filtering it starts.
    screen->findChild<QLineEdit *>(QStringLiteral("bookDetailSearch"))
        ->setText(QStringLiteral("zzqx"));
    auto *debounce = screen->findChild<QTimer *>(QStringLiteral("bookDetailSearchDebounce"));
    if (!QTest::qWaitFor([&] { return !debounce->isActive() && !screen->isFiltering(); }, 5000))
        std::fprintf(stderr, "tour: the search never applied\n");
    return window;
}

QWidget *selecting(TourStage &stage)
{
    QWidget *window = nullptr;
    BookDetailScreen *screen = open(stage, window, false);
    if (!screen)
        return window;
    // Select mode is switched on before the clicks so they act in that mode.
    screen->_toggleSelectMode();
    auto *table = screen->findChild<QTableView *>(QStringLiteral("bookDetailTable"));
    // setCurrentIndex does not emit clicked, so the signal is sent by hand for rows 1, 2 and 4 in
    // column 1.
    for (int row : {1, 2, 4}) {
        table->setCurrentIndex(table->model()->index(row, 1));
        emit table->clicked(table->model()->index(row, 1));
    }
    return window;
}

QWidget *pick(TourStage &stage)
{
    QWidget *window = nullptr;
    // The same page, opened in pick mode.
    open(stage, window, true);
    return window;
}

QWidget *loadError(TourStage &stage)
{
    AppProvider &app = stage.localApp();
    if (!app.currentBook())
        return stage.framed(new QWidget);
    // The progress table is set aside while the page loads, then restored.
    onStore([](SQLite::Database &db) { db.exec("ALTER TABLE progress RENAME TO progress_aside"); });
    auto *screen = static_cast<BookDetailScreen *>(
        StudyRoutes::bookDetailPage(&app, *app.currentBook(), false));
    QWidget *window = stage.pushOnRoot(app, screen);
    // Unlike open, only loading is awaited here, not filtering.
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        std::fprintf(stderr, "tour: the book detail never finished loading\n");
    // Restored after loading ends, even on timeout, so later scenes find the table under its own
    // name.
    onStore([](SQLite::Database &db) { db.exec("ALTER TABLE progress_aside RENAME TO progress"); });
    return window;
}

} // namespace TourBookDetailScenes
