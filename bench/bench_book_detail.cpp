// The book detail of a 50,000-word book (every other word's fields stored
// encrypted, a quarter of the words learned):
//  - opening it, from creating the screen to its first rows drawn, beside
//    the bare word-list query with its decryption (target: within 1.5x), and
//    the longest single stretch the UI thread was busy meanwhile (target:
//    under 50 ms);
//  - one search keystroke once the debounce fired, and one sort of all
//    rows: the UI thread's work only (target: under 16 ms each), the filter
//    itself runs on the pool;
//  - the peak resident growth with the detail open, beside a bare QTableView
//    over the rows the query returns (target: within 2x).
// UI-thread work is the time between the event dispatcher waking up and
// blocking again, plus the synchronous calls the benchmark makes itself; it
// is given as wall-clock time and as the UI thread's CPU time (the *_cpu_ms
// counters), which other load on the machine does not inflate.
#include "bench_main.h"
#include "screens/book_detail_screen.h"
#include "screens/book_detail_table_model.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "support/await_task.h"
#include "support/study_seed.h"
#include "support/test_profile.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#ifdef __linux__
#include <malloc.h>
#include <time.h>
#endif

using namespace StudySeed;

namespace {

constexpr qint64 kBook = 1;
constexpr int kWords = 50000;
const QByteArray kKey = QByteArrayLiteral("0123456789abcdefABCDEF0123456789");

struct Fixture
{
    TestProfile profile;

    Fixture()
    {
        qputenv("LEXDRILL_PAYLOAD_KEY", kKey);
        CryptoService::instance().resetForTests();
        onDb([](SQLite::Database &db) { putTypicalLearner(db, kBook, kWords, kKey); });
    }
};

Fixture &fixture()
{
    static Fixture *instance = new Fixture;
    return *instance;
}

// The calling thread's CPU time in nanoseconds.
qint64 threadCpuNs()
{
#ifdef __linux__
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
#else
    return 0;
#endif
}

// Busy stretches of the UI thread's event loop, as wall-clock time and as
// the thread's own CPU time (which a machine busy with other work does not
// inflate).
class BusyMeter
{
public:
    BusyMeter()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        m_awake =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] {
                if (!m_running) {
                    m_running = true;
                    m_stretch.start();
                    m_cpuStart = threadCpuNs();
                }
            });
        m_block = QObject::connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] {
                if (m_running)
                    add(m_stretch.nsecsElapsed(), threadCpuNs() - m_cpuStart);
                m_running = false;
            });
    }
    ~BusyMeter()
    {
        QObject::disconnect(m_awake);
        QObject::disconnect(m_block);
    }

    // Work done outside the event loop (a synchronous call of the benchmark).
    template <typename F> void measure(F f)
    {
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = threadCpuNs();
        f();
        add(timer.nsecsElapsed(), threadCpuNs() - cpu);
    }

    double totalMs() const { return m_total / 1e6; }
    double longestMs() const { return m_longest / 1e6; }
    double totalCpuMs() const { return m_totalCpu / 1e6; }
    double longestCpuMs() const { return m_longestCpu / 1e6; }

private:
    void add(qint64 ns, qint64 cpuNs)
    {
        m_total += ns;
        m_longest = qMax(m_longest, ns);
        m_totalCpu += cpuNs;
        m_longestCpu = qMax(m_longestCpu, cpuNs);
    }

    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_block;
    QElapsedTimer m_stretch;
    qint64 m_cpuStart = 0;
    bool m_running = false;
    qint64 m_total = 0;
    qint64 m_longest = 0;
    qint64 m_totalCpu = 0;
    qint64 m_longestCpu = 0;
};

void waitForShown(BookDetailScreen &screen)
{
    QEventLoop loop;
    QObject::connect(&screen, &BookDetailScreen::wordsShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

std::unique_ptr<BookDetailScreen> openScreen()
{
    auto screen =
        std::make_unique<BookDetailScreen>(nullptr, kBook, QStringLiteral("大词书"), kWords, false);
    screen->resize(960, 680);
    screen->show();
    return screen;
}

void BM_OpenBookDetail(benchmark::State &state)
{
    fixture();
    {
        // One open before the measured ones: the first widgets of a process
        // load fonts and style data once, which the app has done long before
        // the learner opens a book.
        std::unique_ptr<BookDetailScreen> warmUp = openScreen();
        waitForShown(*warmUp);
        benchmark::DoNotOptimize(warmUp->grab().cacheKey());
    }
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        BusyMeter busy;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<BookDetailScreen> screen;
        busy.measure([&] { screen = openScreen(); });
        waitForShown(*screen);
        busy.measure([&] {
            const QPixmap picture = screen->grab();
            benchmark::DoNotOptimize(picture.cacheKey());
        });
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        longest = qMax(longest, busy.longestMs());
        longestCpu = qMax(longestCpu, busy.longestCpuMs());
        if (screen->wordCount() != kWords)
            state.SkipWithError("the book did not load");
    }
    state.counters["longest_ui_stall_ms"] = longest;
    state.counters["longest_ui_stall_cpu_ms"] = longestCpu;
}

void BM_OpenBookDetail_WordListQueryOnly(benchmark::State &state)
{
    fixture();
    for (auto _ : state) {
        QList<WordListRow> rows = awaitTask(DbService::instance().getWordsWithProgress(kBook));
        benchmark::DoNotOptimize(rows.size());
    }
}

// One operation on the open detail: the UI thread's work from the trigger
// until the new rows are drawn.
template <typename Trigger> void measureOperation(benchmark::State &state, Trigger trigger)
{
    fixture();
    std::unique_ptr<BookDetailScreen> screen = openScreen();
    waitForShown(*screen);
    auto *table = screen->findChild<QTableView *>(QStringLiteral("bookDetailTable"));
    double worst = 0;
    double worstCpu = 0;
    double cpu = 0;
    int round = 0;
    for (auto _ : state) {
        BusyMeter busy;
        busy.measure([&] { trigger(*screen, round++); });
        waitForShown(*screen);
        busy.measure([&] { table->viewport()->repaint(); });
        state.SetIterationTime(busy.totalMs() / 1e3);
        worst = qMax(worst, busy.totalMs());
        worstCpu = qMax(worstCpu, busy.totalCpuMs());
        cpu += busy.totalCpuMs();
    }
    state.counters["worst_ms"] = worst;
    state.counters["ui_cpu_ms"] = cpu / double(state.iterations());
    state.counters["worst_ui_cpu_ms"] = worstCpu;
    state.counters["shown_rows"] = table->model()->rowCount();
}

void BM_SearchKeystroke_UiWork(benchmark::State &state)
{
    // Alternates between "7" (the words w<id> with a 7 in their id) and
    // the empty query (every word). The debounce fires at once rather than
    // after its pause, which is idle time.
    measureOperation(state, [](BookDetailScreen &screen, int round) {
        auto *field = screen.findChild<QLineEdit *>(QStringLiteral("bookDetailSearch"));
        screen.findChild<QTimer *>(QStringLiteral("bookDetailSearchDebounce"))->setInterval(0);
        QTest::keyClick(field, round % 2 == 0 ? Qt::Key_7 : Qt::Key_Backspace);
    });
}

void BM_SortAllRows_UiWork(benchmark::State &state)
{
    // The word column, ascending and descending in turn: the costliest key.
    measureOperation(state, [](BookDetailScreen &screen, int) {
        auto *table = screen.findChild<QTableView *>(QStringLiteral("bookDetailTable"));
        emit table->horizontalHeader()->sectionClicked(BookDetailTableModel::WordColumn);
    });
}

// --- Peak memory -------------------------------------------------------------
//
// The peak resident size of the process (VmHWM) is reset to the current size
// by writing "5" to /proc/self/clear_refs after trimming the heap; the growth
// to the peak afterwards is the step's peak memory, every thread included.
long statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key(field);
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

long resetPeak()
{
#ifdef __linux__
    malloc_trim(0);
    if (std::FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
#endif
    return statusKb("VmRSS:");
}

// The plainest table over the query's rows, kept as they come.
class BareModel : public QAbstractTableModel
{
public:
    explicit BareModel(QList<WordListRow> rows)
        : m_rows(std::move(rows))
    {}
    int rowCount(const QModelIndex & = {}) const override { return int(m_rows.size()); }
    int columnCount(const QModelIndex & = {}) const override { return 6; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const WordListRow &row = m_rows[index.row()];
        switch (index.column()) {
        case 0:
            return row.orderIndex + 1;
        case 1:
            return row.word;
        case 2:
            return row.forgetCount;
        case 3:
            return row.vagueCount;
        case 4:
            return row.recognizedCount;
        default:
            return row.removedCount > 0 ? 1 : 0;
        }
    }

private:
    QList<WordListRow> m_rows;
};

void BM_PeakMemory_BookDetail(benchmark::State &state)
{
    fixture();
    double growth = 0;
    for (auto _ : state) {
        const long base = resetPeak();
        std::unique_ptr<BookDetailScreen> screen = openScreen();
        waitForShown(*screen);
        benchmark::DoNotOptimize(screen->grab().cacheKey());
        growth = (statusKb("VmHWM:") - base) / 1024.0;
    }
    state.counters["peak_growth_MiB"] = growth;
}

void BM_PeakMemory_BareTableView(benchmark::State &state)
{
    fixture();
    double growth = 0;
    for (auto _ : state) {
        const long base = resetPeak();
        BareModel model(awaitTask(DbService::instance().getWordsWithProgress(kBook)));
        QTableView view;
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.setModel(&model);
        view.resize(960, 680);
        view.show();
        benchmark::DoNotOptimize(view.grab().cacheKey());
        growth = (statusKb("VmHWM:") - base) / 1024.0;
    }
    state.counters["peak_growth_MiB"] = growth;
}

} // namespace

BENCHMARK(BM_OpenBookDetail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_OpenBookDetail_WordListQueryOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);
BENCHMARK(BM_SearchKeystroke_UiWork)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_SortAllRows_UiWork)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PeakMemory_BareTableView)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemory_BookDetail)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
