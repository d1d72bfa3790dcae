// A large book from the server to a planned day ("download-to-ready": fetch,
// decrypt, parse, clean, store, plan), beside the bare primitives that work
// is made of, run on the same bytes: base64, AES-256-GCM, inflate, JSON
// parsing into plain structs and SQLite inserts. A summary at the end sets
// the two side by side.
#include "services/api_service.h"
#include "services/app_provider.h"
#include "services/book_content_parser.h"
#include "services/book_content_stream.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/mnemonic_service.h"
#include "support/await_task.h"
#include "support/reference_server.h"
#include "support/test_profile.h"
#include "utils/background_task.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <simdjson.h>
#include <sqlite3.h>
#include <zlib.h>

#ifdef __linux__
#include <malloc.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The two book sizes in words; each benchmark runs once per size, and the sizes key Scene::books
// and the summary.
constexpr int kSizes[] = {10000, 50000};

qint64 bookIdFor(int words)
{
    // A 10000-word book gets id 91 and any other size gets 92, so the catalogue's file names read
    // synthetic_91.json and synthetic_92.json.
    return words == kSizes[0] ? 91 : 92;
}

// --- Peak memory ------------------------------------------------------------------
//
// Linux keeps the peak resident size of a process (VmHWM) and lets the process
// reset it to the current size by writing "5" to /proc/self/clear_refs. Before
// a measured step the heap is trimmed (so pages freed by the previous step do
// not hide this step's growth), the peak is reset and the resident size read;
// afterwards the peak is read again. The difference is the step's peak
// resident growth, including every thread of the process (worker, database)
// and the allocator's own slack, but not the server, which runs in its own
// process. Where this is unavailable the counter reads -1. Trimming makes the
// next run fault its pages in afresh, so the peak comes from one extra run
// after the timed ones.
class PeakMemory
{
public:
    void start()
    {
#ifdef __linux__
        // Trimming first returns freed heap pages to the system, so the base read below does not
        // carry the previous step's leftovers.
        malloc_trim(0);
        std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
        // m_ok holds only if the file opened and both the write and the close succeeded; otherwise
        // growthMiB reports -1. Off Linux, start does nothing and m_ok stays false.
        m_ok = f && std::fputs("5", f) >= 0;
        if (f)
            m_ok = std::fclose(f) == 0 && m_ok;
        m_base = statusKb("VmRSS:");
#endif
    }

    // Growth in MiB since start().
    double growthMiB() const
    {
        // With a base of 200,000 kB and a peak of 251,200 kB, the growth is 51,200 / 1024 = 50.0
        // MiB.
        if (!m_ok || m_base < 0)
            return -1;
        const long peak = statusKb("VmHWM:");
        return peak < 0 ? -1 : double(peak - m_base) / 1024.0;
    }

private:
    // Reads a line such as "VmHWM:   12345 kB" from /proc/self/status; stol skips the spaces and
    // stops at " kB", giving kilobytes, or -1 when the field is absent.
    static long statusKb(const char *field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        const std::string_view key(field);
        while (std::getline(status, line)) {
            if (line.compare(0, key.size(), key) == 0)
                return std::stol(line.substr(key.size()));
        }
        return -1;
    }

    bool m_ok = false;
    long m_base = -1;
};

// --- The books --------------------------------------------------------------------

// An output buffer that is not zero-filled first, as the primitives'
// callers would use.
struct Bytes
{
    // make_unique_for_overwrite leaves the bytes uninitialised; size counts how many of them hold
    // data and never exceeds the capacity passed in.
    std::unique_ptr<char[]> data;
    size_t size = 0;

    Bytes() = default;
    explicit Bytes(size_t capacity)
        : data(std::make_unique_for_overwrite<char[]>(capacity))
    {}
    std::string_view view() const { return {data.get(), size}; }
};

// One stored row of the words table, as UTF-8 ready to bind.
struct Row
{
    qint64 id = 0;
    qint64 bookId = 0;
    std::string texts[9]; // word, pos, definition, phonetic, sentences .. antonyms, mnemonic
    qint64 orderIndex = 0;
};

// One size of book with the output of every decoding stage kept, so each primitive benchmark
// starts from the bytes its stage receives in the app.
struct Book
{
    int words = 0;
    qint64 id = 0;
    QString contentHash;
    std::string payload;   // the base64 text inside the download reply
    Bytes sealed;          // nonce, ciphertext, tag
    Bytes gzipped;         // the AES plaintext
    Bytes json;            // inflated, with simdjson's padding behind it
    std::vector<Row> rows; // what the store ends up holding
};

struct Scene
{
    // Declared before the server, so the server is destroyed first and the directory it serves
    // from outlives it.
    QTemporaryDir catalogue;
    std::unique_ptr<ReferenceServer> server;
    std::map<int, Book> books;
    std::vector<std::string> schema; // CREATE statements of words and progress
};

// Runs the catalogue's Python generator for one book into the given directory; a run that exceeds
// 120 seconds, crashes or exits non-zero throws with the script's standard error.
void runGenerator(int words, qint64 bookId, const QString &out)
{
    const QString script = QDir(ReferenceServer::demoCatalogueDir())
                               .absoluteFilePath(QStringLiteral("generate_synthetic.py"));
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {script, QStringLiteral("--words"), QString::number(words),
                  QStringLiteral("--book-id"), QString::number(bookId), QStringLiteral("--out"),
                  out});
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0)
        throw std::runtime_error("generate_synthetic.py failed: " +
                                 python.readAllStandardError().toStdString());
}

// Both books in one catalogue, so that one server serves them.
void writeCatalogue(const QString &dir)
{
    QJsonArray entries;
    for (int words : kSizes) {
        const qint64 id = bookIdFor(words);
        entries.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), QStringLiteral("Synthetic %1").arg(words)},
            {QStringLiteral("category"), QStringLiteral("bench")},
            {QStringLiteral("cover_url"), QString()},
            {QStringLiteral("words"), QStringLiteral("synthetic_%1.json").arg(id)},
        });
    }
    // The file is truncated on each write, and a failure to open it or to write it throws.
    QFile file(QDir(dir).absoluteFilePath(QStringLiteral("catalogue.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(entries).toJson()) < 0)
        throw std::runtime_error("cannot write catalogue.json");
}

// --- The bare primitives ----------------------------------------------------------

Bytes base64Decode(std::string_view text)
{
    // Every 4 base64 characters decode to at most 3 bytes, so 1,000 characters need a 750-byte
    // buffer.
    Bytes out(text.size() / 4 * 3);
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data.get()),
                        reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    // EVP_DecodeBlock returns -1 for characters outside the alphabet.
    if (n < 0)
        throw std::runtime_error("base64 decoding failed");
    // EVP_DecodeBlock counts the zero bytes that '=' padding stands for, so those are subtracted:
    // "QQ==" decodes to n = 3 with padding 2, leaving 1 byte.
    size_t padding = 0;
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=')
        ++padding;
    out.size = size_t(n) - padding;
    return out;
}

// The cipher is fetched once and kept for the whole process, so no open call repeats the lookup.
const EVP_CIPHER *aes256Gcm()
{
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

Bytes aesGcmOpen(std::string_view key, std::string_view sealed)
{
    // The layout is a 12-byte nonce, then the ciphertext, then a 16-byte tag; 1,028 sealed bytes
    // hold 1,000 bytes of ciphertext.
    constexpr size_t nonce = 12, tag = 16;
    if (sealed.size() < nonce + tag)
        throw std::runtime_error("sealed text too short");
    const size_t length = sealed.size() - nonce - tag;
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.data());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    Bytes out(length);
    auto *o = reinterpret_cast<unsigned char *>(out.data.get());
    int written = 0, final = 0;
    // The nonce is passed as the IV and the tag is set before the final call. EVP_DecryptFinal_ex
    // returns 1 only when the tag matches, and a failure at any step throws.
    const bool ok =
        EVP_DecryptInit_ex2(ctx.get(), aes256Gcm(),
                            reinterpret_cast<const unsigned char *>(key.data()), in, nullptr) &&
        EVP_DecryptUpdate(ctx.get(), o, &written, in + nonce, int(length)) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tag),
                            const_cast<unsigned char *>(in + nonce + length)) &&
        EVP_DecryptFinal_ex(ctx.get(), o + written, &final) == 1;
    if (!ok)
        throw std::runtime_error("AES-GCM open failed");
    // GCM adds no padding, so written plus final is the plaintext length.
    out.size = size_t(written + final);
    return out;
}

// Inflates into a buffer sized from the gzip trailer, with simdjson's padding
// behind the text so that it parses in place.
Bytes inflateGzip(std::string_view gz)
{
    // The last four bytes of a gzip stream hold the inflated size, little-endian: bytes 10 27 00
    // 00 in hex give 0x2710 = 10,000.
    const auto *t = reinterpret_cast<const unsigned char *>(gz.data() + gz.size() - 4);
    const size_t size = size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib expect and check a gzip header and trailer rather than a
    // raw zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    Bytes out(size + simdjson::SIMDJSON_PADDING);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.data()));
    stream.avail_in = uInt(gz.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data.get());
    // Only the text's own size is offered to inflate, so the padding bytes behind it stay free.
    // One Z_FINISH call must reach the stream end with exactly the trailer's size, or the function
    // throws.
    stream.avail_out = uInt(size);
    const int rc = inflate(&stream, Z_FINISH);
    out.size = stream.total_out;
    inflateEnd(&stream);
    if (rc != Z_STREAM_END || out.size != size)
        throw std::runtime_error("inflate failed");
    // simdjson may read up to SIMDJSON_PADDING bytes past the text, so those bytes are zeroed
    // rather than left uninitialised.
    std::memset(out.data.get() + out.size, 0, simdjson::SIMDJSON_PADDING);
    return out;
}

struct BareWord
{
    int64_t id = 0;
    int64_t bookId = 0;
    std::string word, pos, phonetic, definition, mnemonic;
    std::vector<std::string> sentences, translations, synonyms, antonyms;
};

// A value that is not an array leaves out untouched, and items that are not strings are skipped.
void readTexts(simdjson::dom::element value, std::vector<std::string> &out)
{
    simdjson::dom::array array;
    if (value.get_array().get(array))
        return;
    out.reserve(array.size());
    for (simdjson::dom::element item : array) {
        std::string_view text;
        if (!item.get_string().get(text))
            out.emplace_back(text);
    }
}

std::vector<BareWord> parseBare(std::string_view json)
{
    // A fresh parser, as a one-off download needs one.
    simdjson::dom::parser parser;
    simdjson::dom::array array;
    // The last argument, false, tells simdjson not to copy the input into a padded buffer; it
    // relies on the padding that inflateGzip leaves behind the text.
    if (parser.parse(json.data(), json.size(), false).get_array().get(array))
        throw std::runtime_error("JSON is not an array");
    std::vector<BareWord> words;
    words.reserve(array.size());
    for (simdjson::dom::element item : array) {
        simdjson::dom::object object;
        if (item.get_object().get(object))
            throw std::runtime_error("JSON element is not an object");
        BareWord &w = words.emplace_back();
        // Unknown keys are ignored. id and book_id must be integers or the parse throws, while a
        // text field whose value is not a string stays empty.
        for (auto [key, value] : object) {
            std::string_view text;
            if (key == "id") {
                if (value.get_int64().get(w.id))
                    throw std::runtime_error("a word id is not an integer");
            } else if (key == "book_id") {
                if (value.get_int64().get(w.bookId))
                    throw std::runtime_error("a book id is not an integer");
            } else if (key == "sentences")
                readTexts(value, w.sentences);
            else if (key == "translations")
                readTexts(value, w.translations);
            else if (key == "synonyms")
                readTexts(value, w.synonyms);
            else if (key == "antonyms")
                readTexts(value, w.antonyms);
            else if (value.get_string().get(text) == simdjson::SUCCESS) {
                if (key == "word")
                    w.word = text;
                else if (key == "pos")
                    w.pos = text;
                else if (key == "phonetic")
                    w.phonetic = text;
                else if (key == "definition")
                    w.definition = text;
                else if (key == "mnemonic")
                    w.mnemonic = text;
            }
        }
    }
    return words;
}

void check(sqlite3 *db, int rc)
{
    // SQLITE_DONE and SQLITE_ROW come from sqlite3_step and count as success along with SQLITE_OK;
    // any other code throws with the connection's error message.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Owns one prepared statement and finalizes it when it goes out of scope, so both statements in
// insertBare are released by the end of their block, before the COMMIT.
struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const char *sql)
    {
        check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    }
    ~Statement() { sqlite3_finalize(stmt); }
};

// The same rows the store writes, in one transaction with prepared statements.
void insertBare(sqlite3 *db, const std::vector<Row> &rows, const std::string &now)
{
    // All rows go in one transaction, so SQLite commits once rather than once per statement.
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    {
        Statement word(db, "INSERT INTO words (id, book_id, word, pos, definition, phonetic, "
                           "sentences, translations, synonyms, antonyms, mnemonic, order_index) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Each progress row starts with ease 2.5, zero repetitions, interval and status, and uses
        // the same timestamp for next review and update time; OR IGNORE leaves out a row the
        // table's constraints would reject.
        Statement progress(db, "INSERT OR IGNORE INTO progress (word_id, book_id, ease_factor, "
                               "repetitions, interval, next_review, status, updated_at) VALUES "
                               "(?, ?, 2.5, 0, 0, ?, 0, ?)");
        for (const Row &r : rows) {
            sqlite3_bind_int64(word.stmt, 1, r.id);
            sqlite3_bind_int64(word.stmt, 2, r.bookId);
            // SQLITE_STATIC is enough because the rows and now outlive each step; the texts bind
            // to parameters 3 to 11 in Row::texts order.
            for (int i = 0; i < 9; ++i)
                sqlite3_bind_text(word.stmt, 3 + i, r.texts[i].data(), int(r.texts[i].size()),
                                  SQLITE_STATIC);
            sqlite3_bind_int64(word.stmt, 12, r.orderIndex);
            check(db, sqlite3_step(word.stmt));
            // Resetting lets the same statement run again with the next row's bindings.
            sqlite3_reset(word.stmt);

            sqlite3_bind_int64(progress.stmt, 1, r.id);
            sqlite3_bind_int64(progress.stmt, 2, r.bookId);
            sqlite3_bind_text(progress.stmt, 3, now.data(), int(now.size()), SQLITE_STATIC);
            sqlite3_bind_text(progress.stmt, 4, now.data(), int(now.size()), SQLITE_STATIC);
            check(db, sqlite3_step(progress.stmt));
            sqlite3_reset(progress.stmt);
        }
    }
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
}

// --- Setting the scene ------------------------------------------------------------

Row rowOf(const LocalWord &w)
{
    // List fields are joined with '|', so sentences {"a", "b"} become "a|b"; the order of texts
    // matches Row::texts and the insert's columns.
    const QChar bar = QLatin1Char('|');
    Row r;
    r.id = w.id;
    r.bookId = w.bookId;
    const QString texts[9] = {w.word,
                              w.pos,
                              w.definition,
                              w.phonetic,
                              w.sentences.join(bar),
                              w.translations.join(bar),
                              w.synonyms.join(bar),
                              w.antonyms.join(bar),
                              w.mnemonic};
    for (int i = 0; i < 9; ++i)
        r.texts[i] = texts[i].toStdString();
    r.orderIndex = w.orderIndex;
    return r;
}

// Drops every Qt log message.
void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// Built on first use; main() drops it, which stops the server.
std::unique_ptr<Scene> g_scene;

Scene &scene()
{
    // g_scene is assigned only at the end, so if any step throws it stays empty and the next call
    // starts over.
    if (!g_scene) {
        auto scene = std::make_unique<Scene>();
        // The application object exists before the generator's QProcess runs and before the server
        // starts.
        ensureApplication();
        const QString dir = scene->catalogue.path();
        for (int words : kSizes)
            runGenerator(words, bookIdFor(words), dir);
        writeCatalogue(dir);

        ReferenceServerOptions options;
        options.catalogueDir = dir;
        scene->server = std::make_unique<ReferenceServer>(options);
        scene->server->exportClientEnvironment();
        const std::string key = scene->server->payloadKey().toStdString();

        // The catalogue listing supplies each book's content hash, which the book's download path
        // needs.
        const QJsonArray catalogue =
            QJsonDocument::fromJson(scene->server->get(QStringLiteral("/api/books")).body).array();
        for (int words : kSizes) {
            Book &book = scene->books[words];
            book.words = words;
            book.id = bookIdFor(words);
            for (const QJsonValue &entry : catalogue) {
                if (entry[QStringLiteral("id")].toInteger() == book.id)
                    book.contentHash = entry[QStringLiteral("content_hash")].toString();
            }
            // The very bytes the app receives.
            const ReferenceServer::Reply reply = scene->server->get(
                QStringLiteral("/books/%1/%2").arg(book.id).arg(book.contentHash));
            book.payload = QJsonDocument::fromJson(reply.body)[QStringLiteral("encrypted_data")]
                               .toString()
                               .toStdString();
            // The payload is decoded here with the bare primitives, which gives their benchmarks
            // inputs and checks that the server's bytes open with its key.
            book.sealed = base64Decode(book.payload);
            book.gzipped = aesGcmOpen(key, book.sealed.view());
            book.json = inflateGzip(book.gzipped.view());
            const QList<LocalWord> parsed = BookContentParser::parseWords(
                QByteArray(book.json.data.get(), qsizetype(book.json.size)));
            // Both the app's parser and the bare one must see every word, so the two sides of the
            // comparison work on the same book.
            if (parsed.size() != words || parseBare(book.json.view()).size() != size_t(words))
                throw std::runtime_error("the synthetic book does not hold the words asked for");
            for (const LocalWord &w : parsed)
                book.rows.push_back(rowOf(w));
        }

        // The store's own schema for the bare inserts.
        TestProfile profile;
        auto readSchema = [](SQLite::Database &db) {
            std::vector<std::string> statements;
            // ORDER BY type = 'index' sorts tables (false, 0) before indexes (true, 1), so each
            // CREATE INDEX runs after its table exists.
            SQLite::Statement query(db, "SELECT sql FROM sqlite_master WHERE tbl_name IN "
                                        "('words', 'progress') AND sql IS NOT NULL "
                                        "ORDER BY type = 'index'");
            while (query.executeStep())
                statements.push_back(query.getColumn(0).getString());
            return statements;
        };
        scene->schema = awaitTask(DbService::instance().run(std::move(readSchema)));
        // The app logs every step; that is not what is measured here.
        qInstallMessageHandler(quietMessages);
        g_scene = std::move(scene);
    }
    return *g_scene;
}

const Book &bookFor(const benchmark::State &state)
{
    // range(0) is the word count, and at() throws for a size not in kSizes.
    return scene().books.at(int(state.range(0)));
}

// --- Benchmarks -------------------------------------------------------------------

// A fresh profile with the catalogue loaded, as before a learner's first
// download; everything else download-to-ready needs happens in ready().
struct FreshApp
{
    // Each FreshApp runs in its own profile; members are built in declaration order, so the
    // profile exists before the app.
    std::unique_ptr<TestProfile> profile = std::make_unique<TestProfile>();
    std::unique_ptr<AppProvider> app;
    std::optional<VocabularyBook> entry;

    explicit FreshApp(const Book &book)
    {
        // Resetting these services and initialising the API again makes each run start as a first
        // download would.
        MnemonicService::instance().resetForTests();
        ApiService::instance().resetForTests();
        awaitTask(ApiService::instance().init());
        app = std::make_unique<AppProvider>();
        awaitTask(app->fetchBooksFromServer());
        for (const VocabularyBook &b : app->books()) {
            if (b.id == book.id)
                entry = b;
        }
        if (!entry)
            throw std::runtime_error("the catalogue lacks the book");
    }

    // What is measured: from the download request to a planned day.
    void ready(const Book &book)
    {
        // The download finishes before the book is selected; ready waits for each task in turn.
        awaitTask(app->downloadBook(book.id, book.contentHash));
        awaitTask(app->selectBook(*entry));
    }

    // Empty when the book is ready to study, else what is wrong.
    std::string verify(const Book &book)
    {
        // The book counts as ready when every word is still unlearned and the new-word queue is
        // not empty.
        if (app->unlearnedWordsCount() != book.words || app->newWordQueue().isEmpty())
            return "the book is not ready to study";
        // selectBook starts a catalogue refresh in the background.
        if (!QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 30000))
            return "background work did not finish";
        return {};
    }

    ~FreshApp()
    {
        // The app is dropped before the profile it runs in.
        app.reset();
        profile.reset();
    }
};

// Timed on a warm heap, like the primitives beside it; the peak comes from
// one more run after the heap was trimmed (see PeakMemory).
void BM_DownloadToReady(benchmark::State &state)
{
    const Book &book = bookFor(state);
    std::string failure;
    for (auto _ : state) {
        // Building the fresh app, the checks and the teardown after it all run with the timer
        // paused, so each iteration times only ready().
        state.PauseTiming();
        auto fresh = std::make_unique<FreshApp>(book);
        state.ResumeTiming();

        fresh->ready(book);

        state.PauseTiming();
        failure = fresh->verify(book);
        fresh.reset();
        state.ResumeTiming();
        // On the first failed check the loop stops, and the benchmark reports the error rather
        // than a time.
        if (!failure.empty())
            break;
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    // The extra untimed run for the peak follows the timed ones, with the heap trimmed in start().
    FreshApp fresh(book);
    PeakMemory memory;
    memory.start();
    fresh.ready(book);
    state.counters["peak_MiB"] = memory.growthMiB();
    (void)fresh.verify(book);
    state.counters["words"] = book.words;
    state.counters["payload_MiB"] = double(book.payload.size()) / (1024.0 * 1024.0);
}

// Where download-to-ready spends its time: the same work step by step, each
// timed on its own (counters in ms per iteration; informative, not part of the
// comparison). The store reads the words as it writes them, so reading and
// storing are one step; opening and reading alone are timed first on the
// same bytes.
void BM_DownloadSteps(benchmark::State &state)
{
    const Book &book = bookFor(state);
    using Clock = std::chrono::steady_clock;
    std::map<std::string, double> totals;
    // lap adds the time since since under name and moves since to now, so consecutive laps split
    // the iteration without gaps; laps at 10, 25 and 40 ms after t record 10, 15 and 15.
    const auto lap = [&totals](const char *name, Clock::time_point &since) {
        const Clock::time_point now = Clock::now();
        totals[name] += std::chrono::duration<double, std::milli>(now - since).count();
        since = now;
    };
    for (auto _ : state) {
        auto profile = std::make_unique<TestProfile>();
        MnemonicService::instance().resetForTests();
        ApiService::instance().resetForTests();
        awaitTask(ApiService::instance().init());
        auto app = std::make_unique<AppProvider>();
        awaitTask(app->fetchBooksFromServer());
        std::optional<VocabularyBook> entry;
        for (const VocabularyBook &b : app->books()) {
            if (b.id == book.id)
                entry = b;
        }
        if (!entry) {
            state.SkipWithError("the catalogue lacks the book");
            break;
        }

        Clock::time_point t = Clock::now();
        {
            // Opening and reading are timed first on the book's own payload, and their results are
            // freed at the end of this block, before the real fetch.
            QByteArray compressed = CryptoService::instance().openCompressedPayload(
                QByteArray::fromStdString(book.payload));
            lap("open_ms", t);
            BookContentStream words(std::move(compressed),
                                    CryptoService::instance().maxInflatedBytes());
            // The loop runs next() until it returns false and does no work of its own per word.
            while (words.next()) {
            }
            lap("inflate_parse_clean_ms", t);
        }
        QByteArray contents =
            awaitTask(ApiService::instance().downloadBookContents(book.id, book.contentHash));
        lap("fetch_open_ms", t);
        // The contents reach the store through a word source, so reading and storing run together
        // and form one lap.
        DbService::WordSource nextWord = BookContentStream::readAhead(
            std::move(contents), CryptoService::instance().maxInflatedBytes());
        awaitTask(DbService::instance().storeDownloadedBookFrom(book.id, std::move(nextWord),
                                                                book.contentHash));
        lap("read_store_ms", t);
        awaitTask(app->selectBook(*entry));
        lap("select_ms", t);

        // Background work must end here so that it does not run into the next iteration's laps.
        if (!QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 30000))
            state.SkipWithError("background work did not finish");
    }
    // Each counter is its summed laps divided by the iteration count.
    for (const auto &[name, ms] : totals)
        state.counters[name] = ms / double(state.iterations());
}

// One more run of the step after the timed loop, between start() and the read of the peak.
template <typename Step> void measurePeak(benchmark::State &state, Step step)
{
    PeakMemory memory;
    memory.start();
    step();
    state.counters["peak_MiB"] = memory.growthMiB();
}

void BM_Base64(benchmark::State &state)
{
    const Book &book = bookFor(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(base64Decode(book.payload));
    measurePeak(state, [&] { benchmark::DoNotOptimize(base64Decode(book.payload)); });
    // Throughput is counted on each step's input: the base64 text here, the sealed bytes for AES,
    // and the inflated JSON for inflate and parsing.
    state.SetBytesProcessed(state.iterations() * int64_t(book.payload.size()));
}

void BM_AesGcm(benchmark::State &state)
{
    const Book &book = bookFor(state);
    const std::string key = scene().server->payloadKey().toStdString();
    for (auto _ : state)
        benchmark::DoNotOptimize(aesGcmOpen(key, book.sealed.view()));
    measurePeak(state, [&] { benchmark::DoNotOptimize(aesGcmOpen(key, book.sealed.view())); });
    state.SetBytesProcessed(state.iterations() * int64_t(book.sealed.size));
}

void BM_Inflate(benchmark::State &state)
{
    const Book &book = bookFor(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(inflateGzip(book.gzipped.view()));
    measurePeak(state, [&] { benchmark::DoNotOptimize(inflateGzip(book.gzipped.view())); });
    state.SetBytesProcessed(state.iterations() * int64_t(book.json.size));
}

void BM_SimdjsonParse(benchmark::State &state)
{
    const Book &book = bookFor(state);
    for (auto _ : state) {
        std::vector<BareWord> words = parseBare(book.json.view());
        benchmark::DoNotOptimize(words);
        // Freeing the words happens in the download too, when it is done.
        state.PauseTiming();
        words = {};
        state.ResumeTiming();
    }
    measurePeak(state, [&] { benchmark::DoNotOptimize(parseBare(book.json.view())); });
    state.SetBytesProcessed(state.iterations() * int64_t(book.json.size));
}

// A fresh database file with the store's schema for the words and progress.
struct BareDatabase
{
    // dir is declared before db, and the destructor body closes db before dir is destroyed, so the
    // file is closed before its directory is removed.
    QTemporaryDir dir;
    sqlite3 *db = nullptr;

    explicit BareDatabase(const std::vector<std::string> &schema)
    {
        const std::string path = (dir.path() + QStringLiteral("/bare.db")).toStdString();
        // The file is created fresh and receives the store's CREATE statements in the order read,
        // tables before indexes.
        check(db, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  nullptr));
        for (const std::string &sql : schema)
            check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
    }
    ~BareDatabase() { sqlite3_close(db); }
};

void BM_SqliteInsert(benchmark::State &state)
{
    const Scene &s = scene();
    const Book &book = bookFor(state);
    // One fixed timestamp serves as every progress row's next_review and updated_at.
    const std::string now = "2025-01-01T08:00:00.000";
    for (auto _ : state) {
        // Each iteration inserts into an empty database; creating and closing it is paused.
        state.PauseTiming();
        auto bare = std::make_unique<BareDatabase>(s.schema);
        state.ResumeTiming();

        insertBare(bare->db, book.rows, now);

        state.PauseTiming();
        bare.reset();
        state.ResumeTiming();
    }
    // The peak run uses its own empty database.
    BareDatabase bare(s.schema);
    measurePeak(state, [&] { insertBare(bare.db, book.rows, now); });
    // Each word writes one words row and one progress row, hence twice the word count.
    state.counters["rows"] = double(book.rows.size()) * 2;
}

// Each benchmark runs for both book sizes, reported in milliseconds of wall-clock time, which
// counts the work other threads do for it.
#define SIZES Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond)->UseRealTime()
// MinTime(2.0) runs iterations for at least two seconds, while DownloadSteps below runs exactly
// three.
BENCHMARK(BM_DownloadToReady)->SIZES->MinTime(2.0);
BENCHMARK(BM_DownloadSteps)->SIZES->Iterations(3);
BENCHMARK(BM_Base64)->SIZES;
BENCHMARK(BM_AesGcm)->SIZES;
BENCHMARK(BM_Inflate)->SIZES;
BENCHMARK(BM_SimdjsonParse)->SIZES;
BENCHMARK(BM_SqliteInsert)->SIZES->MinTime(2.0);
#undef SIZES

// --- Summary ----------------------------------------------------------------------

// Console output as usual; the mean time and peak of every run kept for the
// summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    // ms sums the per-iteration means of the reported runs and runs counts them; peakMiB stays -1
    // until a run reports a peak, then keeps the largest.
    struct Figure
    {
        double ms = 0;
        double peakMiB = -1;
        int runs = 0;
    };
    std::map<std::string, std::map<int, Figure>> figures; // name -> words -> figure

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Aggregate rows such as mean or median are left out, and so are runs that failed.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            // The args part of the run name is the word count, such as "10000".
            const int words = std::stoi(run.run_name.args);
            Figure &f = figures[name][words];
            f.ms += run.GetAdjustedRealTime(); // milliseconds: the unit of every benchmark
            ++f.runs;
            if (const auto it = run.counters.find("peak_MiB"); it != run.counters.end())
                f.peakMiB = std::max(f.peakMiB, double(it->second));
        }
        // The runs still print as usual after being recorded.
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        static const std::pair<const char *, const char *> primitives[] = {
            {"BM_Base64", "base64 (EVP_DecodeBlock)"},
            {"BM_AesGcm", "AES-256-GCM (EVP)"},
            {"BM_Inflate", "gzip inflate (zlib)"},
            {"BM_SimdjsonParse", "JSON to structs (simdjson)"},
            {"BM_SqliteInsert", "words + progress rows (SQLite C API)"},
        };
        for (int words : kSizes) {
            // A size without a download-to-ready figure gets no table.
            const Figure *download = find("BM_DownloadToReady", words);
            if (!download)
                continue;
            std::printf("\nDownload-to-ready of %d words against the bare primitives\n", words);
            std::printf("  %-40s %10s %12s\n", "step", "ms", "peak MiB");
            double sum = 0;
            bool complete = true;
            for (const auto &[name, label] : primitives) {
                const Figure *f = find(name, words);
                if (!f) {
                    complete = false;
                    std::printf("  %-40s %10s\n", label, "not run");
                    continue;
                }
                sum += mean(*f);
                std::printf("  %-40s %10.1f %12.1f\n", label, mean(*f), f->peakMiB);
            }
            std::printf("  %-40s %10.1f\n", "primitives, sum", sum);
            std::printf("  %-40s %10.1f %12.1f\n", "download-to-ready (fetch .. planned day)",
                        mean(*download), download->peakMiB);
            // The ratio appears only when every primitive ran; with a sum of 400 ms and
            // download-to-ready at 520 ms it reads 1.30.
            if (complete && sum > 0)
                std::printf("  %-40s %10.2f   (target: at most 1.5)\n", "ratio to the sum",
                            mean(*download) / sum);
        }
    }

private:
    // Zero when a figure has no runs, so missing data never divides by zero.
    static double mean(const Figure &f) { return f.runs ? f.ms / f.runs : 0; }
    const Figure *find(const std::string &name, int words) const
    {
        const auto byName = figures.find(name);
        if (byName == figures.end())
            return nullptr;
        const auto bySize = byName->second.find(words);
        return bySize == byName->second.end() ? nullptr : &bySize->second;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The application object exists before any benchmark runs and before the scene is built.
    ensureApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summary prints after all benchmarks finish, since it needs every figure.
    reporter.printSummary();
    // Dropping the scene stops the server and removes its temporary catalogue before benchmark
    // shutdown.
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
