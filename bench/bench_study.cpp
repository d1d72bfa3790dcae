// The study engine's store operations on a realistic book, each beside the
// same SQL run bare through the SQLite C API. For operations that decrypt
// word fields, the bare side is given twice: SQL only, and SQL plus the same
// field decryption. proc_cpu_ms is the CPU time of all threads per
// iteration, steadier than wall time on a busy machine.
// LEXDRILL_BENCH_WORDS=200000 runs it on a larger book (default 20,000).
#include "bench_main.h"
#include "services/app_provider.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/mnemonic_service.h"
#include "support/study_plan_reference.h"
#include "support/study_seed.h"
#include "support/test_profile.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace StudySeed;

// Test-only access to AppProvider's current book: it writes the provider's member directly, so the
// fixture can point the provider at the seeded book before any study call.
class AppProviderTestAccess
{
public:
    static void setCurrentBook(AppProvider &app, const VocabularyBook &book)
    {
        // Copies the whole VocabularyBook; the fixture fills only id and totalWords, so every
        // other field keeps its default.
        app.m_currentBook = book;
    }
};

namespace {

// The book that the plan, grade, words-with-progress and heatmap benchmarks read.
constexpr qint64 kBook = 1;
// The pending-queue edits run on a book of their own, so they leave the
// plan's book as it is.
constexpr qint64 kQueueBook = 2;
// First word id of the queue book, far above the ids 1 to kWords that nextLearnedWord walks, for
// any book size below ten million.
constexpr qint64 kQueueFirstWord = 10000001;
// Size of each pending-queue top-up, in the fixture and in every round of the edit benchmarks.
constexpr int kQueue = 200;

// Book size, read once: qEnvironmentVariableIntValue gives 0 when the variable is missing or not a
// number, and 0 or any negative value falls back to 20,000.
int bookWords()
{
    static const int words = [] {
        const int fromEnv = qEnvironmentVariableIntValue("LEXDRILL_BENCH_WORDS");
        return fromEnv > 0 ? fromEnv : 20000;
    }();
    return words;
}
// Set during static initialisation, before main, so the fixture and every benchmark see one size.
const int kWords = bookWords();

// CPU time of the whole process (on Linux; std::clock is wall time on Windows).
double processCpuMs()
{
    // Ticks since the process started, scaled by CLOCKS_PER_SEC to milliseconds; only the
    // difference of two readings is used.
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// Adds proc_cpu_ms (CPU time of every thread per iteration) to a benchmark.
struct CpuCounter
{
    // Held by reference, so the counter must not outlive the benchmark's state; a local of the
    // benchmark function never does.
    benchmark::State &state;
    // Read at construction, which is why each benchmark builds the counter after fixture(): the
    // one-off seeding stays out of the figure.
    double start = processCpuMs();
    ~CpuCounter()
    {
        // Runs when the benchmark function returns, after the timed loop; the max with 1 keeps a
        // zero-iteration run from dividing by zero. Example: 120 ms of CPU over 40 iterations
        // gives 3.
        state.counters["proc_cpu_ms"] =
            (processCpuMs() - start) /
            double(std::max<benchmark::IterationCount>(1, state.iterations()));
    }
};
// Put in the environment and passed to every seeding call, so the store's crypto service and the
// seeded word fields share one key and the bare reads' decryption opens the fields.
const QByteArray kKey = QByteArrayLiteral("0123456789abcdefABCDEF0123456789");

// Learned words as StudySeed::putTypicalLearner writes them: every fourth
// word (5,000), a tenth of them due today, five first learned today.
bool isLearned(qint64 id)
{
    // Ids 1, 5, 9 and so on: for 20,000 words this gives the 5,000 the comment above counts.
    return id % 4 == 1;
}

// Built once per process and shared by every benchmark; what it seeds persists, so benchmarks that
// write (grades, queue edits) change what later ones read.
struct Fixture
{
    // Declared first, so it is set up before the provider and torn down after it; its
    // databasePath() is the file the bare connection opens.
    TestProfile profile;
    std::unique_ptr<AppProvider> app;
    // A second, plain SQLite connection to the same file, used by every bare benchmark; opened
    // last in the constructor and closed in the destructor.
    sqlite3 *bare = nullptr;

    Fixture()
    {
        // The key and the crypto reset come before any seeding, so every encrypted field written
        // below uses this key.
        qputenv("LEXDRILL_PAYLOAD_KEY", kKey);
        CryptoService::instance().resetForTests();
        onDb([](SQLite::Database &db) { putTypicalLearner(db, kBook, kWords, kKey); });
        // QCoro::waitFor blocks this thread until the store's task finishes, so each step sees the
        // writes of the one before.
        QCoro::waitFor(DbService::instance().topUpPendingQueue(kBook, kQueue));
        // Made only after book 1 is seeded and its queue topped up.
        app = std::make_unique<AppProvider>();
        VocabularyBook book;
        book.id = kBook;
        book.totalWords = kWords;
        AppProviderTestAccess::setCurrentBook(*app, book);
        onDb([](SQLite::Database &db) {
            // The queue book gets the same number of words, all unlearned, so its top-ups always
            // have words to take.
            addBook(db, kQueueBook, kWords);
            addWords(db, kQueueBook, kQueueFirstWord, kWords, kKey);
            putUnlearned(db, kQueueBook, kQueueFirstWord, kWords);
        });
        QCoro::waitFor(DbService::instance().topUpPendingQueue(kQueueBook, kQueue));
        // Runs before the bare connection opens; on any difference it ends the process, so no
        // timing is reported for a store that reads other rows than the plain statements.
        checkPlan();

        // Read-write without SQLITE_OPEN_CREATE, so a missing database file fails here instead of
        // making an empty one.
        if (sqlite3_open_v2(profile.databasePath().toUtf8().constData(), &bare,
                            SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the bare connection");
    }
    // Runs at process exit, since the fixture is a function-local static.
    ~Fixture() { sqlite3_close(bare); }

    // The store's plan against the plain statements' on the same state.
    void checkPlan()
    {
        // Today's day text from Clock::now(), the same day the reference and the store are both
        // asked about.
        const QString day = DateTimeText::dayText(Clock::now());
        const int limit = 20;
        // The top-up target the provider would use for a daily limit of 20; the reference and the
        // store get the same pair of values.
        const int target = AppProvider::_pendingTopUpTarget(limit);
        const StudyPlanSnapshot want = onDb([&](SQLite::Database &db) {
            return StudyPlanReference::read(db, kBook, day, limit, target);
        });
        DbService &store = DbService::instance();
        // Two store jobs split the snapshot: readStudyPlan fills the queues and today's counts,
        // readStudyPlanCounts the unlearned count and familiarity groups, so each field is checked
        // against whichever snapshot holds it.
        const StudyPlanSnapshot got =
            QCoro::waitFor(store.readStudyPlan(kBook, day, limit, target));
        const StudyPlanSnapshot counts = QCoro::waitFor(store.readStudyPlanCounts(kBook));
        // A failure on either side counts as different. Only the store's review queue and learned
        // new words go through byId; added and the new-word queue are compared directly, so their
        // order must match the reference as well.
        const bool same = !got.failure && !counts.failure &&
                          StudyPlanReference::byId(*got.reviewQueue) == *want.reviewQueue &&
                          *got.learnedCounts == *want.learnedCounts &&
                          StudyPlanReference::byId(*got.learnedNewWords) == *want.learnedNewWords &&
                          *got.added == *want.added && *got.newWordQueue == *want.newWordQueue &&
                          *counts.unlearnedWordsCount == *want.unlearnedWordsCount &&
                          *counts.familiarityGroup == *want.familiarityGroup;
        // The review and new-word counts printed come from the reference snapshot.
        std::fprintf(stderr, "plan check (%d words): %s (%lld reviews, %lld new words)\n", kWords,
                     same ? "the same as the plain statements"
                          : "DIFFERENT from the plain statements",
                     static_cast<long long>(want.reviewQueue->size()),
                     static_cast<long long>(want.newWordQueue->size()));
        if (!same)
            std::exit(1);
        // The supplement as an online learner holds it after the day's first
        // plan: the words asked so far. Later plans look them up and fetch
        // nothing.
        QVariantMap supplement;
        // Both queues from the reference, each word keyed by its text; a word in both lists is
        // inserted once, the later value replacing the earlier.
        for (const QList<LocalWord> *words : {&*want.reviewQueue, &*want.newWordQueue}) {
            for (const LocalWord &w : *words) {
                supplement.insert(w.word, QVariantMap{{QStringLiteral("mnemonic"),
                                                       QStringLiteral("mnemonic ") + w.word}});
            }
        }
        // Stored for book 1 only; the queue book gets no supplement.
        MnemonicService::instance().cacheForTests(kBook, supplement);
    }
};

Fixture &fixture()
{
    // Function-local static: built by the first benchmark that calls fixture(), initialised once
    // under the language's rules, destroyed at exit.
    static Fixture f;
    return f;
}

// --- Bare helpers -------------------------------------------------------------

struct Bare
{
    // Owned by this object and finalised in its destructor; a Bare is used only as a local or a
    // temporary, never copied.
    sqlite3_stmt *stmt = nullptr;
    Bare(sqlite3 *db, const char *sql)
    {
        // Length -1 makes SQLite read the SQL up to its terminating zero; a failed prepare throws
        // with the connection's message, which ends the run.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Bare() { sqlite3_finalize(stmt); }
    // Each bind returns *this, so a temporary can be bound and stepped in one expression and is
    // finalised at the end of that statement. Integer literals are written as qint64(...) because
    // a plain int converts equally well to qint64 and double, which makes the call ambiguous.
    Bare &bind(int i, qint64 v)
    {
        sqlite3_bind_int64(stmt, i, v);
        return *this;
    }
    Bare &bind(int i, double v)
    {
        sqlite3_bind_double(stmt, i, v);
        return *this;
    }
    Bare &bind(int i, const QByteArray &text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the QByteArray, often a temporary such
        // as day + "T23:59:59.999", may be gone before step.
        sqlite3_bind_text(stmt, i, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // True only when a row is ready; a write returns false on completion, and the write call sites
    // do not look at the result.
    bool step() { return sqlite3_step(stmt) == SQLITE_ROW; }
};

void exec(sqlite3 *db, const char *sql)
{
    // No callback, as it runs only BEGIN and COMMIT, which return no rows.
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// How the bare reads decrypt: not at all, each field on its own with the
// one-off primitive, or all of a read's fields with one opener, as the
// store's own word reads do.
enum class Decrypt { None, PerField, Batched };

// Reads every column of every row; the text columns in [firstField,
// lastField] are decrypted where they decrypt.
int readRows(Bare &q, Decrypt decrypt, int firstField, int lastField)
{
    // Only the PerField branch uses it.
    const CryptoService &crypto = CryptoService::instance();
    std::optional<CryptoService::FieldOpener> opener;
    // Batched mode builds one FieldOpener per read and reuses it for every field of every row.
    if (decrypt == Decrypt::Batched)
        opener.emplace();
    int rows = 0;
    while (q.step()) {
        ++rows;
        // The same for every row of a statement, asked again per row.
        const int columns = sqlite3_column_count(q.stmt);
        for (int c = 0; c < columns; ++c) {
            // sqlite3_column_text comes before sqlite3_column_bytes so the byte count is that of
            // the text form just produced.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, c));
            const int bytes = sqlite3_column_bytes(q.stmt, c);
            // NULL and empty columns, columns outside the range and every column in None mode are
            // only touched, so the read still walks every value.
            if (decrypt == Decrypt::None || c < firstField || c > lastField || !text ||
                bytes == 0) {
                benchmark::DoNotOptimize(text);
            } else if (opener) {
                // A field that does not open is kept as its plain UTF-8 text.
                std::optional<QString> value = opener->tryOpen(QByteArrayView(text, bytes));
                if (!value)
                    value = QString::fromUtf8(text, bytes);
                benchmark::DoNotOptimize(value);
            } else {
                // PerField pays one QString conversion plus one tryDecryptText per field, the cost
                // Batched mode is set against.
                const QString value = QString::fromUtf8(text, bytes);
                benchmark::DoNotOptimize(crypto.tryDecryptText(value));
            }
        }
    }
    // Counts the rows this call steps; the callers here ignore it.
    return rows;
}

int readRows(Bare &q, bool decrypt, int firstField, int lastField)
{
    // true maps to PerField, so the bool callers measure the one-off primitive, not the batched
    // opener.
    return readRows(q, decrypt ? Decrypt::PerField : Decrypt::None, firstField, lastField);
}

// words columns: id, book_id, word, pos(3) .. antonyms(9), mnemonic, order_index.
constexpr int kPos = 3;
// Inclusive bounds for readRows: columns 3 to 9, seven fields per word row; mnemonic, order_index
// and any joined column after them are read but not decrypted.
constexpr int kAntonyms = 9;

QByteArray today()
{
    // Asked per call, so a run that crosses midnight moves to the new day.
    return DateTimeText::dayText(Clock::now()).toUtf8();
}

// --- loadStudyQueue -------------------------------------------------------------

void BM_LoadStudyQueue(benchmark::State &state)
{
    // fixture() comes before CpuCounter so seeding is not charged to proc_cpu_ms.
    Fixture &f = fixture();
    CpuCounter cpu{state};
    for (auto _ : state)
        QCoro::waitFor(f.app->loadStudyQueue());
    // Read after the loop: the sizes of the last iteration's queues.
    state.counters["reviews"] = static_cast<double>(f.app->reviewQueue().size());
    state.counters["new"] = static_cast<double>(f.app->newWordQueue().size());
}

// The statements the store ran before its plan indexes, one per step.
void barePlainLoadStudyQueue(sqlite3 *db, bool decrypt)
{
    const QByteArray day = today();
    // Every timestamp of today compares at or below this text, character by character, so the
    // review read takes all of today's due words.
    const QByteArray endOfDay = day + "T23:59:59.999";
    const auto prune = [db] {
        Bare(db, "DELETE FROM book_pending_queue WHERE book_id = ? AND word_id IN "
                 "(SELECT word_id FROM progress WHERE book_id = ? AND status > 0)")
            .bind(1, kBook)
            .bind(2, kBook)
            .step();
    };
    // The prune runs before the due reviews and again before the queue counts.
    prune();
    {
        Bare q(db, "SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id AND p.book_id = "
                   "w.book_id WHERE w.book_id = ? AND p.status > 0 AND p.status < 3 AND "
                   "p.next_review <= ? ");
        q.bind(1, kBook).bind(2, endOfDay);
        readRows(q, decrypt, kPos, kAntonyms);
    }
    {
        Bare q(db, "SELECT COALESCE(SUM(CASE WHEN substr(first_learned_at, 1, length(?1)) = ?1 "
                   "THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN substr(last_reviewed, 1, "
                   "length(?1)) = ?1 AND (first_learned_at IS NULL OR substr(first_learned_at, "
                   "1, length(?1)) != ?1) THEN 1 ELSE 0 END), 0) FROM progress WHERE book_id = "
                   "?2 AND status > 0");
        q.bind(1, day).bind(2, kBook);
        // Aggregates only, so no decryption and an empty field range, as for every count here.
        readRows(q, false, 0, -1);
    }
    {
        Bare q(db, "SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id WHERE p.book_id "
                   "= ? AND p.status > 0 AND substr(p.first_learned_at, 1, 10) = ? ORDER BY "
                   "p.first_learned_at DESC");
        q.bind(1, kBook).bind(2, day);
        readRows(q, decrypt, kPos, kAntonyms);
    }
    prune();
    for (const char *sql : {"SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ? AND "
                            "source = 'manual'",
                            "SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ?"}) {
        Bare q(db, sql);
        q.bind(1, kBook);
        readRows(q, false, 0, -1);
    }
    {
        Bare q(db, "SELECT w.*, q.source AS source FROM book_pending_queue q JOIN words w ON "
                   "w.id = q.word_id LEFT JOIN progress p ON p.word_id = q.word_id AND "
                   "p.book_id = q.book_id WHERE q.book_id = ? AND (p.word_id IS NULL OR "
                   "p.status = 0) ORDER BY q.sort_order ASC LIMIT ?");
        // Fifteen new words from the queue, in sort order.
        q.bind(1, kBook).bind(2, qint64(15));
        readRows(q, decrypt, kPos, kAntonyms);
    }
    {
        Bare q(db, "SELECT COUNT(*) FROM words w LEFT JOIN progress p ON p.word_id = w.id AND "
                   "p.book_id = w.book_id WHERE w.book_id = ? AND (p.word_id IS NULL OR "
                   "p.status = 0)");
        q.bind(1, kBook);
        // Unlearned count: words with no progress row or with status 0.
        readRows(q, false, 0, -1);
    }
    {
        Bare q(db, "SELECT status, repetitions, COUNT(*) FROM progress WHERE book_id = ? GROUP "
                   "BY status, repetitions");
        q.bind(1, kBook);
        readRows(q, false, 0, -1);
        Bare t(db, "SELECT total_words FROM books WHERE id = ?");
        t.bind(1, kBook);
        readRows(t, false, 0, -1);
    }
}

// The statements the store runs now, in the same order.
void bareLoadStudyQueue(sqlite3 *db, Decrypt decrypt)
{
    const QByteArray day = today();
    const QByteArray endOfDay = day + "T23:59:59.999";
    // The day text with its last character raised by one: a day ending in "7" gets "8", one ending
    // in "9" gets ":", which also sorts right after "9". So [day, dayEnd) holds exactly the
    // timestamps that start with day, a range an index can seek, while the substr test stays as
    // well.
    QByteArray dayEnd = day;
    ++dayEnd.back();
    const auto prune = [db] {
        // Besides learned words, it also drops queue rows whose word is gone, but only while the
        // book still has some word, so an empty book's queue is left alone.
        Bare(db, "DELETE FROM book_pending_queue AS q WHERE q.book_id = ? AND (EXISTS (SELECT 1 "
                 "FROM progress p WHERE p.word_id = q.word_id AND p.book_id = q.book_id AND "
                 "p.status > 0) OR (NOT EXISTS (SELECT 1 FROM words w WHERE w.id = q.word_id) "
                 "AND EXISTS (SELECT 1 FROM words b WHERE b.book_id = q.book_id)))")
            .bind(1, kBook)
            .step();
    };
    // Binds its arguments to positions 1, 2, 3 in order, which for ?1, ?2, ?3 makes day ?1, kBook
    // ?2 and dayEnd ?3; each argument must be qint64, double or QByteArray.
    const auto count = [db](const char *sql, auto... binds) {
        Bare q(db, sql);
        int i = 0;
        (q.bind(++i, binds), ...);
        readRows(q, false, 0, -1);
    };
    prune();
    {
        Bare q(db, "SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id AND p.book_id = "
                   "w.book_id WHERE w.book_id = ? AND p.status > 0 AND p.status < 3 AND "
                   "p.next_review <= ?");
        q.bind(1, kBook).bind(2, endOfDay);
        readRows(q, decrypt, kPos, kAntonyms);
    }
    // The plain version's single two-sum aggregate becomes two counts, each with the range test
    // ahead of the substr check.
    count("SELECT COUNT(*) FROM progress WHERE book_id = ?2 AND status > 0 AND first_learned_at "
          ">= ?1 AND first_learned_at < ?3 AND substr(first_learned_at, 1, length(?1)) = ?1",
          day, kBook, dayEnd);
    count("SELECT COUNT(*) FROM progress WHERE book_id = ?2 AND status > 0 AND last_reviewed >= "
          "?1 AND last_reviewed < ?3 AND substr(last_reviewed, 1, length(?1)) = ?1 AND "
          "(first_learned_at IS NULL OR substr(first_learned_at, 1, length(?1)) != ?1)",
          day, kBook, dayEnd);
    {
        // rowid orders rows learned at the same instant, so the order is fixed.
        Bare q(db, "SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id WHERE p.book_id "
                   "= ?1 AND p.status > 0 AND p.first_learned_at >= ?2 AND p.first_learned_at < "
                   "?3 AND substr(p.first_learned_at, 1, 10) = ?2 ORDER BY p.first_learned_at "
                   "DESC, p.rowid ASC");
        q.bind(1, kBook).bind(2, day).bind(3, dayEnd);
        readRows(q, decrypt, kPos, kAntonyms);
    }
    prune();
    count("SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ? AND source = 'manual'", kBook);
    count("SELECT COUNT(*) FROM book_pending_queue WHERE book_id = ?", kBook);
    {
        Bare q(db, "SELECT w.*, q.source AS source FROM book_pending_queue q JOIN words w ON "
                   "w.id = q.word_id LEFT JOIN progress p ON p.word_id = q.word_id AND "
                   "p.book_id = q.book_id WHERE q.book_id = ? AND (p.word_id IS NULL OR "
                   "p.status = 0) ORDER BY q.sort_order ASC LIMIT ?");
        q.bind(1, kBook).bind(2, qint64(15));
        readRows(q, decrypt, kPos, kAntonyms);
    }
    // Total words plus the learned count below take the place of the plain version's unlearned
    // join.
    count("SELECT COUNT(*) FROM words WHERE book_id = ?", kBook);
    // INDEXED BY makes SQLite use idx_words_book_id; if the schema has no such index the prepare
    // fails and Bare throws.
    count("SELECT COUNT(*) FROM progress p WHERE p.book_id = ?1 AND p.status IS NOT 0 AND "
          "EXISTS (SELECT 1 FROM words w INDEXED BY idx_words_book_id WHERE w.id = p.word_id "
          "AND w.book_id = ?1)",
          kBook);
    // status IS NOT 0 also keeps NULL statuses, which status > 0 drops.
    count("SELECT status, repetitions, COUNT(*) FROM progress WHERE book_id = ? AND status IS "
          "NOT 0 GROUP BY status, repetitions",
          kBook);
    count("SELECT total_words FROM books WHERE id = ?", kBook);
}

// Times only the statements and decryption: no store, thread hop or records.
void loadStudyQueueBare(benchmark::State &state, Decrypt decrypt)
{
    Fixture &f = fixture();
    CpuCounter cpu{state};
    for (auto _ : state)
        bareLoadStudyQueue(f.bare, decrypt);
}

void BM_LoadStudyQueue_BareSql(benchmark::State &state)
{
    loadStudyQueueBare(state, Decrypt::None);
}

void BM_LoadStudyQueue_BareSqlDecrypt(benchmark::State &state)
{
    loadStudyQueueBare(state, Decrypt::PerField);
}

void BM_LoadStudyQueue_BareSqlBatchedDecrypt(benchmark::State &state)
{
    loadStudyQueueBare(state, Decrypt::Batched);
}

// The earlier statements, for comparison.
void BM_LoadStudyQueue_BarePlainSql(benchmark::State &state)
{
    Fixture &f = fixture();
    CpuCounter cpu{state};
    // Decryption off, to set beside BM_LoadStudyQueue_BareSql.
    for (auto _ : state)
        barePlainLoadStudyQueue(f.bare, false);
}

// The plan's two store jobs alone, without the provider's part.
void BM_ReadStudyPlan(benchmark::State &state)
{
    // Called only for the seeding; both results are discarded.
    fixture();
    DbService &store = DbService::instance();
    const QString day = DateTimeText::dayText(Clock::now());
    CpuCounter cpu{state};
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(store.readStudyPlan(kBook, day, 20, 100)));
        benchmark::DoNotOptimize(QCoro::waitFor(store.readStudyPlanCounts(kBook)));
    }
}

// The due reviews alone: SQL, decryption and records.
void BM_TodayReviewQueue(benchmark::State &state)
{
    fixture();
    CpuCounter cpu{state};
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(DbService::instance().getTodayReviewQueue(kBook)));
}

// The load's due-review SELECT alone, with per-field decryption and no store.
void BM_TodayReviewQueue_BareSqlDecrypt(benchmark::State &state)
{
    Fixture &f = fixture();
    const QByteArray endOfDay = today() + "T23:59:59.999";
    CpuCounter cpu{state};
    for (auto _ : state) {
        Bare q(f.bare, "SELECT w.* FROM words w JOIN progress p ON p.word_id = w.id AND "
                       "p.book_id = w.book_id WHERE w.book_id = ? AND p.status > 0 AND "
                       "p.status < 3 AND p.next_review <= ?");
        q.bind(1, kBook).bind(2, endOfDay);
        readRows(q, true, kPos, kAntonyms);
    }
}

// --- getWordsWithProgress -------------------------------------------------------

void BM_GetWordsWithProgress(benchmark::State &state)
{
    // Bound only to run the fixture; the reference is otherwise unused.
    Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(DbService::instance().getWordsWithProgress(kBook)));
    (void)f;
}

void bareWordsWithProgress(sqlite3 *db, bool decrypt)
{
    // The word list read: id, text, phonetic, definition, order and the progress columns, in book
    // order.
    Bare q(db, "SELECT w.id, w.word, w.phonetic, w.definition, w.order_index, p.status, "
               "p.forget_count, p.vague_count, p.recognized_count, p.removed_count, "
               "p.last_reviewed, p.first_learned_at FROM words w LEFT JOIN progress p ON "
               "p.word_id = w.id AND p.book_id = w.book_id WHERE w.book_id = ? ORDER BY "
               "w.order_index ASC, w.id ASC");
    q.bind(1, kBook);
    // Columns 2 and 3 of this select, phonetic and definition, are decrypted; the word text in
    // column 1 is not.
    readRows(q, decrypt, 2, 3);
}

void BM_GetWordsWithProgress_BareSql(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        bareWordsWithProgress(f.bare, false);
}

void BM_GetWordsWithProgress_BareSqlDecrypt(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        bareWordsWithProgress(f.bare, true);
}

// --- getStudyHeatmapData ---------------------------------------------------------

template <typename Call> QCoro::Task<> repeat(Call call, int times)
{
    // Awaits each call before starting the next, so a batch is a chain of round trips, not
    // overlapping jobs.
    for (int i = 0; i < times; ++i)
        co_await call();
}

// Calls per iteration for the microsecond-scale reads; SetItemsProcessed turns the batch back into
// a rate per call.
constexpr int kHeatmapBatch = 100;

void BM_GetStudyHeatmapData(benchmark::State &state)
{
    fixture();
    DbService &store = DbService::instance();
    for (auto _ : state)
        QCoro::waitFor(repeat([&store] { return store.getStudyHeatmapData(); }, kHeatmapBatch));
    state.SetItemsProcessed(state.iterations() * kHeatmapBatch);
}

void BM_EmptyJob(benchmark::State &state)
{
    fixture();
    DbService &store = DbService::instance();
    // store.database() in place of the heatmap read: the same batch of awaited store calls, a
    // floor for the heatmap figures.
    for (auto _ : state)
        QCoro::waitFor(repeat([&store] { return store.database(); }, kHeatmapBatch));
    state.SetItemsProcessed(state.iterations() * kHeatmapBatch);
}
// Registered here, before the registrations at the end of the file, so it runs first.
BENCHMARK(BM_EmptyJob)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The project's heatmap code without the hop to the database thread: the
// same batch inside one job.
void BM_GetStudyHeatmapData_InJob(benchmark::State &state)
{
    fixture();
    DbService &store = DbService::instance();
    for (auto _ : state) {
        // One job holds all 100 DAO calls on the connection it receives, so the batch pays a
        // single hop.
        QCoro::waitFor(store.run([&store](SQLite::Database &db) {
            for (int i = 0; i < kHeatmapBatch; ++i)
                benchmark::DoNotOptimize(store.studyLogDao().getStudyHeatmapData(db));
        }));
    }
    state.SetItemsProcessed(state.iterations() * kHeatmapBatch);
}

void BM_GetStudyHeatmapData_BareSql(benchmark::State &state)
{
    Fixture &f = fixture();
    // 29 days back through today makes 30 days of logs.
    const QByteArray first = DateTimeText::dayText(Clock::now().date().addDays(-29)).toUtf8();
    for (auto _ : state) {
        for (int i = 0; i < kHeatmapBatch; ++i) {
            // Prepared anew for each call, so every call pays a prepare.
            Bare q(f.bare, "SELECT date, new_words_count, review_words_count, "
                           "study_duration_seconds FROM study_logs WHERE date >= ? ORDER BY "
                           "date ASC");
            q.bind(1, first);
            readRows(q, false, 0, -1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kHeatmapBatch);
}

// --- submitWordGrade --------------------------------------------------------------

// Review grades of learned words, alternating "认识" and "忘光了"; the first
// grade of a word today also writes the day's counter.
qint64 nextLearnedWord(qint64 &cursor)
{
    // Steps to the next learned id, wrapping from kWords to 1: from 0 it gives 1, from 1 it gives
    // 5, from kWords it gives 1 again.
    do {
        cursor = cursor % kWords + 1;
    } while (!isLearned(cursor));
    return cursor;
}

void BM_SubmitWordGrade(benchmark::State &state)
{
    Fixture &f = fixture();
    qint64 cursor = 0;
    // Starts at 4 and flips between 4 and 1 after each grade.
    int grade = 4;
    CpuCounter cpu{state};
    for (auto _ : state) {
        LocalWord word;
        word.id = nextLearnedWord(cursor);
        word.bookId = kBook;
        // The word text is a made-up "w<id>", not the stored word.
        word.word = QStringLiteral("w") + QString::number(word.id);
        QCoro::waitFor(f.app->submitWordGrade(word, grade));
        grade = grade == 4 ? 1 : 4;
    }
}

void bareGrade(sqlite3 *db, qint64 wordId, int grade)
{
    const QByteArray day = today();
    bool logged = false;
    {
        Bare q(db, "SELECT * FROM progress WHERE word_id = ? AND book_id = ?");
        q.bind(1, wordId).bind(2, kBook);
        if (q.step()) {
            // Column 7 of SELECT * is last_reviewed, the column order the INSERT below lists.
            const int lastReviewed = 7;
            const auto *text = sqlite3_column_text(q.stmt, lastReviewed);
            // A first 10 bytes equal to today mean the word was already reviewed today, so the day
            // counter is not bumped again; a NULL last_reviewed counts as not logged.
            logged = text && QByteArray(reinterpret_cast<const char *>(text), 10) == day;
            // Steps the rest of the result, which for one word and book holds nothing more.
            readRows(q, false, 0, -1);
        }
    }
    // Local ISO time, used for last_reviewed, first_learned_at and updated_at alike.
    const QByteArray now = DateTimeText::toLocalIso(Clock::now()).toUtf8();
    // Grade 4 puts the next review at the start of the day a week ahead, grade 1 at the start of
    // tomorrow.
    const QByteArray next =
        DateTimeText::toLocalIso(Clock::now().date().addDays(grade == 4 ? 7 : 1).startOfDay())
            .toUtf8();
    // The progress write, queue cleanup and log entry commit together.
    exec(db, "BEGIN");
    // Grade 4 writes repetitions 3, interval 7, status 2; grade 1 writes repetitions 0, interval
    // 1, status 1; the ease stays 2.5 and the counters are fixed values.
    Bare(db, "INSERT OR REPLACE INTO progress (word_id, book_id, ease_factor, repetitions, "
             "interval, next_review, status, last_reviewed, first_learned_at, is_bookmarked, "
             "forget_count, vague_count, recognized_count, removed_count, updated_at) VALUES "
             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, wordId)
        .bind(2, kBook)
        .bind(3, 2.5)
        .bind(4, qint64(grade == 4 ? 3 : 0))
        .bind(5, qint64(grade == 4 ? 7 : 1))
        .bind(6, next)
        .bind(7, qint64(grade == 4 ? 2 : 1))
        .bind(8, now)
        .bind(9, now)
        .bind(10, qint64(0))
        .bind(11, qint64(1))
        .bind(12, qint64(0))
        .bind(13, qint64(1))
        .bind(14, qint64(0))
        .bind(15, now)
        .step();
    for (int i = 0; i < 2; ++i) {
        Bare(db, "DELETE FROM book_pending_queue WHERE word_id = ? AND book_id = ?")
            .bind(1, wordId)
            .bind(2, kBook)
            .step();
    }
    if (!logged) {
        // First grade today: inserts the day's row with one review, or adds one to an existing
        // row's review count.
        Bare(db, "INSERT INTO study_logs (date, new_words_count, review_words_count, "
                 "study_duration_seconds) VALUES (?, 0, ?, 0) ON CONFLICT(date) DO UPDATE SET "
                 "review_words_count = COALESCE(review_words_count, 0) + "
                 "excluded.review_words_count")
            .bind(1, day)
            .bind(2, qint64(1))
            .step();
    }
    exec(db, "COMMIT");
    {
        // After the commit, the book-wide counts are read again, since a grade changes them.
        Bare q(db, "SELECT status, repetitions, COUNT(*) FROM progress WHERE book_id = ? AND "
                   "status IS NOT 0 GROUP BY status, repetitions");
        q.bind(1, kBook);
        readRows(q, false, 0, -1);
        Bare t(db, "SELECT total_words FROM books WHERE id = ?");
        t.bind(1, kBook);
        readRows(t, false, 0, -1);
        Bare w(db, "SELECT COUNT(*) FROM words WHERE book_id = ?");
        w.bind(1, kBook);
        readRows(w, false, 0, -1);
        Bare u(db, "SELECT COUNT(*) FROM progress p WHERE p.book_id = ?1 AND p.status IS NOT 0 "
                   "AND EXISTS (SELECT 1 FROM words w INDEXED BY idx_words_book_id WHERE w.id = "
                   "p.word_id AND w.book_id = ?1)");
        u.bind(1, kBook);
        readRows(u, false, 0, -1);
    }
}

void BM_SubmitWordGrade_BareSql(benchmark::State &state)
{
    Fixture &f = fixture();
    qint64 cursor = 2000; // other words than the project's run starts with
    int grade = 4;
    CpuCounter cpu{state};
    for (auto _ : state) {
        bareGrade(f.bare, nextLearnedWord(cursor), grade);
        grade = grade == 4 ? 1 : 4;
    }
}

// --- Pending queue ---------------------------------------------------------------

void BM_GetPendingQueue(benchmark::State &state)
{
    // Reads the queue book, whose queue the fixture topped up to kQueue words.
    fixture();
    CpuCounter cpu{state};
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(DbService::instance().getPendingQueue(kQueueBook)));
}

void getPendingQueueBare(benchmark::State &state, Decrypt decrypt)
{
    Fixture &f = fixture();
    CpuCounter cpu{state};
    for (auto _ : state) {
        Bare q(f.bare, "SELECT w.*, q.source AS source FROM book_pending_queue q JOIN words w ON "
                       "w.id = q.word_id LEFT JOIN progress p ON p.word_id = q.word_id AND "
                       "p.book_id = q.book_id WHERE q.book_id = ? AND (p.word_id IS NULL OR "
                       "p.status = 0) ORDER BY q.sort_order ASC LIMIT ?");
        // LIMIT -1 means no limit in SQLite, so the whole queue is read.
        q.bind(1, kQueueBook).bind(2, qint64(-1));
        readRows(q, decrypt, kPos, kAntonyms);
    }
}

void BM_GetPendingQueue_BareSql(benchmark::State &state)
{
    getPendingQueueBare(state, Decrypt::None);
}

void BM_GetPendingQueue_BareSqlDecrypt(benchmark::State &state)
{
    getPendingQueueBare(state, Decrypt::PerField);
}

void BM_GetPendingQueue_BareSqlBatchedDecrypt(benchmark::State &state)
{
    getPendingQueueBare(state, Decrypt::Batched);
}

QList<qint64> queuedIds()
{
    return onDb([](SQLite::Database &db) { return queueIdsOf(db, kQueueBook); });
}

void BM_ReorderPendingQueue(benchmark::State &state)
{
    fixture();
    // Taken once; the loop reverses the same list, so every iteration writes a new order and every
    // second one returns to the first.
    QList<qint64> ids = queuedIds();
    CpuCounter cpu{state};
    for (auto _ : state) {
        std::reverse(ids.begin(), ids.end());
        QCoro::waitFor(DbService::instance().reorderPendingQueue(kQueueBook, ids));
    }
}

void BM_ReorderPendingQueue_BareSql(benchmark::State &state)
{
    Fixture &f = fixture();
    QList<qint64> ids = queuedIds();
    CpuCounter cpu{state};
    for (auto _ : state) {
        std::reverse(ids.begin(), ids.end());
        exec(f.bare, "BEGIN");
        // Prepared once per iteration and reset after each row; sort_order becomes 1 to n in the
        // list's order.
        Bare update(
            f.bare,
            "UPDATE book_pending_queue SET sort_order = ? WHERE word_id = ? AND book_id = ?");
        qint64 position = 0;
        for (const qint64 id : std::as_const(ids)) {
            update.bind(1, ++position).bind(2, id).bind(3, kQueueBook).step();
            sqlite3_reset(update.stmt);
        }
        exec(f.bare, "COMMIT");
    }
}

// The queue screen's and word list's edits in one round: three words
// chosen by hand, one taken out, the queue cleared ("重新选词") and topped
// up again. Each round chooses other words, far from the front of the book.
qint64 editCursor(qint64 &cursor)
{
    // Example with 20,000 words from 10,011,001: calls give 10,011,008, 10,011,015, 10,011,022;
    // when cursor + 7 would reach 10,020,001 it restarts at 10,011,001, so ids stay in the back
    // half of the queue book's range.
    cursor = cursor + 7 >= kQueueFirstWord + kWords ? kQueueFirstWord + kWords / 2 : cursor + 7;
    return cursor;
}

void BM_PendingQueueEdits(benchmark::State &state)
{
    fixture();
    DbService &store = DbService::instance();
    // The bare version starts three ids later, so the two runs step through different words.
    qint64 cursor = kQueueFirstWord + kWords / 2;
    CpuCounter cpu{state};
    for (auto _ : state) {
        const QList<qint64> chosen = {editCursor(cursor), editCursor(cursor), editCursor(cursor)};
        QCoro::waitFor(store.addToPendingQueue(kQueueBook, chosen));
        QCoro::waitFor(store.removeFromPendingQueue(kQueueBook, {chosen.front()}));
        // Clear and top-up leave a full queue of kQueue automatic words for the next round.
        QCoro::waitFor(store.clearPendingQueue(kQueueBook));
        QCoro::waitFor(store.topUpPendingQueue(kQueueBook, kQueue));
    }
}

void BM_PendingQueueEdits_BareSql(benchmark::State &state)
{
    Fixture &f = fixture();
    sqlite3 *db = f.bare;
    qint64 cursor = kQueueFirstWord + kWords / 2 + 3;
    CpuCounter cpu{state};
    for (auto _ : state) {
        const qint64 chosen[] = {editCursor(cursor), editCursor(cursor), editCursor(cursor)};
        const QByteArray now = DateTimeText::toLocalIso(Clock::now()).toUtf8();
        // The first 10 characters of the local ISO time: the day text stored in
        // pending_skip_until.
        const QByteArray day = now.left(10);
        // Add.
        exec(db, "BEGIN");
        // Adding by hand first drops the automatic entries, then appends after the highest
        // remaining sort_order.
        Bare(db, "DELETE FROM book_pending_queue WHERE book_id = ? AND source = 'auto'")
            .bind(1, kQueueBook)
            .step();
        qint64 position = 0;
        {
            Bare q(db, "SELECT COALESCE(MAX(sort_order), 0) FROM book_pending_queue WHERE "
                       "book_id = ?");
            q.bind(1, kQueueBook).step();
            position = sqlite3_column_int64(q.stmt, 0);
            // Read for its cost only; the ids are not kept.
            Bare queued(db, "SELECT word_id FROM book_pending_queue WHERE book_id = ?");
            queued.bind(1, kQueueBook);
            readRows(queued, false, 0, -1);
        }
        for (const qint64 id : chosen) {
            Bare(db, "INSERT OR REPLACE INTO book_pending_queue (word_id, book_id, sort_order, "
                     "added_at, source) VALUES (?, ?, ?, ?, 'manual')")
                .bind(1, id)
                .bind(2, kQueueBook)
                .bind(3, ++position)
                .bind(4, now)
                .step();
            // A chosen word with a progress row goes back to unlearned and loses any skip mark;
            // without a row the update changes nothing.
            Bare(db, "UPDATE progress SET status = 0, ease_factor = 2.5, repetitions = 0, "
                     "interval = 0, next_review = ?, pending_skip_until = NULL, updated_at = ? "
                     "WHERE word_id = ? AND book_id = ?")
                .bind(1, now)
                .bind(2, now)
                .bind(3, id)
                .bind(4, kQueueBook)
                .step();
        }
        exec(db, "COMMIT");
        // Remove one.
        exec(db, "BEGIN");
        Bare(db, "DELETE FROM book_pending_queue WHERE book_id = ? AND word_id = ?")
            .bind(1, kQueueBook)
            .bind(2, chosen[0])
            .step();
        // Marking the removed word with today keeps it out of today's top-up, whose filter takes
        // only pending_skip_until earlier than today.
        Bare(db, "UPDATE progress SET pending_skip_until = ?, updated_at = ? WHERE book_id = ? "
                 "AND word_id = ?")
            .bind(1, day)
            .bind(2, now)
            .bind(3, kQueueBook)
            .bind(4, chosen[0])
            .step();
        exec(db, "COMMIT");
        // Clear.
        exec(db, "BEGIN");
        // Every queued word is marked for today before the queue is emptied, so the top-up below
        // passes over all of them.
        Bare(db, "UPDATE progress SET pending_skip_until = ?, updated_at = ? WHERE book_id = ? "
                 "AND word_id IN (SELECT word_id FROM book_pending_queue WHERE book_id = ?)")
            .bind(1, day)
            .bind(2, now)
            .bind(3, kQueueBook)
            .bind(4, kQueueBook)
            .step();
        Bare(db, "DELETE FROM book_pending_queue WHERE book_id = ?").bind(1, kQueueBook).step();
        exec(db, "COMMIT");
        // Top up.
        QList<qint64> ids;
        {
            // Up to kQueue unlearned words not marked for today and not queued in any book, in
            // book order.
            Bare q(db, "SELECT w.id FROM words w LEFT JOIN progress p ON p.word_id = w.id AND "
                       "p.book_id = w.book_id WHERE w.book_id = ? AND (p.word_id IS NULL OR "
                       "p.status = 0) AND (p.pending_skip_until IS NULL OR p.pending_skip_until "
                       "< ?) AND w.id NOT IN (SELECT word_id FROM book_pending_queue) ORDER BY "
                       "w.order_index ASC, w.id ASC LIMIT ?");
            q.bind(1, kQueueBook).bind(2, day).bind(3, qint64(kQueue));
            while (q.step())
                ids.append(sqlite3_column_int64(q.stmt, 0));
        }
        // Picked outside the transaction, then inserted as automatic entries with sort orders 1 to
        // n in one transaction.
        exec(db, "BEGIN");
        Bare insert(db, "INSERT OR REPLACE INTO book_pending_queue (word_id, book_id, "
                        "sort_order, added_at, source) VALUES (?, ?, ?, ?, 'auto')");
        qint64 sortOrder = 0;
        for (const qint64 id : std::as_const(ids)) {
            insert.bind(1, id).bind(2, kQueueBook).bind(3, ++sortOrder).bind(4, now).step();
            sqlite3_reset(insert.stmt);
        }
        exec(db, "COMMIT");
    }
}

} // namespace

// UseRealTime lets wall time set the iteration count and the report, since much of the work runs
// on the store's thread while this one waits.
BENCHMARK(BM_LoadStudyQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadStudyQueue_BareSql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadStudyQueue_BareSqlDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadStudyQueue_BareSqlBatchedDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadStudyQueue_BarePlainSql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStudyPlan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TodayReviewQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TodayReviewQueue_BareSqlDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetWordsWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetWordsWithProgress_BareSql)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetWordsWithProgress_BareSqlDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each iteration is a batch of 100 calls; the items rate gives the single call.
BENCHMARK(BM_GetStudyHeatmapData)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetStudyHeatmapData_InJob)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetStudyHeatmapData_BareSql)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Each iteration grades another learned word, so the writes move through the book instead of
// hitting one row.
BENCHMARK(BM_SubmitWordGrade)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SubmitWordGrade_BareSql)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetPendingQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetPendingQueue_BareSql)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetPendingQueue_BareSqlDecrypt)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetPendingQueue_BareSqlBatchedDecrypt)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReorderPendingQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReorderPendingQueue_BareSql)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PendingQueueEdits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PendingQueueEdits_BareSql)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
