/*
 * Exercises Navigator's page stack and dialogs, RouteObserver notifications, SnackBar and
 * PostFrame inside a real, shown window. Each test builds a Scene: a top-level widget holding a
 * Navigator whose root page is home, shown and exposed before any input is simulated. Pushes and
 * dialog shows are coroutines started by pushAndRecord or showAndRecord. They write the
 * handed-back value into a PushOutcome, and settles() spins the event loop until it is set.
 * TestPage can refuse back so that the page's own onPopRefused path runs.
 */
#include "app/post_frame.h"
#include "navigation/dialog.h"
#include "navigation/navigator.h"
#include "navigation/page.h"
#include "navigation/route_aware.h"
#include "navigation/route_observer.h"
#include "support/test_profile.h"
#include "widgets/snack_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

class TestPage : public Page
{
public:
    explicit TestPage(const QString &name) { setObjectName(name); }
    // When false, a back gesture calls onPopRefused instead of popping; the test checks both the
    // counter and the value popped there.
    bool canPop() const override { return m_canPop; }
    void onPopRefused() override
    {
        ++refusedBacks;
        // The page's own leave action: it decides what to hand back.
        navigator()->pop(QStringLiteral("left by its own action"));
    }

    bool m_canPop = true;
    int refusedBacks = 0;
};

// A field that clears itself on Escape.
class KeyRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    int escapes = 0;

protected:
    // Counts Escape presses that reach it; the test uses the count to confirm that on the home
    // page Escape is not consumed as back.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
    }
};

struct PushOutcome
{
    // Set only after the awaited push or dialog returns; result stays an invalid QVariant when
    // nothing was handed back.
    bool done = false;
    QVariant result;
};

// The pusher resumes from the event loop, not inside pop().
bool settles(const PushOutcome &outcome)
{
    // Waits at most 5000 ms while processing events, and returns false on timeout so a pusher that
    // never resumes fails the test instead of hanging it.
    return QTest::qWaitFor([&outcome] { return outcome.done; }, 5000);
}

// Callers drop the returned task; the body runs up to the co_await, so the push has already
// happened when the call returns, as the tests check with top() and depth().
QCoro::Task<> pushAndRecord(Navigator *navigator, Page *page, PushOutcome *outcome)
{
    outcome->result = co_await navigator->push(page);
    outcome->done = true;
}

QCoro::Task<> showAndRecord(Navigator *navigator, Dialog *dialog, PushOutcome *outcome)
{
    outcome->result = co_await navigator->showDialog(dialog);
    outcome->done = true;
}

// A page that pushes another one and, once that returns, writes into itself;
// the QPointer guard is what keeps it from touching itself after it is gone.
class PushingPage : public TestPage
{
public:
    PushingPage()
        : TestPage(QStringLiteral("pushingPage"))
    {}
    QCoro::Task<> pickSomething(bool *resumed, bool *touchedPage)
    {
        QPointer<PushingPage> self(this);
        const QVariant picked = co_await navigator()->push(new TestPage(QStringLiteral("picker")));
        *resumed = true;
        if (!self)
            co_return;
        *touchedPage = true;
        m_picked = picked;
    }
    QVariant m_picked;
};

struct Scene
{
    // Owns the top-level window; resetting it destroys the navigator and its pages, which one test
    // uses to close everything mid-await.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Created without a parent and handed to the Navigator as its root page, which pop() never
    // removes.
    TestPage *home = new TestPage(QStringLiteral("home"));
    Navigator *navigator = nullptr;

    Scene()
    {
        ensureApplication();
        auto *layout = new QVBoxLayout(window.get());
        navigator = new Navigator(home);
        layout->addWidget(navigator);
        window->resize(800, 600);
        window->show();
        // Waits until the window is mapped, so key and mouse events sent by QTest reach widgets
        // that can receive them.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

class Subscriber : public QWidget, public RouteAware
{
public:
    using QWidget::QWidget;
    // Counted when a page is pushed over the subscriber's route; didPopNext counts when that page
    // is popped and the route shows again.
    void didPushNext() override { ++coveredCount; }
    void didPopNext() override { ++visibleAgainCount; }
    int coveredCount = 0;
    int visibleAgainCount = 0;
};

} // namespace

TEST(Navigator, PopHandsItsResultToThePusher)
{
    Scene scene;
    PushOutcome outcome;
    auto *detail = new TestPage(QStringLiteral("detail"));
    // The push is under way once this returns; outcome stays unfinished until the detail page is
    // popped.
    pushAndRecord(scene.navigator, detail, &outcome);
    EXPECT_EQ(scene.navigator->top(), detail);
    EXPECT_EQ(scene.navigator->depth(), 2);
    EXPECT_FALSE(outcome.done);
    QPointer<TestPage> gone(detail);

    EXPECT_TRUE(scene.navigator->pop(42));
    EXPECT_TRUE(settles(outcome));
    EXPECT_EQ(outcome.result, QVariant(42));
    EXPECT_EQ(scene.navigator->top(), scene.home);
    // Waited for rather than checked at once, since the page may go away only after events are
    // processed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); })); // deleted once popped
    EXPECT_FALSE(scene.navigator->pop()) << "the home never leaves";
}

TEST(Navigator, EscapeAltLeftAndTheMouseBackButtonGoBack)
{
    Scene scene;
    // Each gesture is sent to a child label of the page, not to the page itself, so the navigator
    // must catch it from anywhere inside the page. Each iteration pushes a fresh page and expects
    // it popped with an invalid result.
    const std::function<void(QWidget *)> backs[] = {
        [](QWidget *target) { QTest::keyClick(target, Qt::Key_Escape); },
        [](QWidget *target) { QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier); },
        [](QWidget *target) { QTest::mouseClick(target, Qt::BackButton); },
    };
    for (const auto &back : backs) {
        PushOutcome outcome;
        auto *page = new TestPage(QStringLiteral("detail"));
        auto *child = new QLabel(QStringLiteral("x"), page);
        pushAndRecord(scene.navigator, page, &outcome);
        back(child);
        EXPECT_TRUE(settles(outcome));
        EXPECT_FALSE(outcome.result.isValid()) << "a plain back hands back nothing";
        EXPECT_EQ(scene.navigator->top(), scene.home);
    }
    // On the home, back has nothing to close: the key reaches the widget.
    auto *search = new KeyRecorder(scene.home);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(scene.navigator->depth(), 1);
    EXPECT_EQ(search->escapes, 1);
    // A plain Left without Alt is not back.
    PushOutcome outcome;
    auto *page = new TestPage(QStringLiteral("detail"));
    pushAndRecord(scene.navigator, page, &outcome);
    QTest::keyClick(page, Qt::Key_Left);
    EXPECT_EQ(scene.navigator->top(), page);
    // Pops directly so the pending push settles before the test ends.
    scene.navigator->pop();
    EXPECT_TRUE(settles(outcome));
}

TEST(Navigator, APageThatRefusesBackRunsItsOwnLeaveAction)
{
    Scene scene;
    PushOutcome outcome;
    auto *session = new TestPage(QStringLiteral("session"));
    session->m_canPop = false;
    pushAndRecord(scene.navigator, session, &outcome);
    // Escape triggers back, which this page refuses; onPopRefused then pops with its own string,
    // so the pusher receives that value instead of an invalid one.
    QTest::keyClick(session, Qt::Key_Escape);
    EXPECT_EQ(session->refusedBacks, 1);
    EXPECT_TRUE(settles(outcome));
    EXPECT_EQ(outcome.result.toString(), QStringLiteral("left by its own action"));
}

TEST(Navigator, APageClosedDuringAWaitIsNeverTouched)
{
    Scene scene;
    auto *pusher = new PushingPage;
    scene.navigator->pushPage(pusher);
    bool resumed = false;
    bool touched = false;
    pusher->pickSomething(&resumed, &touched);
    // The whole window goes away while the picker is open.
    scene.window.reset();
    // The coroutine still resumes after the navigator is destroyed; resumed true with touched
    // false shows it returned at the QPointer check.
    EXPECT_TRUE(QTest::qWaitFor([&resumed] { return resumed; }, 5000));
    EXPECT_FALSE(touched);
}

TEST(Navigator, ResumedPusherSeesTheResultWhenItIsStillThere)
{
    Scene scene;
    auto *pusher = new PushingPage;
    scene.navigator->pushPage(pusher);
    bool resumed = false;
    bool touched = false;
    pusher->pickSomething(&resumed, &touched);
    // Pops the picker that pickSomething pushed, so this string becomes that push's result while
    // the pushing page is still alive.
    scene.navigator->pop(QStringLiteral("apple"));
    EXPECT_TRUE(QTest::qWaitFor([&touched] { return touched; }, 5000));
    EXPECT_EQ(pusher->m_picked.toString(), QStringLiteral("apple"));
}

TEST(Navigator, DialogsBlockThePageAndCloseAsTheyAllow)
{
    Scene scene;
    struct Case
    {
        const char *name;
        bool barrierDismissible;
        bool backDismissible;
    };
    // In the first case neither Escape nor a barrier click may close the dialog, so only finish(7)
    // from its button ends it. In the second, Escape closes it with no result.
    for (const Case &c : {Case{"must answer", false, false}, Case{"dismissible", true, true}}) {
        SCOPED_TRACE(c.name);
        auto *dialog = new Dialog;
        dialog->setObjectName(QStringLiteral("testDialog"));
        dialog->setBarrierDismissible(c.barrierDismissible);
        dialog->setBackDismissible(c.backDismissible);
        auto *answer = new QPushButton(QStringLiteral("好"), dialog);
        new QVBoxLayout(dialog);
        dialog->layout()->addWidget(answer);
        PushOutcome outcome;
        showAndRecord(scene.navigator, dialog, &outcome);
        EXPECT_EQ(scene.navigator->topDialog(), dialog);
        EXPECT_FALSE(scene.home->isEnabled()) << "the page below cannot be used";
        EXPECT_LE(dialog->width(), Dialog::kDefaultMaximumWidth);

        QTest::keyClick(answer, Qt::Key_Escape);
        auto *barrier = scene.navigator->findChild<QWidget *>(QStringLiteral("modalBarrier"));
        ASSERT_TRUE(barrier);
        if (!c.backDismissible) {
            EXPECT_EQ(scene.navigator->topDialog(), dialog) << "Escape must not close it";
            // Clicks the barrier at (5, 5) in its own coordinates, which the test treats as
            // outside the dialog.
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
            EXPECT_EQ(scene.navigator->topDialog(), dialog) << "a click outside must not close it";
            QObject::connect(answer, &QPushButton::clicked, dialog,
                             [dialog] { dialog->finish(7); });
            QTest::mouseClick(answer, Qt::LeftButton);
            EXPECT_TRUE(settles(outcome));
            EXPECT_EQ(outcome.result, QVariant(7));
        } else {
            EXPECT_TRUE(settles(outcome));
            EXPECT_FALSE(outcome.result.isValid());
        }
        EXPECT_EQ(scene.navigator->topDialog(), nullptr);
        EXPECT_TRUE(scene.home->isEnabled());
        // Flushes deferred deletes so the closed dialog is gone before the next iteration looks up
        // topDialog and the barrier.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(Navigator, EscapeClosesTheDialogBeforeThePage)
{
    Scene scene;
    PushOutcome page;
    auto *detail = new TestPage(QStringLiteral("detail"));
    pushAndRecord(scene.navigator, detail, &page);
    PushOutcome dialog;
    showAndRecord(scene.navigator, new Dialog, &dialog);
    // Escape sent to the dialog closes only the dialog; the detail page stays on top until a
    // second Escape is sent to it.
    QTest::keyClick(scene.navigator->topDialog(), Qt::Key_Escape);
    EXPECT_TRUE(settles(dialog));
    EXPECT_EQ(scene.navigator->top(), detail);
    QTest::keyClick(detail, Qt::Key_Escape);
    EXPECT_TRUE(settles(page));
}

TEST(RouteObserver, APageLearnsWhenItIsVisibleAgain)
{
    Scene scene;
    // The observer hears of pushes and pops only once the navigator has been given it.
    scene.navigator->setRouteObserver(&routeObserver());
    // Deep inside the home, as a tab of the home would be.
    auto *tab = new QWidget(scene.home);
    auto *subscriber = new Subscriber(tab);
    // Registers a subscriber nested two levels below home; the counts below show it is treated as
    // part of home's route.
    routeObserver().subscribe(subscriber, subscriber);

    scene.navigator->pushPage(new TestPage(QStringLiteral("detail")));
    EXPECT_EQ(subscriber->coveredCount, 1);
    EXPECT_EQ(subscriber->visibleAgainCount, 0);
    // A dialog does not cover the page as a route.
    scene.navigator->openDialog(new Dialog);
    // finish() without an argument closes the dialog, and the subscriber's counters stay unchanged
    // because a dialog is not a route.
    scene.navigator->topDialog()->finish();
    EXPECT_EQ(subscriber->visibleAgainCount, 0);
    scene.navigator->pop();
    EXPECT_EQ(subscriber->visibleAgainCount, 1);

    delete subscriber; // the subscription ends with it
    // Pushing and popping after the delete must not call into the deleted subscriber.
    scene.navigator->pushPage(new TestPage(QStringLiteral("detail")));
    scene.navigator->pop();
}

TEST(SnackBar, OneAtATimeReplacedByTheNextAndGoneAfterItsDuration)
{
    Scene scene;
    SnackBar *first = SnackBar::show(scene.home, QStringLiteral("第一条"));
    ASSERT_TRUE(first);
    // Without a duration argument the snack bar lasts 4000 ms; the second one passes 30, so the
    // wait for it to vanish is short.
    EXPECT_EQ(first->durationMs(), 4000);
    EXPECT_EQ(SnackBar::current(scene.home), first);
    EXPECT_GE(first->y() + first->height(), scene.navigator->height() - 40) << "at the bottom";

    SnackBar *second = SnackBar::show(scene.home, QStringLiteral("第二条"), 30);
    EXPECT_EQ(SnackBar::current(scene.home), second);
    EXPECT_EQ(SnackBar::current(scene.home)->text(), QStringLiteral("第二条"));
    // Only one snackBar child remains under the navigator once the second has replaced the first.
    EXPECT_EQ(scene.navigator->findChildren<SnackBar *>(QStringLiteral("snackBar")).size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return SnackBar::current(scene.home) == nullptr; }));
}

TEST(PostFrame, RunsAfterTheNextPaintAndNotForAWidgetThatIsGone)
{
    Scene scene;
    int runs = 0;
    // Registered on a shown widget; the callback must wait for a paint and then run exactly once.
    PostFrame::addPostFrameCallback(scene.home, [&runs] { ++runs; });
    EXPECT_EQ(runs, 0) << "never synchronously";
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }));
    // A forced repaint after the first run checks that the callback is not kept for later frames.
    scene.home->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1) << "once only";

    auto *doomed = new QWidget(scene.home);
    bool ran = false;
    PostFrame::addPostFrameCallback(doomed, [&ran] { ran = true; });
    // Deleting the widget before any paint must drop its callback, so repainting home afterwards
    // leaves ran false.
    delete doomed;
    scene.home->repaint();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
