// One synchronisation of 20,000 changed progress rows against the reference
// server on loopback: the whole round trip, its steps, and the store's part
// (storing the server's 20,000 changes) beside the bare SQLite C API doing
// the same lookups and writes.
#include "bench_main.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "support/app_provider_test_access.h"
#include "support/reference_server.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/background_task.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace StudySeed;

namespace {

constexpr qint64 kBook = 1;
// The number of seeded words and progress rows, and the exact size the server's reply must have or
// the fixture throws.
constexpr int kRows = 20000;
// The bare path splits its lookups at the store's own chunk size, so both issue the same number of
// SELECTs: 20,000 rows in chunks of N give 20,000 / N rounded up.
constexpr int kChunk = DbService::kBulkLookupChunk;

// State shared by every benchmark: a profile holding the database, a loopback reference server, a
// signed-in AppProvider, a raw SQLite connection to the same database file, and the server's reply
// as records.
struct Fixture
{
    // Declared first so it is built before the bare connection opens its database file and torn
    // down only after the destructor body has closed that connection.
    TestProfile profile;
    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<AppProvider> app;
    // Opened without SQLITE_OPEN_CREATE, so it fails instead of creating a file when the profile's
    // database does not exist.
    sqlite3 *bare = nullptr;
    QList<WordProgress> serverChanges; // the reply's changes, as records

    Fixture()
    {
        // The server starts and exports its environment before ApiService is reset and
        // initialised; the data is seeded before the AppProvider exists and before any request
        // goes out.
        ReferenceServerOptions options;
        server = std::make_unique<ReferenceServer>(options);
        server->exportClientEnvironment();
        ApiService::instance().resetForTests();
        QCoro::waitFor(ApiService::instance().init());

        // Every word learned a day ago, a few first learned locally only.
        onDb([](SQLite::Database &db) {
            addBook(db, kBook, kRows);
            addWords(db, kBook, 1, kRows);
            // One transaction around the 20,000 puts; if the lambda throws before commit, the
            // SQLiteCpp Transaction rolls back in its destructor.
            SQLite::Transaction transaction(db);
            for (qint64 id = 1; id <= kRows; ++id) {
                Progress p;
                p.wordId = id;
                p.bookId = kBook;
                // Every third word gets status 1 and the rest 2, so id 3 gets 1 and id 4 gets 2;
                // no seeded row has status 0.
                p.status = id % 3 == 0 ? 1 : 2;
                p.repetitions = 2;
                p.interval = 6;
                p.easeFactor = 2.6;
                // The day of the month is 1 + id % 28, so id 27 gets day 28 and id 28 wraps back
                // to day 1.
                p.nextReview = localIso(2030, 1, 1 + int(id % 28));
                p.lastReviewed = localIso(2025, 3, 7, 9);
                p.firstLearnedAt = localIso(2025, 2, 1);
                p.recognizedCount = 2;
                // Minute is id % 60 and second is id % 59, so id 61 gets minute 1, second 2, and
                // timestamps vary across rows.
                p.updatedAt = localIso(2025, 3, 7, 9, int(id % 60), int(id % 59));
                putProgress(db, p);
                // Every tenth word also gets a queue entry, 2,000 in all, which a store with
                // status above 0 deletes.
                if (id % 10 == 0)
                    putQueueEntry(db, kBook, id, id, QStringLiteral("auto"));
            }
            transaction.commit();
        });

        app = std::make_unique<AppProvider>();
        // The server's control endpoint issues a token pair for the nickname; both tokens go into
        // the preferences before the app is marked signed in.
        const QJsonObject tokens = server->control(
            QStringLiteral("issue-token"), {{QStringLiteral("nickname"), QStringLiteral("bench")}});
        Preferences::instance().setText(PrefKey::accessToken,
                                        tokens.value(QStringLiteral("token")).toString());
        Preferences::instance().setText(PrefKey::refreshToken,
                                        tokens.value(QStringLiteral("refresh_token")).toString());
        AppProviderTestAccess::setSignedIn(*app, QStringLiteral("bench"));

        // The server's answer to a first synchronisation: the same 20,000 rows.
        QList<WordProgress> dirty = QCoro::waitFor(
            DbService::instance().getDirtyProgress(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
        const QVariantMap reply = QCoro::waitFor(
            ApiService::instance().syncProgress(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), dirty));
        // Each change gets an "id" key holding its "word_id" before WordProgress::fromMap, the
        // same conversion BM_SyncSteps times as its third step.
        for (const QVariant &element : reply.value(QStringLiteral("changes")).toList()) {
            QVariantMap object = element.toMap();
            object.insert(QStringLiteral("id"), object.value(QStringLiteral("word_id")));
            serverChanges.append(WordProgress::fromMap(object));
        }
        if (serverChanges.size() != kRows)
            throw std::runtime_error("the server did not answer with every row");

        // Opened last, after seeding and the fetch, on the same file the store uses.
        if (sqlite3_open_v2(profile.databasePath().toUtf8().constData(), &bare,
                            SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the bare connection");
    }
    // The body runs before member destructors, so the connection closes while the profile still
    // exists; sqlite3_close on a null handle does nothing.
    ~Fixture() { sqlite3_close(bare); }
};

// A function-local static is built on the first call and shared by all four benchmarks; each calls
// it before its timed loop, so the setup is never measured.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Clearing these three markers makes each round trip start from the same state as the first.
void forgetSyncState()
{
    Preferences::instance().remove(PrefKey::lastSyncTime);
    Preferences::instance().remove(PrefKey::syncDirtyWatermark);
    Preferences::instance().remove(PrefKey::lastLogSyncDate);
}

// --- The whole round trip -------------------------------------------------------

void BM_SyncRoundTrip(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // The reset is untimed, so only syncWithServer counts.
        state.PauseTiming();
        forgetSyncState(); // every row is dirty again, and the answer holds them all
        state.ResumeTiming();
        QCoro::waitFor(f.app->syncWithServer());
        state.PauseTiming();
        // Untimed, it waits up to 30 seconds for background tasks started by the sync, so they do
        // not overlap the next iteration; a timeout marks the run with an error.
        if (!QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 30000))
            state.SkipWithError("background work did not finish");
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}

// The same run split into its steps, each timed on its own.
void BM_SyncSteps(benchmark::State &state)
{
    // Called only to build the shared fixture before the first timed step.
    fixture();
    DbService &db = DbService::instance();
    // Milliseconds summed over all iterations and averaged at the end.
    double readMs = 0, requestMs = 0, parseMs = 0, storeMs = 0;
    for (auto _ : state) {
        QElapsedTimer step;
        step.start();
        // No sync state is cleared here; reading since the epoch sends every row on each
        // iteration.
        QList<WordProgress> dirty =
            QCoro::waitFor(db.getDirtyProgress(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
        // nsecsElapsed is in nanoseconds, so 12,500,000 ns adds 12.5 ms.
        readMs += step.nsecsElapsed() / 1e6;
        step.restart();
        const QVariantMap reply = QCoro::waitFor(ApiService::instance().syncProgress(
            QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), std::move(dirty)));
        requestMs += step.nsecsElapsed() / 1e6;
        step.restart();
        QList<WordProgress> changes;
        const QVariantList list = reply.value(QStringLiteral("changes")).toList();
        changes.reserve(list.size());
        for (const QVariant &element : list) {
            QVariantMap object = element.toMap();
            object.insert(QStringLiteral("id"), object.value(QStringLiteral("word_id")));
            changes.append(WordProgress::fromMap(object));
        }
        parseMs += step.nsecsElapsed() / 1e6;
        step.restart();
        // The guard is stamped with the current time just before the store, as in
        // BM_BulkSaveProgress.
        DbService::SyncReadGuard guard;
        guard.readAt = QDateTime::currentDateTime();
        QCoro::waitFor(db.bulkSaveProgress(std::move(changes), guard));
        storeMs += step.nsecsElapsed() / 1e6;
    }
    // Registration fixes five iterations, so a 600 ms store total reports 120 ms.
    const double n = double(state.iterations());
    state.counters["1_dirty_read_ms"] = readMs / n;
    state.counters["2_request_ms"] = requestMs / n;
    state.counters["3_reply_records_ms"] = parseMs / n;
    state.counters["4_store_ms"] = storeMs / n;
}

// --- The store's part -----------------------------------------------------------------

void BM_BulkSaveProgress(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        DbService::SyncReadGuard guard;
        guard.readAt = QDateTime::currentDateTime();
        // The fixture's records are passed without moving, so every iteration stores the identical
        // set.
        QCoro::waitFor(DbService::instance().bulkSaveProgress(f.serverChanges, guard));
    }
    state.counters["rows"] = kRows;
}

// Owns one prepared statement: a failed prepare throws with SQLite's message, and the destructor
// finalizes whatever was prepared.
struct Bare
{
    sqlite3_stmt *stmt = nullptr;
    Bare(sqlite3 *db, const std::string &sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Bare() { sqlite3_finalize(stmt); }
    // SQLITE_STATIC makes SQLite use the bytes in place, so the QByteArray must stay alive until
    // the statement is stepped.
    void text(int i, const QByteArray &t)
    {
        sqlite3_bind_text(stmt, i, t.constData(), int(t.size()), SQLITE_STATIC);
    }
};

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Joins n copies of term with glue after head and closes with ")": pairs(3, "IN (", "?", ", ")
// gives "IN (?, ?, ?)".
std::string pairs(int n, const char *head, const char *term, const char *glue)
{
    std::string sql = head;
    for (int i = 0; i < n; ++i)
        sql += i == 0 ? term : std::string(glue) + term;
    return sql + ")";
}

// The same statements on the C API, from the same records (their times
// written as the store's text form), on the store's thread.
void bareBulkSave(sqlite3 *db, const QList<WordProgress> &changes)
{
    exec(db, "BEGIN");
    // A stored row's first_learned_at and pending_skip_until as text, with flags recording which
    // were not NULL.
    struct Local
    {
        QByteArray first, skip;
        bool hasFirst = false, hasSkip = false;
    };
    QHash<std::pair<qint64, qint64>, Local> local;
    QHash<qint64, qint64> words;
    local.reserve(changes.size());
    words.reserve(changes.size());
    // The last chunk takes what is left; with 20,000 rows it is full only when the chunk size
    // divides 20,000.
    for (qsizetype start = 0; start < changes.size(); start += kChunk) {
        const int count = int(std::min<qsizetype>(kChunk, changes.size() - start));
        // Both statements are prepared per chunk because their placeholder count depends on count:
        // 2 * count for the pairs and count for the ids.
        Bare progress(db, pairs(count,
                                "SELECT word_id, book_id, first_learned_at, pending_skip_until, "
                                "updated_at FROM progress WHERE (",
                                "(word_id = ? AND book_id = ?)", " OR "));
        Bare ids(db, pairs(count, "SELECT id, book_id FROM words WHERE id IN (", "?", ", "));
        for (int i = 0; i < count; ++i) {
            const WordProgress &c = changes[start + i];
            // Pair i binds placeholders 2i+1 and 2i+2, so i = 0 uses 1 and 2, and i = 1 uses 3 and
            // 4.
            sqlite3_bind_int64(progress.stmt, 2 * i + 1, c.wordId);
            sqlite3_bind_int64(progress.stmt, 2 * i + 2, c.bookId);
            sqlite3_bind_int64(ids.stmt, i + 1, c.wordId);
        }
        while (sqlite3_step(progress.stmt) == SQLITE_ROW) {
            Local &row = local[{sqlite3_column_int64(progress.stmt, 0),
                                sqlite3_column_int64(progress.stmt, 1)}];
            if (sqlite3_column_type(progress.stmt, 2) != SQLITE_NULL) {
                row.hasFirst = true;
                // The text is copied at once because SQLite's column pointer is valid only until
                // the next step.
                row.first = reinterpret_cast<const char *>(sqlite3_column_text(progress.stmt, 2));
            }
            if (sqlite3_column_type(progress.stmt, 3) != SQLITE_NULL) {
                row.hasSkip = true;
                row.skip = reinterpret_cast<const char *>(sqlite3_column_text(progress.stmt, 3));
            }
        }
        while (sqlite3_step(ids.stmt) == SQLITE_ROW)
            words.insert(sqlite3_column_int64(ids.stmt, 0), sqlite3_column_int64(ids.stmt, 1));
    }
    // Prepared once outside the loop, then reset and rebound for each change.
    Bare replace(db, "INSERT OR REPLACE INTO progress (word_id, book_id, ease_factor, "
                     "repetitions, interval, next_review, status, last_reviewed, "
                     "first_learned_at, is_bookmarked, forget_count, vague_count, "
                     "recognized_count, removed_count, pending_skip_until, updated_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Bare dequeue(db, "DELETE FROM book_pending_queue WHERE word_id = ? AND book_id = ?");
    for (const WordProgress &c : changes) {
        const auto row = local.constFind({c.wordId, c.bookId});
        // Times become the store's local ISO text; each array lives until the step at 307, as
        // SQLITE_STATIC requires.
        const QByteArray next = DateTimeText::toLocalIso(c.nextReview).toUtf8();
        const QByteArray reviewed =
            c.lastReviewed ? DateTimeText::toLocalIso(*c.lastReviewed).toUtf8() : QByteArray();
        QByteArray first;
        // The incoming first-learned time wins, then the stored one; with neither, first stays
        // empty and binds NULL at 293.
        if (c.firstLearnedAt)
            first = DateTimeText::toLocalIso(*c.firstLearnedAt).toUtf8();
        else if (row != local.cend() && row->hasFirst)
            first = row->first;
        const QByteArray updated = DateTimeText::toLocalIso(c.updatedAt).toUtf8();
        // Every index from 1 to 16 is rebound on every branch, so no value from the previous
        // change is left bound.
        sqlite3_reset(replace.stmt);
        sqlite3_bind_int64(replace.stmt, 1, c.wordId);
        sqlite3_bind_int64(replace.stmt, 2, c.bookId);
        sqlite3_bind_double(replace.stmt, 3, c.easeFactor);
        sqlite3_bind_int(replace.stmt, 4, c.repetitions);
        sqlite3_bind_int(replace.stmt, 5, c.interval);
        replace.text(6, next);
        sqlite3_bind_int(replace.stmt, 7, c.status);
        if (c.lastReviewed)
            replace.text(8, reviewed);
        else
            sqlite3_bind_null(replace.stmt, 8);
        if (first.isEmpty())
            sqlite3_bind_null(replace.stmt, 9);
        else
            replace.text(9, first);
        sqlite3_bind_int(replace.stmt, 10, c.isBookmarked ? 1 : 0);
        sqlite3_bind_int(replace.stmt, 11, c.forgetCount);
        sqlite3_bind_int(replace.stmt, 12, c.vagueCount);
        sqlite3_bind_int(replace.stmt, 13, c.recognizedCount);
        // Any positive removedCount is written as 1, so 3 becomes 1 and 0 stays 0.
        sqlite3_bind_int(replace.stmt, 14, c.removedCount > 0 ? 1 : 0);
        // pending_skip_until never comes from the change; only a stored value survives, otherwise
        // NULL.
        if (row != local.cend() && row->hasSkip)
            replace.text(15, row->skip);
        else
            sqlite3_bind_null(replace.stmt, 15);
        replace.text(16, updated);
        if (sqlite3_step(replace.stmt) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        // Only rows with status above 0 leave the pending queue; status 0 keeps the queue entry.
        if (c.status > 0) {
            sqlite3_reset(dequeue.stmt);
            sqlite3_bind_int64(dequeue.stmt, 1, c.wordId);
            sqlite3_bind_int64(dequeue.stmt, 2, c.bookId);
            sqlite3_step(dequeue.stmt);
        }
    }
    exec(db, "COMMIT");
}

void BM_BulkSaveProgress_BareSql(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // On the store's thread, like the store's own job, so that both pay
        // the same hand-over.
        auto job = [&f](SQLite::Database &) {
            // The job ignores the store's own connection and writes through the bare one, on the
            // store's thread, to the same file.
            bareBulkSave(f.bare, f.serverChanges);
        };
        QCoro::waitFor(DbService::instance().run(std::move(job)));
    }
    state.counters["rows"] = kRows;
}

} // namespace

// The two network benchmarks are fixed at five iterations, and the store ones let the library
// choose; real time is measured because the work runs on the store's thread, not the benchmark's.
BENCHMARK(BM_SyncRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SyncSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BulkSaveProgress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkSaveProgress_BareSql)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
