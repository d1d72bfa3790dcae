// Grading a card in a study session over a 20,000-word book: from the grade
// key pressed on a revealed card to the next card drawn. The iteration time
// is that wall time (target under 50 ms). Beside it, the UI thread's share:
// `ui_cpu_ms`, the CPU time the UI thread spent, and `ui_busy_ms`, the wall
// time it spent outside its event loop's wait (target under 16 ms each);
// `ui_runqueue_ms` is the part of the latter spent waiting for a core on a
// busy machine, and `ui_blocked_ms` what is left once CPU and run-queue time
// are taken out: time the UI thread was held up by something. The
// grade's store work runs on the store thread, so it shows in the wall time
// only. The study home and the test tab stay alive underneath and redraw on
// every change, as they do in the app.
//
// Variants: a grade that passes the word, one that sends it back into the
// queue, and a pass with auto-play on, where the next word's speech process
// is started (a stand-in synthesiser that sleeps) before the card counts as
// drawn. `BM_GradeStoreWorkOnly` is the store's part alone (the grade and the
// next word's progress lookup), run first so it sees the same due reviews.
#include "app/post_frame.h"
#include "bench_main.h"
#include "navigation/navigator.h"
#include "navigation/page.h"
#include "platform/speech_synthesizer.h"
#include "screens/reciting_screen.h"
#include "screens/study_screen.h"
#include "screens/test_screen.h"
#include "services/app_provider.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/tts_service.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/study_seed.h"
#include "support/test_profile.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

using namespace StudySeed;

namespace {

constexpr qint64 kBook = 1;
constexpr int kWords = 20000;
constexpr int kGrades = 150;
const QByteArray kKey = QByteArrayLiteral("0123456789abcdefABCDEF0123456789");

using SteadyClock = std::chrono::steady_clock;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Time the UI thread spent runnable but waiting for a core (the kernel's
// run delay): on a loaded machine this is neither work nor blocking.
double runQueueMs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() / 1e6 : 0;
}

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Wall time the UI thread spends waiting in its event loop for something to
// happen (from the dispatcher's aboutToBlock to its next awake).
class WaitMeter : public QObject
{
public:
    WaitMeter()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            m_blockedAt = SteadyClock::now();
            m_blocked = true;
        });
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            if (!m_blocked)
                return;
            m_blocked = false;
            m_waitedMs +=
                std::chrono::duration<double, std::milli>(SteadyClock::now() - m_blockedAt).count();
        });
    }
    void reset() { m_waitedMs = 0; }
    double waitedMs() const { return m_waitedMs; }

private:
    SteadyClock::time_point m_blockedAt;
    bool m_blocked = false;
    double m_waitedMs = 0;
};

// Speech that takes its time and makes no sound.
class SleepingSynthesizer : public SpeechSynthesizer
{
public:
    Command command(const QString &, const QString &) const override
    {
        return {QStringLiteral("sleep"), {QStringLiteral("5")}, {}};
    }
    QString readyLine() const override { return QStringLiteral("[bench] speech ready"); }
    QString failurePrefix() const override { return QStringLiteral("[bench] speech failed: "); }
};

struct Fixture
{
    TestProfile profile;
    AppProvider app;

    Fixture()
    {
        qputenv("LEXDRILL_PAYLOAD_KEY", kKey);
        CryptoService::instance().resetForTests();
        onDb([](SQLite::Database &db) { putTypicalLearner(db, kBook, kWords, kKey); });
        awaitTask(DbService::instance().topUpPendingQueue(kBook, 200));
        awaitTask(app.enterLocalMode());
        VocabularyBook book;
        book.id = kBook;
        book.name = QStringLiteral("bench");
        book.totalWords = kWords;
        AppProviderTestAccess::setCurrentBook(app, book);
        awaitTask(app.loadStudyQueue());
    }
};

Fixture &fixture()
{
    static Fixture *instance = new Fixture;
    return *instance;
}

// The shell's study and test tabs with a session pushed over them.
class Session
{
public:
    explicit Session(AppProvider &app)
    {
        auto *home = new Page;
        auto *tabs = new QHBoxLayout(home);
        tabs->setContentsMargins(0, 0, 0, 0);
        tabs->addWidget(new StudyScreen(&app));
        tabs->addWidget(new TestScreen(&app));
        m_navigator = std::make_unique<Navigator>(home);
        m_navigator->resize(960, 720);
        m_navigator->show();
        if (!QTest::qWaitForWindowExposed(m_navigator.get()))
            qFatal("the session window was never shown");
        m_screen = new RecitingScreen(&app, QStringLiteral("card"), QStringLiteral("all"),
                                      QStringLiteral("study"));
        m_navigator->pushPage(m_screen);
        if (!QTest::qWaitFor([this] { return !m_screen->isLoading(); }, 60000))
            qFatal("the session never loaded");
        waitForFrame();
    }

    ~Session()
    {
        TtsService::instance().stop();
        if (m_screen)
            awaitTask(m_screen->_goBack());
    }

    RecitingScreen *screen() const { return m_screen; }
    bool hasWord() const { return m_screen && m_screen->currentWord().has_value(); }

    void reveal()
    {
        QTest::keyClick(m_screen, Qt::Key_Space);
        waitForFrame();
    }

    // Presses the key and returns once the next word's first frame is drawn
    // and the work queued behind that frame (auto-play) has run.
    void gradeAndWait(Qt::Key key)
    {
        QEventLoop loop;
        QPointer<RecitingScreen> screen(m_screen);
        const auto connection =
            QObject::connect(m_screen, &RecitingScreen::wordShown, &loop, [&loop, screen] {
                if (screen)
                    PostFrame::addPostFrameCallback(screen, [&loop] { loop.quit(); });
            });
        QTest::keyClick(m_screen, key);
        loop.exec();
        QObject::disconnect(connection);
    }

    void waitForFrame()
    {
        QEventLoop loop;
        PostFrame::addPostFrameCallback(m_screen, [&loop] { loop.quit(); });
        loop.exec();
    }

private:
    std::unique_ptr<Navigator> m_navigator;
    QPointer<RecitingScreen> m_screen;
};

void gradeToNextCard(benchmark::State &state, Qt::Key key, bool autoPlay)
{
    Fixture &f = fixture();
    awaitTask(f.app.updateAutoPlayWord(autoPlay));
    TtsService::instance().setSynthesizer(std::make_unique<SleepingSynthesizer>());
    WaitMeter meter;
    auto session = std::make_unique<Session>(f.app);
    double cpuTotal = 0;
    double busyTotal = 0;
    double cpuMax = 0;
    double busyMax = 0;
    double wallMax = 0;
    double queuedTotal = 0;
    double blockedTotal = 0;
    double blockedMax = 0;
    for (auto _ : state) {
        if (!session->hasWord()) {
            session.reset();
            session = std::make_unique<Session>(f.app);
        }
        session->reveal();
        meter.reset();
        const double queuedStart = runQueueMs();
        const double cpuStart = threadCpuMs();
        const auto start = SteadyClock::now();
        session->gradeAndWait(key);
        const double wall = msSince(start);
        const double cpu = threadCpuMs() - cpuStart;
        const double queued = runQueueMs() - queuedStart;
        const double busy = std::max(0.0, wall - meter.waitedMs());
        // Off the core outside the loop's wait, not for want of a core:
        // the UI thread waited on something (a lock, a child process).
        const double blocked = std::max(0.0, busy - cpu - queued);
        state.SetIterationTime(wall / 1e3);
        cpuTotal += cpu;
        busyTotal += busy;
        queuedTotal += queued;
        blockedTotal += blocked;
        blockedMax = std::max(blockedMax, blocked);
        cpuMax = std::max(cpuMax, cpu);
        busyMax = std::max(busyMax, busy);
        wallMax = std::max(wallMax, wall);
    }
    const double n = double(state.iterations());
    state.counters["ui_cpu_ms"] = cpuTotal / n;
    state.counters["ui_busy_ms"] = busyTotal / n;
    state.counters["ui_cpu_max_ms"] = cpuMax;
    state.counters["ui_busy_max_ms"] = busyMax;
    state.counters["wall_max_ms"] = wallMax;
    state.counters["ui_runqueue_ms"] = queuedTotal / n;
    state.counters["ui_blocked_ms"] = blockedTotal / n;
    state.counters["ui_blocked_max_ms"] = blockedMax;
    session.reset();
    TtsService::instance().resetForTests();
    awaitTask(f.app.updateAutoPlayWord(false));
}

void BM_GradeToNextCard_Known(benchmark::State &state)
{
    gradeToNextCard(state, Qt::Key_3, false);
}

void BM_GradeToNextCard_Forgot(benchmark::State &state)
{
    gradeToNextCard(state, Qt::Key_1, false);
}

void BM_GradeToNextCard_KnownWithAutoPlay(benchmark::State &state)
{
    gradeToNextCard(state, Qt::Key_3, true);
}

// The store's part of one grade alone, for comparison: the grade and the
// next word's progress lookup, awaited without a screen.
void BM_GradeStoreWorkOnly(benchmark::State &state)
{
    Fixture &f = fixture();
    QList<LocalWord> words = f.app.reviewQueue();
    if (words.isEmpty()) {
        state.SkipWithError("no reviews left to grade");
        return;
    }
    qsizetype next = 0;
    for (auto _ : state) {
        const LocalWord &word = words.at(next++ % words.size());
        awaitTask(f.app.submitWordGrade(word, 1));
        const LocalWord &following = words.at(next % words.size());
        benchmark::DoNotOptimize(
            awaitTask(DbService::instance().getProgress(following.id, following.bookId)));
    }
}

} // namespace

BENCHMARK(BM_GradeStoreWorkOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kGrades);
BENCHMARK(BM_GradeToNextCard_Known)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kGrades);
BENCHMARK(BM_GradeToNextCard_Forgot)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kGrades);
BENCHMARK(BM_GradeToNextCard_KnownWithAutoPlay)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kGrades);

int main(int argc, char **argv)
{
    // The Unix event dispatcher reports the loop's waits around its poll
    // alone, so the UI thread's busy time excludes them exactly.
    qputenv("QT_NO_GLIB", "1");
    return runBenchmarks(argc, argv);
}
