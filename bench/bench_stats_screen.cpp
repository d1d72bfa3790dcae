// Opening the statistics tab with a year of daily logs: from creating the
// screen to its first complete picture (store reads off the UI thread, the
// cards, heatmap, trend and 365 log tiles laid out and drawn), beside the two
// store reads alone. The target is under 50 ms for the whole open.
#include "bench_main.h"
#include "screens/stats_screen.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "support/await_task.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QPixmap>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace StudySeed;

namespace {

constexpr int kDays = 365;

struct Fixture
{
    TestProfile profile;
    AppProvider app;

    Fixture()
    {
        const QDate today = QDate::currentDate();
        onDb([today](SQLite::Database &db) {
            SQLite::Transaction transaction(db);
            SQLite::Statement insert(db, "INSERT INTO study_logs VALUES (?, ?, ?, ?)");
            for (int i = 0; i < kDays; ++i) {
                insert.bind(1, DateTimeText::dayText(today.addDays(-i)).toStdString());
                insert.bind(2, (i * 7) % 25);
                insert.bind(3, (i * 11) % 60);
                insert.bind(4, 300 + (i * 97) % 3000);
                insert.exec();
                insert.reset();
            }
            transaction.commit();
        });
        // Local mode: the open reads the store only.
        awaitTask(app.enterLocalMode());
    }
};

Fixture &fixture()
{
    static Fixture *instance = new Fixture;
    return *instance;
}

void BM_OpenStatsScreen(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        StatsScreen screen(&f.app);
        screen.resize(960, 680);
        screen.show();
        QEventLoop loop;
        QObject::connect(&screen, &StatsScreen::statsLoaded, &loop, &QEventLoop::quit);
        if (screen.isLoading())
            loop.exec();
        const QPixmap picture = screen.grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (screen.logs().size() != kDays)
            state.SkipWithError("the year of logs did not load");
    }
}

void BM_OpenStatsScreen_StoreReadsOnly(benchmark::State &state)
{
    fixture();
    for (auto _ : state) {
        auto logs = awaitTask(DbService::instance().getStudyLogs());
        auto heatmap = awaitTask(DbService::instance().getStudyHeatmapData());
        benchmark::DoNotOptimize(logs.size() + heatmap.size());
    }
}

} // namespace

BENCHMARK(BM_OpenStatsScreen)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpenStatsScreen_StoreReadsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
