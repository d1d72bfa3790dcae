/*
 * Sets up new-word queue scenes on the demo book. queueWindow changes the stored queue sources and
 * the daily new-word limit, opens the queue screen and undoes both changes when the window is
 * destroyed. Gesture scenes wait for the window's first frame, then replay a press and ten moves
 * as synthetic mouse events, leaving the button held. The empty scene opens the screen for book id
 * -1 without touching the store.
 */
#include "tour/tour_pending_queue_scenes.h"

#include "app/post_frame.h"
#include "screens/pending_queue_model.h"
#include "screens/pending_queue_screen.h"
#include "screens/pending_queue_view.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "tour/tour_stage.h"
#include "tour/tour_store.h"

#include <QCoroTask>
#include <QMouseEvent>
#include <QTest>

#include <SQLiteCpp/Statement.h>

#include <cstdio>

namespace {

using TourStore::currentBookId;
using TourStore::onStore;

// Words still allowed today once the limit is raised.
constexpr int kTodayCards = 4;

void setSources(qint64 bookId, bool someManual)
{
    onStore([bookId, someManual](SQLite::Database &db) {
        // With someManual set, the third and fourth rows by sort_order (LIMIT 2 OFFSET 2) and the
        // seventh (LIMIT 1 OFFSET 6) become manual and all others auto. With it cleared, both WHEN
        // arms fail and every row goes back to auto.
        SQLite::Statement update(
            db, "UPDATE book_pending_queue SET source = CASE "
                "WHEN ? AND sort_order IN (SELECT sort_order FROM book_pending_queue "
                "WHERE book_id = ? ORDER BY sort_order LIMIT 2 OFFSET 2) THEN 'manual' "
                "WHEN ? AND sort_order IN (SELECT sort_order FROM book_pending_queue "
                "WHERE book_id = ? ORDER BY sort_order LIMIT 1 OFFSET 6) THEN 'manual' "
                "ELSE 'auto' END WHERE book_id = ?");
        update.bind(1, someManual ? 1 : 0);
        update.bind(2, static_cast<int64_t>(bookId));
        update.bind(3, someManual ? 1 : 0);
        update.bind(4, static_cast<int64_t>(bookId));
        update.bind(5, static_cast<int64_t>(bookId));
        update.exec();
    });
}

// The demo book's queue with three words added by hand and a daily limit
// that leaves today's quota at four words; both go back with the window.
QWidget *queueWindow(TourStage &stage)
{
    AppProvider &app = stage.localApp();
    const qint64 bookId = currentBookId(stage);
    const int oldLimit = app.dailyNewWordsLimit();
    setSources(bookId, true);
    // The limit becomes today's learned count plus 4: 6 words learned today gives a limit of 10
    // and a remaining quota of 4.
    QCoro::waitFor(app.updateDailyNewWordsLimit(app.todayLearnedNewCount() + kTodayCards));
    auto *screen = new PendingQueueScreen(&app, bookId);
    QWidget *window = stage.pushOnRoot(app, screen);
    // Runs on window destruction; the sources go back to all auto, not to whatever they held
    // before.
    QObject::connect(window, &QObject::destroyed, [&app, bookId, oldLimit] {
        setSources(bookId, false);
        QCoro::waitFor(app.updateDailyNewWordsLimit(oldLimit));
    });
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        std::fprintf(stderr, "tour: the new-word queue never loaded\n");
    return window;
}

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    // The press carries the left button; moves carry no button but keep it in buttons, as a real
    // drag does.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Presses on a card and moves the pointer by `offset`, leaving it held.
void holdAndMove(QWidget *window, int row, const QPoint &offset)
{
    auto *view = window->findChild<PendingQueueView *>(QStringLiteral("pendingQueueView"));
    // Does nothing when the view, its model or the row is missing.
    if (!view || !view->model() || view->model()->rowCount() <= row)
        return;
    QWidget *viewport = view->viewport();
    // Starts at the card's centre in viewport coordinates.
    const QPoint from = view->visualRect(view->model()->index(row, 0)).center();
    sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Ten even steps: offset (-200, 4) reaches (-100, 2) at step 5. No release follows.
    for (int i = 1; i <= 10; ++i)
        sendMouse(viewport, QEvent::MouseMove, from + offset * i / 10, Qt::LeftButton);
}

} // namespace

namespace TourPendingQueueScenes {

QWidget *list(TourStage &stage)
{
    return queueWindow(stage);
}

QWidget *swipe(TourStage &stage)
{
    QWidget *window = queueWindow(stage);
    // Run after the first frame so visualRect sees laid-out cards.
    PostFrame::addPostFrameCallback(window, [window] { holdAndMove(window, 1, QPoint(-200, 4)); });
    return window;
}

QWidget *drag(TourStage &stage)
{
    QWidget *window = queueWindow(stage);
    PostFrame::addPostFrameCallback(window, [window] {
        // Card 0 is lifted and pulled 30 right and 150 down.
        holdAndMove(window, 0, QPoint(30, 150));
        // The lift's shadow at its full height.
        QTest::qWait(200);
    });
    return window;
}

QWidget *repickDialog(TourStage &stage)
{
    QWidget *window = queueWindow(stage);
    if (auto *screen = window->findChild<PendingQueueScreen *>())
        QCoro::connect(screen->_confirmRepick(), screen, [] {});
    return window;
}

QWidget *empty(TourStage &stage)
{
    // A book without a queue: one that was never downloaded has none.
    auto *screen = new PendingQueueScreen(&stage.localApp(), -1);
    // No sources or limit are changed here, so nothing needs restoring.
    QWidget *window = stage.pushOnRoot(stage.localApp(), screen);
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        std::fprintf(stderr, "tour: the new-word queue never loaded\n");
    return window;
}

} // namespace TourPendingQueueScenes
