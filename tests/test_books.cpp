// Catalogue merge, book download, current-book restore and the mnemonic
// supplement, against the reference server on loopback. Waits assert on
// QTest::qWaitFor: a timed-out QTRY_* ends a GoogleTest case without failing it.

#include "models/data_error.h"
#include "services/app_provider.h"
#include "services/book_content_parser.h"
#include "services/book_word_reader.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/mnemonic_service.h"
#include "services/word_prefetcher.h"
#include "support/await_task.h"
#include "support/payload_encryptor.h"
#include "support/test_app.h"
#include "test_api_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>

namespace {

template <typename Job> auto onStore(Job job)
{
    // Runs the job against DbService's database and waits for the job's own return value.
    return awaitTask(DbService::instance().run(std::move(job)));
}

int countRows(const char *sql, qint64 bookId)
{
    // Binds the book id to the one placeholder and reads the first column of the first row, so the
    // SQL must return a single count row.
    return onStore([sql, bookId](SQLite::Database &db) {
        SQLite::Statement query(db, sql);
        query.bind(1, static_cast<int64_t>(bookId));
        query.executeStep();
        return query.getColumn(0).getInt();
    });
}

int wordsOf(qint64 bookId)
{
    return countRows("SELECT COUNT(*) FROM words WHERE book_id = ?", bookId);
}

int progressOf(qint64 bookId)
{
    return countRows("SELECT COUNT(*) FROM progress WHERE book_id = ?", bookId);
}

// Every book gets two words and, by default, the hash "h1". A different hash stands for a newer
// catalogue entry.
VocabularyBook book(qint64 id, const QString &hash = QStringLiteral("h1"))
{
    VocabularyBook b;
    b.id = id;
    b.name = QStringLiteral("Book %1").arg(id);
    b.totalWords = 2;
    b.contentHash = hash;
    return b;
}

LocalWord word(qint64 id, qint64 bookId, const QString &text)
{
    LocalWord w;
    w.id = id;
    w.bookId = bookId;
    w.word = text;
    w.definition = QStringLiteral("释义");
    return w;
}

std::optional<VocabularyBook> storedBook(qint64 id)
{
    // Reads the stored books back through the service and returns nullopt when the id is absent.
    for (const VocabularyBook &b : awaitTask(DbService::instance().getBooks())) {
        if (b.id == id)
            return b;
    }
    return std::nullopt;
}

QStringList idsOf(const QList<VocabularyBook> &books)
{
    // Keeps the order the books came in, so comparisons also check catalogue order.
    QStringList ids;
    for (const VocabularyBook &b : books)
        ids.append(QString::number(b.id));
    return ids;
}

} // namespace

class BookStore : public ::testing::Test
{
protected:
    TestProfile profile;
};

TEST_F(BookStore, CatalogueMergeKeepsDownloadedHashAndDropsUnlistedBooks)
{
    auto &db = DbService::instance();
    // Book 1 gets one word and is marked downloaded with h1. Book 3 gets a word, a pending-queue
    // entry and a study log, with the last two written directly.
    awaitTask(db.saveBooks({book(1), book(2), book(3)}));
    awaitTask(db.insertBookWords(1, {word(101, 1, QStringLiteral("alpha"))}));
    awaitTask(db.markBookDownloaded(1, QStringLiteral("h1")));
    awaitTask(db.insertBookWords(3, {word(301, 3, QStringLiteral("gamma"))}));
    onStore([](SQLite::Database &c) {
        c.exec("INSERT INTO book_pending_queue (word_id, book_id, sort_order, added_at, source) "
               "VALUES (301, 3, 1, '2025-01-01T00:00:00.000', 'manual')");
        c.exec("INSERT INTO study_logs (date, new_words_count) VALUES ('2025-01-01', 4)");
    });

    // The catalogue now lists two books and book 1 has new contents.
    awaitTask(db.saveBooks({book(1, QStringLiteral("h2")), book(2, QStringLiteral("h2"))}));

    // Book 3 goes, while book 1 keeps h1 because it is downloaded and book 2 takes the new h2.
    // Book 3's words and progress go, but its queue row and the log stay, giving 1 + 1 = 2.
    EXPECT_EQ(idsOf(awaitTask(db.getBooks())),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(storedBook(1)->contentHash, QStringLiteral("h1"))
        << "downloaded contents keep their hash";
    EXPECT_EQ(storedBook(2)->contentHash, QStringLiteral("h2"));
    EXPECT_EQ(wordsOf(3), 0);
    EXPECT_EQ(progressOf(3), 0);
    EXPECT_EQ(wordsOf(1), 1);
    EXPECT_EQ(onStore([](SQLite::Database &c) {
                  return c.execAndGet("SELECT COUNT(*) FROM book_pending_queue").getInt() +
                         c.execAndGet("SELECT COUNT(*) FROM study_logs").getInt();
              }),
              2)
        << "the pending queue and the logs are not touched by the merge";
}

TEST_F(BookStore, EmptyCatalogueDeletesNothing)
{
    // The capture is created first so it records the message logged by the empty save.
    LogCapture log;
    auto &db = DbService::instance();
    awaitTask(db.saveBooks({book(1)}));
    awaitTask(db.insertBookWords(1, {word(101, 1, QStringLiteral("alpha"))}));

    // An empty list keeps the book, its word and the single progress row its insert created, and
    // logs the message exactly once.
    awaitTask(db.saveBooks({}));

    EXPECT_TRUE(storedBook(1).has_value());
    EXPECT_EQ(wordsOf(1), 1);
    EXPECT_EQ(progressOf(1), 1);
    EXPECT_EQ(log.count(QStringLiteral("云端词书列表为空")), 1);
}

TEST_F(BookStore, InsertReplacesWordsKeepsProgressAndManualQueueEntries)
{
    auto &db = DbService::instance();
    awaitTask(db.saveBooks({book(1)}));
    // Words 101 and 102 go in. Then word 101 gets status 2, word 102 a manual queue entry and word
    // 103 an automatic one.
    awaitTask(db.insertBookWords(
        1, {word(101, 1, QStringLiteral("a")), word(102, 1, QStringLiteral("b"))}));
    onStore([](SQLite::Database &c) {
        c.exec("UPDATE progress SET status = 2, repetitions = 3 WHERE word_id = 101");
        c.exec("INSERT INTO book_pending_queue (word_id, book_id, sort_order, added_at, source) "
               "VALUES "
               "(102, 1, 1, '2025-01-01T00:00:00.000', 'manual'), "
               "(103, 1, 2, '2025-01-01T00:00:00.000', 'auto')");
    });

    // The new list drops 101 and adds 103. The word count stays 2 and 101's progress keeps status
    // 2. Only the manual entry for 102 remains, and 103's order index is its zero-based position,
    // 1.
    awaitTask(db.insertBookWords(
        1, {word(102, 1, QStringLiteral("b")), word(103, 1, QStringLiteral("c"))}));

    EXPECT_EQ(wordsOf(1), 2);
    EXPECT_EQ(onStore([](SQLite::Database &c) {
                  return c.execAndGet("SELECT status FROM progress WHERE word_id = 101").getInt();
              }),
              2)
        << "existing progress survives a re-download";
    EXPECT_EQ(
        onStore([](SQLite::Database &c) {
            return c.execAndGet("SELECT group_concat(word_id) FROM book_pending_queue").getString();
        }),
        "102");
    EXPECT_EQ(onStore([](SQLite::Database &c) {
                  return c.execAndGet("SELECT order_index FROM words WHERE id = 103").getInt();
              }),
              1);
}

// A book the catalogue stops listing keeps its words and progress once
// anything of it was studied or bookmarked; an unstudied one goes.
TEST_F(BookStore, CatalogueMergeKeepsUnlistedBooksThatWereStudied)
{
    auto &db = DbService::instance();
    // Books 2 to 4 get words id*100+1 and id*100+2, so book 2 holds 201 and 202. Then 201 is
    // studied and 402 is bookmarked.
    awaitTask(db.saveBooks({book(1), book(2), book(3), book(4)}));
    for (qint64 id : {2, 3, 4})
        awaitTask(db.insertBookWords(id, {word(id * 100 + 1, id, QStringLiteral("w")),
                                          word(id * 100 + 2, id, QStringLiteral("v"))}));
    onStore([](SQLite::Database &c) {
        c.exec("UPDATE progress SET status = 1 WHERE word_id = 201");
        c.exec("UPDATE progress SET is_bookmarked = 1 WHERE word_id = 402");
    });

    // The catalogue now lists only book 1. Books 2 and 4 stay with their two words and two
    // progress rows, while unstudied book 3 is removed.
    awaitTask(db.saveBooks({book(1)}));

    EXPECT_EQ(idsOf(awaitTask(db.getBooks())),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")}));
    for (qint64 id : {2, 4}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(wordsOf(id), 2);
        EXPECT_EQ(progressOf(id), 2);
    }
    EXPECT_EQ(wordsOf(3), 0);
    EXPECT_EQ(progressOf(3), 0);
}

// Lists are stored joined by "|": an item's own bar must not split it when
// read back, or translations stop lining up with their sentences.
TEST_F(BookStore, ListItemsHoldingABarReadBackWhole)
{
    auto &db = DbService::instance();
    awaitTask(db.saveBooks({book(1)}));
    LocalWord w = word(101, 1, QStringLiteral("either"));
    // Each list has an item containing "|".
    w.sentences = {QStringLiteral("Yes|no, either way."), QStringLiteral("Either is fine.")};
    w.translations = {QStringLiteral("是|否，哪样都行。"), QStringLiteral("哪个都行。")};
    w.synonyms = {QStringLiteral("any|each")};
    awaitTask(db.insertBookWords(1, {w}));

    const QList<LocalWord> stored = onStore([](SQLite::Database &c) {
        SQLite::Statement query(c, "SELECT * FROM words WHERE id = 101");
        // The rows go through the service's own decoder, the same one reads use.
        return DbService::_wordsFromQuery(query);
    });
    ASSERT_EQ(stored.size(), 1);
    // A bar inside an item comes back as the full-width "｜", so two stored sentences still give
    // two items lined up with two translations.
    EXPECT_EQ(stored[0].sentences, (QStringList{QStringLiteral("Yes｜no, either way."),
                                                QStringLiteral("Either is fine.")}));
    EXPECT_EQ(stored[0].translations,
              (QStringList{QStringLiteral("是｜否，哪样都行。"), QStringLiteral("哪个都行。")}));
    EXPECT_EQ(stored[0].synonyms, QStringList{QStringLiteral("any｜each")});
    // The read tried the field decryption, which caches the key setting of
    // this moment; later suites export the server's key.
    CryptoService::instance().resetForTests();
}

// An empty word list, or words filed under another book, are refused before
// anything is written: the book keeps its words, progress and mark.
TEST_F(BookStore, EmptyOrForeignWordListsAreRefusedAndChangeNothing)
{
    auto &db = DbService::instance();
    awaitTask(db.saveBooks({book(1), book(2)}));
    // Book 1 holds one word with hash h1, and its progress is then set to status 2.
    awaitTask(db.storeDownloadedBook(1, {word(101, 1, QStringLiteral("a"))}, QStringLiteral("h1")));
    onStore([](SQLite::Database &c) { c.exec("UPDATE progress SET status = 2"); });

    // Each lambda builds its task only when the loop calls it, so the attempts run one at a time.
    // They are an empty insert, an empty store, an insert of a book-2 word, and a store mixing a
    // book-1 and a book-2 word.
    const std::function<QCoro::Task<>()> attempts[] = {
        [&] { return db.insertBookWords(1, {}); },
        [&] { return db.storeDownloadedBook(1, {}, QStringLiteral("h2")); },
        [&] { return db.insertBookWords(1, {word(201, 2, QStringLiteral("b"))}); },
        [&] {
            return db.storeDownloadedBook(
                1, {word(102, 1, QStringLiteral("c")), word(201, 2, QStringLiteral("b"))},
                QStringLiteral("h2"));
        },
    };
    for (const auto &attempt : attempts) {
        // A null pointer would mean the task succeeded; each attempt must fail with DataError.
        const std::exception_ptr error = failureOf(attempt());
        ASSERT_NE(error, nullptr);
        EXPECT_THROW(std::rethrow_exception(error), DataError);
    }
    EXPECT_EQ(wordsOf(1), 1);
    // Even the mixed attempt wrote nothing, neither word 102 for book 1 nor word 201 for book 2.
    EXPECT_EQ(wordsOf(2), 0);
    EXPECT_EQ(onStore([](SQLite::Database &c) {
                  return c.execAndGet("SELECT status FROM progress WHERE word_id = 101").getInt();
              }),
              2);
    EXPECT_EQ(storedBook(1)->contentHash, QStringLiteral("h1"));
}

TEST(BookContent, ListFieldsInEveryAcceptedForm)
{
    using BookContentParser::parseList;
    // A null value and a number give no items, a list converts each element to text, JSON text
    // drops empty items even with escaped quotes, and bar-separated text splits. An empty string
    // gives one empty item, unlike a null value.
    const struct
    {
        QVariant value;
        QStringList expected;
    } cases[] = {
        {QVariant(), {}},
        {QVariantList{QStringLiteral("a"), 2}, {QStringLiteral("a"), QStringLiteral("2")}},
        {QStringLiteral(R"(["one", "", "three"])"),
         {QStringLiteral("one"), QStringLiteral("three")}},
        {QStringLiteral(R"([\"x\"])"), {QStringLiteral("x")}},
        {QStringLiteral("a|b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QString(), {QString()}},
        {QVariant(5), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseList(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(BookContent, WordObjectsAreCleanedAndValidated)
{
    // Text id "7" counts as 7. The escaped "\\n" in the JSON becomes a real newline. The blank
    // second sentence is dropped along with the translation at its position, and the numeric
    // mnemonic 12 becomes "12".
    const QByteArray json = R"([{"id": "7", "book_id": 1, "word": "run",
        "definition": "跑\\n奔跑", "sentences": "[\"he runs fast\", \"  \", \"go\"]",
        "translations": ["他跑得快", "空", "走"], "synonyms": "dash|sprint", "mnemonic": 12}])";
    const QList<LocalWord> words = BookContentParser::parseWords(json);
    ASSERT_EQ(words.size(), 1);
    const LocalWord &w = words.first();
    EXPECT_EQ(w.id, 7);
    EXPECT_EQ(w.definition, QStringLiteral("跑\n奔跑"));
    // "he runs fast" comes back capitalised with a full stop, while "go" is left as given.
    EXPECT_EQ(w.sentences, (QStringList{QStringLiteral("He runs fast."), QStringLiteral("go")}));
    EXPECT_EQ(w.translations, (QStringList{QStringLiteral("他跑得快"), QStringLiteral("走")}));
    EXPECT_EQ(w.synonyms, (QStringList{QStringLiteral("dash"), QStringLiteral("sprint")}));
    EXPECT_EQ(w.mnemonic, QStringLiteral("12"));

    // Refused inputs are a bare object, an array item that is not an object, a missing id, a
    // non-numeric text id, a numeric word and an array phonetic.
    const QByteArray bad[] = {
        R"({"id": 1})",
        R"([1])",
        R"([{"book_id": 1, "word": "x"}])",
        R"([{"id": "x1", "book_id": 1}])",
        R"([{"id": 1, "book_id": 1, "word": 5}])",
        R"([{"id": 1, "book_id": 1, "phonetic": ["a"]}])",
    };
    for (const QByteArray &b : bad)
        EXPECT_THROW(BookContentParser::parseWords(b), DataError) << b.toStdString();
}

// Words are read as their text arrives; wherever the pieces end, they come
// out as from the whole text.
TEST(BookContent, WordsReadInPiecesMatchTheWholeText)
{
    // The whole parse of the fixture is the reference each piecewise read must equal.
    QFile fixture(ReferenceServer::fixtureCatalogueDir() + QStringLiteral("/primary.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray json = fixture.readAll();
    const QList<LocalWord> whole = BookContentParser::parseWords(json);
    ASSERT_GT(whole.size(), 2);
    for (const qsizetype piece : {1, 3, 64}) {
        qsizetype offset = 0;
        // The callback copies at most the room offered, the piece size and what is left. It
        // returns 0 once the text is used up, which ends the reader.
        BookWordReader reader([&](char *out, qsizetype room) {
            const qsizetype n = std::min({room, piece, json.size() - offset});
            std::memcpy(out, json.constData() + offset, size_t(n));
            offset += n;
            return n;
        });
        QList<LocalWord> words;
        // next() returns nullopt at the end of the words.
        while (std::optional<LocalWord> w = reader.next())
            words.append(std::move(*w));
        EXPECT_EQ(words, whole) << "pieces of " << piece;
    }
}

// Words read ahead on another thread come in their order, the source's
// failure after the words before it; the reading stays a few batches ahead,
// and stops when the reader is dropped.
TEST(BookContent, PrefetchedWordsKeepOrderFailureAndBound)
{
    int produced = 0;
    {
        // The source hands out ids 0 to 999 and throws on the thousand-and-first call.
        WordPrefetcher words([&produced]() -> std::optional<LocalWord> {
            if (produced == 1000)
                throw DataError(QStringLiteral("broken"));
            LocalWord w;
            w.id = produced++;
            return w;
        });
        for (int i = 0; i < 1000; ++i) {
            const std::optional<LocalWord> w = words.next();
            ASSERT_TRUE(w);
            EXPECT_EQ(w->id, i);
        }
        // The error arrives only after all thousand earlier words were taken, on the next call.
        EXPECT_THROW(words.next(), DataError);
    }

    // Atomic because the source runs on the prefetching thread while the count is read here.
    std::atomic<int> read = 0;
    {
        WordPrefetcher endless([&read] {
            LocalWord w;
            w.id = read++;
            return std::optional<LocalWord>(w);
        });
        // Leaving the scope destroys the reader after one word. The count checked after that shows
        // the thread stopped within kBatchesAhead + 2 batches of kBatchWords.
        EXPECT_EQ(endless.next()->id, 0);
    }
    EXPECT_LE(read.load(), int((WordPrefetcher::kBatchesAhead + 2) * WordPrefetcher::kBatchWords));
}

// Ids read as the catalogue reader reads them (a whole real counts, text
// holds a decimal), never wrapping past 2^63; other numbers are written in
// the shortest form that reads back the same, as the list reader does.
TEST(BookContent, IdsAndNumbersReadLikeEveryOtherReader)
{
    // 108.0 is whole and gives 108, and text "1" gives book 1. 0.30000000000000004 keeps every
    // digit, 2.0 prints as "2" and 1e300 as "1e+300", the same as parseList writes them.
    const QByteArray json = R"([{"id": 108.0, "book_id": "1", "word": "x", "definition": 1.1,
        "mnemonic": 0.30000000000000004, "synonyms": [1.1, 2.0, 1e300, -0.5]}])";
    const QList<LocalWord> words = BookContentParser::parseWords(json);
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words[0].id, 108);
    EXPECT_EQ(words[0].bookId, 1);
    EXPECT_EQ(words[0].definition, QStringLiteral("1.1"));
    EXPECT_EQ(words[0].mnemonic, QStringLiteral("0.30000000000000004"));
    const QStringList synonyms = {QStringLiteral("1.1"), QStringLiteral("2"),
                                  QStringLiteral("1e+300"), QStringLiteral("-0.5")};
    EXPECT_EQ(words[0].synonyms, synonyms);
    EXPECT_EQ(BookContentParser::parseList(QVariantList{1.1, 2.0, 1e300, -0.5}), synonyms);

    // Refused inputs are 2^63 as an integer, 2^64−1, the real 9.3e18, 2^63 as text, and 1.5 which
    // is not whole. The largest qint64 is still accepted.
    const QByteArray outOfRange[] = {
        R"([{"id": 9223372036854775808, "book_id": 1}])",
        R"([{"id": 1, "book_id": 18446744073709551615}])",
        R"([{"id": 9.3e18, "book_id": 1}])",
        R"([{"id": "9223372036854775808", "book_id": 1}])",
        R"([{"id": 1.5, "book_id": 1}])",
    };
    for (const QByteArray &b : outOfRange)
        EXPECT_THROW(BookContentParser::parseWords(b), DataError) << b.toStdString();
    EXPECT_EQ(
        BookContentParser::parseWords(R"([{"id": 9223372036854775807, "book_id": 1}])").first().id,
        std::numeric_limits<qint64>::max());
}

// --- Against the reference server ------------------------------------------

class BookSync : public ApiFixture
{
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        // The shared mnemonic service is reset so a cache from an earlier case cannot hide
        // requests.
        MnemonicService::instance().resetForTests();
    }

    // Catalogue and server-side hash of one book.
    static VocabularyBook serverBook(qint64 id)
    {
        // Asks the server's catalogue directly. A missing id is recorded as a non-fatal failure
        // and an empty book is returned, so the caller continues.
        for (const VocabularyBook &b : awaitTask(ApiService::instance().fetchBooks())) {
            if (b.id == id)
                return b;
        }
        ADD_FAILURE() << "no book " << id;
        return {};
    }
};

TEST_F(BookSync, DownloadWithAndWithoutHashStoresWordsAndProgress)
{
    TestApp app;
    awaitTask(app.fetchBooksFromServer());
    const VocabularyBook cet4 = serverBook(12);
    ASSERT_FALSE(cet4.contentHash.isEmpty());

    std::vector<double> progress;
    // Every change records the progress value, so each value seen during the downloads can be
    // range-checked.
    QObject::connect(&app, &AppProvider::changed, &app,
                     [&] { progress.push_back(app.downloadProgress()); });
    // Without a hash the request goes to "/books/11", and with one to "/books/12/<hash>". Each
    // path is hit once, giving 3 and 2 words.
    awaitTask(app.downloadBook(11, QString()));
    awaitTask(app.downloadBook(12, cet4.contentHash));

    EXPECT_EQ(wordsOf(11), 3);
    EXPECT_EQ(progressOf(11), 3);
    EXPECT_EQ(wordsOf(12), 2);
    EXPECT_EQ(storedBook(12)->contentHash, cet4.contentHash);
    EXPECT_TRUE(storedBook(11)->isDownloaded);
    EXPECT_EQ(requestsTo(QStringLiteral("/books/11")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/books/12/") + cet4.contentHash), 1);
    EXPECT_FALSE(app.isDownloading());
    // After both downloads the progress is back at -1 and no download is running.
    EXPECT_EQ(app.downloadProgress(), -1);
    for (double p : progress)
        EXPECT_TRUE(p == -1 || (p >= 0 && p <= 1)) << p;
}

TEST_F(BookSync, FailedDownloadLeavesTheStoreAsItWas)
{
    TestApp app;
    awaitTask(app.fetchBooksFromServer());
    const QString current = serverBook(11).contentHash;
    awaitTask(app.downloadBook(11, current));

    const QJsonObject tampered{
        {QStringLiteral("encrypted_data"), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}};
    // The next request for hash "second" gets status 200 with this body in place of the real
    // reply.
    failNext(QStringLiteral("/books/11/second"), 200, 1, tampered);
    EXPECT_NE(failureOf(app.downloadBook(11, QStringLiteral("second"))), nullptr);

    // The failed download leaves book 11's three words and its old hash.
    EXPECT_EQ(wordsOf(11), 3);
    EXPECT_EQ(storedBook(11)->contentHash, current);
    EXPECT_FALSE(app.isDownloading());
}

TEST_F(BookSync, CatalogueOrderAndForcedUpdateOfTheCurrentBookOnly)
{
    auto &db = DbService::instance();
    // Both books hold one old word and the hash "FORCE_UPDATE".
    awaitTask(db.saveBooks({book(11), book(12)}));
    for (qint64 id : {11, 12}) {
        awaitTask(db.insertBookWords(id, {word(id * 100 + 90, id, QStringLiteral("old"))}));
        awaitTask(db.markBookDownloaded(id, QStringLiteral("FORCE_UPDATE")));
    }
    // The preferences are set before the app is built, so init() restores book 11 in local mode.
    Preferences::instance().setInt(PrefKey::selectedBookId, 11);
    Preferences::instance().setBool(PrefKey::isLocalMode, true);

    TestApp app;
    awaitTask(app.init());
    ASSERT_TRUE(app.currentBook());
    awaitTask(app.fetchBooksFromServer());

    // The fetch replaces book 11's contents with the server's three words and hash. Book 12, not
    // current, keeps its old hash, and the current book object carries the new hash.
    EXPECT_EQ(idsOf(app.books()),
              (QStringList{QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")}));
    EXPECT_EQ(storedBook(11)->contentHash, serverBook(11).contentHash);
    EXPECT_EQ(wordsOf(11), 3);
    EXPECT_EQ(storedBook(12)->contentHash, QStringLiteral("FORCE_UPDATE"))
        << "only the current book is re-downloaded";
    EXPECT_EQ(app.currentBook()->contentHash, serverBook(11).contentHash);
}

TEST_F(BookSync, RestoreSelectedBookPrefersTheServerChoice)
{
    const Tokens tokens = signIn(QStringLiteral("server-choice"));
    auto &db = DbService::instance();
    awaitTask(db.saveBooks({book(11), book(12)}));
    Preferences::instance().setInt(PrefKey::selectedBookId, 11);
    // The server's current book is set to 12 for this signed-in user, while the local preference
    // says 11.
    server().post(QStringLiteral("/api/user/current-book"), R"({"book_id": 12})",
                  tokens.access.toUtf8());

    TestApp app;
    awaitTask(app.init());
    // The server's answer arrives after init(), so the switch to 12 is awaited. The preference
    // then follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.currentBook() && app.currentBook()->id == 12; }));
    EXPECT_EQ(Preferences::instance().optionalInt(PrefKey::selectedBookId), 12);
}

TEST_F(BookSync, RestoreSelectedBookUploadsTheLocalChoiceWhenTheServerHasNone)
{
    const Tokens tokens = signIn(QStringLiteral("local-choice"));
    awaitTask(DbService::instance().saveBooks({book(11), book(12)}));
    Preferences::instance().setInt(PrefKey::selectedBookId, 11);

    TestApp app;
    awaitTask(app.init());
    // The server had no choice, so the local 11 is uploaded. The profile is polled until it
    // reports that id.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return server()
                   .get(QStringLiteral("/api/user/profile"), tokens.access.toUtf8())
                   .json()
                   .value(QStringLiteral("current_book_id"))
                   .toInt() == 11;
    }));
    EXPECT_EQ(app.currentBook()->id, 11);
}

TEST_F(BookSync, FailedProfileRequestKeepsTheLocalChoice)
{
    signIn(QStringLiteral("profile-failure"));
    awaitTask(DbService::instance().saveBooks({book(11), book(12)}));
    Preferences::instance().setInt(PrefKey::selectedBookId, 11);
    // The profile request fails with 500. The capture is created before the app so the failure log
    // is seen.
    failNext(QStringLiteral("/api/user/profile"), 500, 5);
    LogCapture log;

    TestApp app;
    awaitTask(app.init());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.count(QStringLiteral("[BookSync] 从云端同步当前词书失败")) == 1; }));
    // The failure is logged once and the local choice of 11 stands.
    EXPECT_EQ(app.currentBook()->id, 11);
}

TEST_F(BookSync, MnemonicsAreFetchedOnceAndDroppedByANewSupplementVersion)
{
    auto &mnemonics = MnemonicService::instance();
    const QString path = QStringLiteral("/api/books/11/added");

    // Blank or empty words are skipped without a request.
    awaitTask(mnemonics.ensureMnemonics(11, {QStringLiteral("  "), QString()}));
    EXPECT_EQ(requestsTo(path), 0) << "blank words are never asked for";

    awaitTask(mnemonics.ensureMnemonics(11, {QStringLiteral("apple"), QStringLiteral("book")}));
    // The second identical call is answered from the cache, so the path is hit once. An unknown
    // word gives an empty string.
    awaitTask(mnemonics.ensureMnemonics(11, {QStringLiteral("apple"), QStringLiteral("book")}));
    EXPECT_EQ(requestsTo(path), 1);
    EXPECT_EQ(mnemonics.getMnemonic(11, QStringLiteral("apple")),
              QStringLiteral("a + pple → 一个圆圆的苹果"));
    EXPECT_EQ(mnemonics.getMnemonic(11, QStringLiteral("pear")), QString());

    // A different version drops the cached supplement, so the next call fetches again.
    mnemonics.validateHash(11, QStringLiteral("another-version"));
    awaitTask(mnemonics.ensureMnemonics(11, {QStringLiteral("apple")}));
    EXPECT_EQ(requestsTo(path), 2);
}

TEST_F(BookSync, DemoBookDownloadsIntoAFreshProfileAndPlansTheDay)
{
    // A second server serves the demo catalogue. Exporting its settings and re-initialising the
    // API service points the client at it.
    ReferenceServerOptions options;
    options.catalogueDir = ReferenceServer::demoCatalogueDir();
    ReferenceServer demo(options);
    demo.exportClientEnvironment();
    api().resetForTests();
    awaitTask(api().init());

    TestApp app;
    awaitTask(app.fetchBooksFromServer());
    ASSERT_GE(app.books().size(), 4);
    const VocabularyBook first = app.books().first();
    awaitTask(app.downloadBook(first.id, first.contentHash));
    awaitTask(app.selectBook(*storedBook(first.id)));

    // After selecting the first book, the queue holds exactly the daily limit, nothing is learned
    // yet, and every queued word has a mnemonic.
    EXPECT_EQ(app.newWordQueue().size(), app.dailyNewWordsLimit());
    EXPECT_EQ(app.unlearnedWordsCount(), first.totalWords);
    int withMnemonic = 0;
    for (const LocalWord &w : app.newWordQueue())
        withMnemonic += w.mnemonic.isEmpty() ? 0 : 1;
    EXPECT_EQ(withMnemonic, app.newWordQueue().size());
}

TEST_F(BookSync, ReplyWithoutALengthLeavesTheProgressUnknown)
{
    // With a length the progress shows; sent in chunks it stays unknown throughout.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
        TestApp app;
        awaitTask(app.fetchBooksFromServer());
        // In the second pass one reply for "/books/11" is chunked, so its length is unknown.
        if (chunked) {
            server().control(QStringLiteral("chunked"),
                             {{QStringLiteral("path"), QStringLiteral("/books/11")},
                              {QStringLiteral("count"), 1}});
        }
        std::vector<double> progress;
        QObject::connect(&app, &AppProvider::changed, &app,
                         [&] { progress.push_back(app.downloadProgress()); });
        awaitTask(app.downloadBook(11, QString()));

        EXPECT_EQ(wordsOf(11), 3);
        EXPECT_FALSE(app.isDownloading());
        ASSERT_FALSE(progress.empty());
        // With a length at least one value lies in [0, 1]. Chunked, every value stays -1.
        const bool known =
            std::any_of(progress.cbegin(), progress.cend(), [](double p) { return p >= 0; });
        EXPECT_EQ(known, !chunked);
        for (double p : progress)
            EXPECT_TRUE(chunked ? p == -1 : (p == -1 || (p >= 0 && p <= 1))) << p;
    }
}

// Without a supplement (offline, local mode, a failing server) every card
// keeps the mnemonic stored with the book's contents.
TEST_F(BookSync, StoredMnemonicsStayWhenTheSupplementHasNone)
{
    TestApp app;
    awaitTask(app.fetchBooksFromServer());
    awaitTask(app.downloadBook(11, QString()));
    EXPECT_EQ(onStore([](SQLite::Database &c) {
                  return c.execAndGet("SELECT mnemonic FROM words WHERE id = 1101").getString();
              }),
              "a + pple → 一个圆圆的苹果")
        << "the contents carry the mnemonics";

    // The supplement request fails, so the queue relies only on the mnemonics stored with the
    // contents.
    failNext(QStringLiteral("/api/books/11/added"), 500, 10);
    awaitTask(app.selectBook(*storedBook(11)));
    ASSERT_FALSE(app.newWordQueue().isEmpty());
    QHash<QString, QString> mnemonics;
    for (const LocalWord &w : app.newWordQueue())
        mnemonics.insert(w.word, w.mnemonic);
    EXPECT_EQ(mnemonics.value(QStringLiteral("apple")),
              QStringLiteral("a + pple → 一个圆圆的苹果"));
    EXPECT_EQ(mnemonics.value(QStringLiteral("book")), QStringLiteral("两个 o 像一副眼镜在看书"));
}

// A served empty book, contents whose words name another book, or contents
// found broken only after some words were read, fail the download; the store
// keeps what it had.
TEST_F(BookSync, EmptyOrForeignContentsFailTheDownloadAndChangeNothing)
{
    TestApp app;
    awaitTask(app.fetchBooksFromServer());
    const QString current = serverBook(11).contentHash;
    awaitTask(app.downloadBook(11, current));
    // All of book 11's progress is set to status 2, so any rewrite would show as a change.
    onStore(
        [](SQLite::Database &c) { c.exec("UPDATE progress SET status = 2 WHERE book_id = 11"); });

    // Wraps raw JSON as a body encrypted with the server's payload key, so the client decrypts it
    // like a real reply.
    const auto served = [&](const QByteArray &json) {
        return QJsonObject{{QStringLiteral("encrypted_data"),
                            PayloadEncryptor::encryptJson(server().payloadKey(), json)}};
    };
    // The first word names book 12.
    const QByteArray foreign =
        R"([{"id": 1201, "book_id": 12, "word": "abandon"}, {"id": 1101, "book_id": 11, "word": "apple"}])";
    // The words are written as they are read: these fail only after some were.
    const QByteArray twoWords =
        R"([{"id": 1190, "book_id": 11, "word": "new"}, {"id": 1191, "book_id": 11, "word": "newer"})";
    // The gzip trailer is four CRC-32 bytes followed by four size bytes, so size − 8 flips a bit
    // in the checksum.
    QByteArray damagedChecksum = PayloadEncryptor::gzip(twoWords + "]");
    damagedChecksum[damagedChecksum.size() - 8] =
        char(damagedChecksum[damagedChecksum.size() - 8] ^ 1);
    const struct
    {
        const char *name;
        QJsonObject reply;
        bool dataError;
    } cases[] = {
        {"empty", served("[]"), true},
        {"foreign", served(foreign), true},
        {"a broken word after two", served(twoWords + R"(, {"id": "x", "book_id": 11}])"), true},
        {"cut off after two words", served(twoWords), true},
        {"damaged checksum",
         QJsonObject{
             {QStringLiteral("encrypted_data"),
              PayloadEncryptor::encryptBytes(server().payloadKey(), damagedChecksum, false)}},
         false},
    };
    // Each case replaces one reply for hash "second". The first four cases must fail with
    // DataError and the damaged checksum with CryptoError. The store keeps three words, three
    // status-2 rows and the old hash.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        failNext(QStringLiteral("/books/11/second"), 200, 1, c.reply);
        const std::exception_ptr error = failureOf(app.downloadBook(11, QStringLiteral("second")));
        ASSERT_NE(error, nullptr);
        if (c.dataError)
            EXPECT_THROW(std::rethrow_exception(error), DataError);
        else
            EXPECT_THROW(std::rethrow_exception(error), CryptoError);
        EXPECT_EQ(wordsOf(11), 3);
        EXPECT_EQ(wordsOf(12), 0);
        EXPECT_EQ(countRows("SELECT COUNT(*) FROM progress WHERE book_id = ? AND status = 2", 11),
                  3);
        EXPECT_EQ(storedBook(11)->contentHash, current);
    }

    // The catalogue's empty book is never marked downloaded.
    EXPECT_NE(failureOf(app.downloadBook(13, QString())), nullptr);
    EXPECT_FALSE(storedBook(13)->isDownloaded);
}

// The words and the downloaded mark are one write: when the mark cannot be
// written, the old words stay too.
TEST_F(BookSync, WordsAndTheDownloadedMarkAreWrittenTogether)
{
    TestApp app;
    awaitTask(app.fetchBooksFromServer());
    const QString current = serverBook(11).contentHash;
    awaitTask(app.downloadBook(11, current));
    onStore([](SQLite::Database &c) {
        // The trigger aborts any update of books setting hash "second", so the downloaded mark
        // cannot be written.
        c.exec("CREATE TRIGGER refuse_mark BEFORE UPDATE ON books "
               "WHEN NEW.content_hash = 'second' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    const QByteArray changed = R"([{"id": 1190, "book_id": 11, "word": "new"}])";
    failNext(QStringLiteral("/books/11/second"), 200, 1,
             QJsonObject{{QStringLiteral("encrypted_data"),
                          PayloadEncryptor::encryptJson(server().payloadKey(), changed)}});

    // The refused mark rolls back the words too, so the old three remain and word 1190 is absent.
    EXPECT_NE(failureOf(app.downloadBook(11, QStringLiteral("second"))), nullptr);

    EXPECT_EQ(wordsOf(11), 3);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM words WHERE id = 1190 AND book_id = ?", 11), 0);
    EXPECT_EQ(storedBook(11)->contentHash, current);
}

// Only an integer counts as the server's current book; 11.6 is no choice
// (as if it were missing), so the local one stands and is uploaded.
TEST_F(BookSync, ServerCurrentBookCountsOnlyAsAnInteger)
{
    const struct
    {
        QJsonValue served;
        qint64 expected;
    } cases[] = {{QJsonValue(12.0), 12}, {QJsonValue(11.6), 11}, {QJsonValue(12.4), 11}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.served.toDouble());
        // Each pass signs in, reseeds both books and the local choice, and replaces one profile
        // reply with just this value.
        const Tokens tokens = signIn(QStringLiteral("integer-choice"));
        awaitTask(DbService::instance().saveBooks({book(11), book(12)}));
        Preferences::instance().setInt(PrefKey::selectedBookId, 11);
        failNext(QStringLiteral("/api/user/profile"), 200, 1,
                 QJsonObject{{QStringLiteral("current_book_id"), c.served}});

        // The counters are cleared so exactly one upload can be awaited in the no-choice cases.
        server().control(QStringLiteral("reset-stats"));

        TestApp app;
        awaitTask(app.init());
        // The server's answer arrives after start-up: either its choice is
        // taken, or, as for no choice, the local one is uploaded.
        if (c.expected == 12) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return app.currentBook() && app.currentBook()->id == 12; }));
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return requestsTo(QStringLiteral("/api/user/current-book")) == 1; }));
        }
        ASSERT_TRUE(app.currentBook());
        EXPECT_EQ(app.currentBook()->id, c.expected);
        EXPECT_EQ(Preferences::instance().optionalInt(PrefKey::selectedBookId), c.expected);
    }
}
