// Cold start of the real program to its first drawn frame, with a profile
// that holds a downloaded 20,000-word book and a planned day, beside what
// that start cannot avoid: an empty Qt window's first frame (same mechanism,
// same kind of process) plus the bare SQL of the day's plan on a fresh
// connection. A summary at the end gives the medians and the ratio.
//
// The program and the empty window run as child processes that print the
// wall-clock time of their first frame; a start is timed from just before the
// process is launched. Without a display the children draw offscreen; under
// Xvfb (or a desktop) they draw to the X server.
#include "platform/first_frame_watcher.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QApplication>
#include <QCoroTask>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>

#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace StudySeed;

namespace {

constexpr qint64 kBook = 1;
constexpr int kWords = 20000;
constexpr int kQueue = 200;
constexpr int kStarts = 15;
const QByteArray kKey = QByteArrayLiteral("0123456789abcdefABCDEF0123456789");
const char kEmptyWindowFlag[] = "--empty-window";
// The platform the benchmark was started with; the children get it, not the
// offscreen one this process may have picked for itself.
QByteArray startPlatform;

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// --- The empty window (child mode) ---------------------------------------------

int runEmptyWindow(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1280, 960);
    auto *watcher = new FirstFrameWatcher(&window);
    QObject::connect(watcher, &FirstFrameWatcher::drawn, &application, [] {
        std::printf("first-frame %lld\n", static_cast<long long>(nowMicros()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    watcher->show();
    return QApplication::exec();
}

// --- The profile ---------------------------------------------------------------

// Every fourth word learned (5,000), a tenth of them due today, five first
// learned today; a 200-word pending queue; the book selected in local mode.
struct Profile
{
    TestProfile profile;

    Profile()
    {
        qputenv("LEXDRILL_PAYLOAD_KEY", kKey);
        CryptoService::instance().resetForTests();
        onDb([](SQLite::Database &db) { putTypicalLearner(db, kBook, kWords, kKey); });
        QCoro::waitFor(DbService::instance().topUpPendingQueue(kBook, kQueue));
        Preferences &prefs = Preferences::instance();
        prefs.setBool(PrefKey::isLocalMode, true);
        prefs.setText(PrefKey::nickname, QStringLiteral("学习者"));
        prefs.setInt(PrefKey::selectedBookId, static_cast<int>(kBook));
        prefs.setBool(PrefKey::privacyAgreed, true);
        // The children open the files themselves.
        Preferences::resetForTests();
        DbService::instance().resetForTests(profile.databasePath());
    }
};

Profile &profile()
{
    static Profile p;
    return p;
}

// --- Child processes -------------------------------------------------------------

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LEXDRILL_FIRST_FRAME_EXIT"), QStringLiteral("1"));
    // Nothing listens there: the start never waits on the network.
    environment.insert(QStringLiteral("LEXDRILL_API_BASE_URL"),
                       QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("LEXDRILL_DOWNLOAD_BASE_URL"),
                       QStringLiteral("http://127.0.0.1:9"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!startPlatform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           QString::fromLocal8Bit(startPlatform));
    else if (!environment.contains(QStringLiteral("DISPLAY")) &&
             !environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Seconds from launch to the first frame the child reports.
double timeToFirstFrame(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    const qint64 start = nowMicros();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw std::runtime_error("the child did not start cleanly: " +
                                 process.readAllStandardError().toStdString());
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("first-frame "))
            return double(line.mid(12).toLongLong() - start) / 1e6;
    }
    throw std::runtime_error("the child reported no first frame");
}

std::vector<double> appSamples;
std::vector<double> emptySamples;
std::vector<double> sqlSamples;

void BM_ColdStartToFirstFrame(benchmark::State &state)
{
    profile();
    for (auto _ : state) {
        const double seconds = timeToFirstFrame(QStringLiteral(LEXDRILL_APP_BINARY), {});
        appSamples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

void BM_EmptyWindowFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        const double seconds = timeToFirstFrame(QCoreApplication::applicationFilePath(),
                                                {QString::fromLatin1(kEmptyWindowFlag)});
        emptySamples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

// --- The plan's bare SQL ------------------------------------------------------------

struct Bare
{
    sqlite3_stmt *stmt = nullptr;
    Bare(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Bare() { sqlite3_finalize(stmt); }
    Bare &bind(int i, qint64 v)
    {
        sqlite3_bind_int64(stmt, i, v);
        return *this;
    }
    Bare &bind(int i, const QByteArray &text)
    {
        sqlite3_bind_text(stmt, i, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // Reads every column of every row.
    int drain()
    {
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        }
        return rows;
    }
};

// Opening the file and the queries that assemble the day's plan.
void bareDayPlan(const QByteArray &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the database");
    const QByteArray day = DateTimeText::dayText(Clock::now()).toUtf8();
    const QByteArray endOfDay = day + "T23:59:59.999";
    const auto prune = [db] {
        Bare(db, "DELETE FROM book_pending_queue WHERE book_id = ? AND word_id IN "
                 "(SELECT word_id FROM progress WHERE book_id = ? AND status > 0)")
            .bind(1, kBook)
            .bind(2, kBook)
            .drain();
    };
    Bare(db, "SELECT * FROM books WHERE id = ?").bind(1, kBook).drain();
    prune();
    Bare(db, "SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id AND p.book_id = "
             "w.book_id WHERE w.book_id = ? AND p.status > 0 AND p.status < 3 AND "
             "p.next_review <= ? ")
        .bind(1, kBook)
        .bind(2, endOfDay)
        .drain();
    Bare(db, "SELECT COALESCE(SUM(CASE WHEN substr(first_learned_at, 1, length(?1)) = ?1 "
             "THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN substr(last_reviewed, 1, "
             "length(?1)) = ?1 AND (first_learned_at IS NULL OR substr(first_learned_at, "
             "1, length(?1)) != ?1) THEN 1 ELSE 0 END), 0) FROM progress WHERE book_id = "
             "?2 AND status > 0")
        .bind(1, day)
        .bind(2, kBook)
        .drain();
    Bare(db, "SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id WHERE p.book_id "
             "= ? AND p.status > 0 AND substr(p.first_learned_at, 1, 10) = ? ORDER BY "
             "p.first_learned_at DESC")
        .bind(1, kBook)
        .bind(2, day)
        .drain();
    prune();
    Bare(db, "SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ? AND source = 'manual'")
        .bind(1, kBook)
        .drain();
    Bare(db, "SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ?").bind(1, kBook).drain();
    Bare(db, "SELECT w.*, q.source AS source FROM book_pending_queue q JOIN words w ON "
             "w.id = q.word_id LEFT JOIN progress p ON p.word_id = q.word_id AND "
             "p.book_id = q.book_id WHERE q.book_id = ? AND (p.word_id IS NULL OR "
             "p.status = 0) ORDER BY q.sort_order ASC LIMIT ?")
        .bind(1, kBook)
        .bind(2, qint64(15))
        .drain();
    Bare(db, "SELECT COUNT(*) FROM words w LEFT JOIN progress p ON p.word_id = w.id AND "
             "p.book_id = w.book_id WHERE w.book_id = ? AND (p.word_id IS NULL OR "
             "p.status = 0)")
        .bind(1, kBook)
        .drain();
    Bare(db, "SELECT status, repetitions, COUNT(*) FROM progress WHERE book_id = ? GROUP "
             "BY status, repetitions")
        .bind(1, kBook)
        .drain();
    sqlite3_close(db);
}

void BM_DayPlanBareSql(benchmark::State &state)
{
    const QByteArray file = profile().profile.databasePath().toUtf8();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bareDayPlan(file);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sqlSamples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_ColdStartToFirstFrame)
    ->UseManualTime()
    ->Iterations(kStarts)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyWindowFirstFrame)
    ->UseManualTime()
    ->Iterations(kStarts)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayPlanBareSql)->UseManualTime()->Iterations(kStarts)->Unit(benchmark::kMillisecond);

double medianMs(std::vector<double> samples)
{
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2] * 1000.0;
}

void printSummary()
{
    const double app = medianMs(appSamples);
    const double empty = medianMs(emptySamples);
    const double sql = medianMs(sqlSamples);
    if (app < 0 || empty < 0 || sql < 0)
        return;
    const double floor = empty + sql;
    std::printf("\nCold start to first frame (medians of %d starts)\n", kStarts);
    std::printf("  lexdrill, 20,000-word book and a planned day  %8.1f ms\n", app);
    std::printf("  empty Qt window                               %8.1f ms\n", empty);
    std::printf("  bare SQL of the day's plan                    %8.1f ms\n", sql);
    std::printf("  empty window + bare SQL                       %8.1f ms\n", floor);
    std::printf("  ratio %.2f (target at most 1.50)\n", app / floor);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kEmptyWindowFlag) == 0)
        return runEmptyWindow(argc, argv);
    startPlatform = qgetenv("QT_QPA_PLATFORM");
    ensureApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
