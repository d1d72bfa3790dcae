/*
 * Opens reciting sessions on the local state in card, quiz or spelling mode over a given scope.
 * The scene then acts on the loaded screen the way a learner would: revealing the card, choosing a
 * quiz option or submitting a spelling. session turns automatic word playback off in the stored
 * settings. It also stretches both views' pause interval, so nothing advances while the scene is
 * drawn.
 */
#include "tour/tour_reciting_scenes.h"

#include "screens/reciting_screen.h"
#include "services/app_provider.h"
#include "tour/tour_stage.h"
#include "widgets/quiz_view.h"
#include "widgets/spelling_view.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QTest>

#include <cstdio>

namespace {

QWidget *session(TourStage &stage, const QString &mode, const QString &scope,
                 RecitingScreen **opened = nullptr)
{
    AppProvider &app = stage.localApp();
    // The tour must stay silent.
    if (app.autoPlayWord())
        QCoro::waitFor(app.updateAutoPlayWord(false));
    auto *screen = new RecitingScreen(&app, mode, scope, QStringLiteral("study"));
    QWidget *window = stage.pushOnRoot(app, screen);
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        std::fprintf(stderr, "tour: the reciting session never loaded\n");
    // The views keep their question on screen.
    screen->quizView()->setPauseInterval(24 * 3600 * 1000);
    screen->spellingView()->setPauseInterval(24 * 3600 * 1000);
    // Hands the screen out to scenes that act on it after loading.
    if (opened)
        *opened = screen;
    return window;
}

} // namespace

namespace TourReciting {

QWidget *cardFront(TourStage &stage)
{
    return session(stage, QStringLiteral("card"), QStringLiteral("all"));
}

QWidget *cardRevealed(TourStage &stage)
{
    RecitingScreen *screen = nullptr;
    QWidget *window = session(stage, QStringLiteral("card"), QStringLiteral("all"), &screen);
    screen->_revealCard();
    return window;
}

QWidget *quiz(TourStage &stage)
{
    return session(stage, QStringLiteral("quiz"), QStringLiteral("new"));
}

QWidget *spelling(TourStage &stage)
{
    return session(stage, QStringLiteral("spelling"), QStringLiteral("all"));
}

QWidget *completed(TourStage &stage)
{
    // Nothing of the demo book is due yet, so a review session ends at once.
    return session(stage, QStringLiteral("card"), QStringLiteral("review"));
}

QWidget *quizAnsweredRight(TourStage &stage)
{
    RecitingScreen *screen = nullptr;
    QWidget *window = session(stage, QStringLiteral("quiz"), QStringLiteral("new"), &screen);
    if (screen->currentWord())
        screen->quizView()->_handleSelect(
            int(screen->quizView()->options().indexOf(screen->currentWord()->definition)));
    return window;
}

QWidget *quizAnsweredWrong(TourStage &stage)
{
    RecitingScreen *screen = nullptr;
    QWidget *window = session(stage, QStringLiteral("quiz"), QStringLiteral("new"), &screen);
    if (screen->currentWord()) {
        const int right =
            int(screen->quizView()->options().indexOf(screen->currentWord()->definition));
        // Takes the option after the right one, wrapping over four: right index 3 gives 0.
        screen->quizView()->_handleSelect((right + 1) % 4);
    }
    return window;
}

QWidget *spellingAnsweredWrong(TourStage &stage)
{
    RecitingScreen *screen = nullptr;
    QWidget *window = session(stage, QStringLiteral("spelling"), QStringLiteral("all"), &screen);
    // A fixed misspelling is typed into the input, then submitted as the learner would.
    screen->spellingView()->input()->setText(QStringLiteral("recieve"));
    screen->spellingView()->_submit();
    return window;
}

QWidget *completedGoalMet(TourStage &stage)
{
    // The same call as cardFront; it shows the summary only when run on the finished demo book.
    return session(stage, QStringLiteral("card"), QStringLiteral("all"));
}

} // namespace TourReciting
