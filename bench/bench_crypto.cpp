/*
 * Times each stage of opening an encrypted book on its own, then the whole chain, then what
 * dropping its result costs, all on one synthetic 50,000-word book. The fixture builds the JSON
 * once and derives every stage's input from it. It gzips the JSON, then seals it with the
 * benchmark key into base64 text. That text is kept as a QString, as Latin-1 bytes and decoded
 * back to the sealed bytes, so each benchmark starts from exactly the bytes its stage receives. A
 * last benchmark times decrypting the encrypted phonetic and definition fields across word-list
 * rows.
 */
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "support/payload_encryptor.h"
#include "utils/json_reader.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

const QByteArray kKey = QByteArrayLiteral("b3nchK3yb3nchK3yb3nchK3yb3nchK3y");
constexpr int kWords = 50000;

// Wraps text as a JSON string literal, escaping only double quotes, which is enough because the
// generated texts hold no backslashes or control characters; for word5 it yields "word5" with the
// quotes.
QByteArray jsonText(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('"', "\\\"");
    return '"' + out + '"';
}

// A book shaped like the server's: every word with all its fields.
QByteArray syntheticBookJson()
{
    QByteArray json = "[";
    // Ids run from 100000 upward, and difficulty cycles through seven steps from 1.5 to 3.0; for i
    // = 10, 10 % 7 = 3 gives 1.5 + 0.75 = 2.25.
    for (int i = 0; i < kWords; ++i) {
        const QString word = QStringLiteral("word%1").arg(i);
        if (i > 0)
            json += ',';
        json += "{\"id\":" + QByteArray::number(100000 + i) + ",\"word\":" + jsonText(word) +
                ",\"pos\":\"n.\"" + ",\"definition\":" +
                jsonText(QStringLiteral("n. 第 %1 个单词的释义；用法说明").arg(i)) +
                ",\"phonetic\":" + jsonText(QStringLiteral("/ˈwɜːd%1/").arg(i)) +
                ",\"sentences\":[" +
                jsonText(QStringLiteral("This is %1 in a sentence.").arg(word)) + "," +
                jsonText(QStringLiteral("Another example with %1, quite long.").arg(word)) +
                "],\"translations\":[" + jsonText(QStringLiteral("这是句子里的 %1。").arg(word)) +
                "," + jsonText(QStringLiteral("另一个含有 %1 的例句。").arg(word)) +
                "],\"synonyms\":[\"term\",\"expression\"],\"antonyms\":[]" +
                ",\"mnemonic\":" + jsonText(QStringLiteral("联想记忆 %1").arg(i)) +
                ",\"order_index\":" + QByteArray::number(i) +
                ",\"difficulty\":" + QByteArray::number(1.5 + (i % 7) * 0.25) +
                ",\"category\":\"CET4\"}";
    }
    json += ']';
    return json;
}

struct Fixture
{
    QByteArray json;
    QString payload;
    QByteArray payloadLatin1;
    QByteArray sealed;
    QByteArray gzipped;

    Fixture()
    {
        // The key goes into the environment before the service reset, and it is the same key the
        // payload below is sealed with.
        qputenv("LEXDRILL_PAYLOAD_KEY", kKey);
        CryptoService::instance().resetForTests();
        json = syntheticBookJson();
        // Each member is the previous one transformed, so the stage benchmarks below follow the
        // chain from base64 text to sealed bytes to gzip to JSON.
        gzipped = PayloadEncryptor::gzip(json);
        payload = PayloadEncryptor::encryptBytes(kKey, gzipped, false);
        payloadLatin1 = payload.toLatin1();
        sealed = QByteArray::fromBase64(payloadLatin1);
    }
};

const Fixture &fixture()
{
    // Built once on first use and shared by every benchmark in the process.
    static const Fixture f;
    return f;
}

void setCounters(benchmark::State &state, qsizetype bytes)
{
    // Bytes processed are the input size times the iteration count, so the report shows each
    // stage's throughput.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["input_bytes"] = double(bytes);
}

void BM_Base64Decode(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(CryptoService::decodeBase64(f.payloadLatin1));
    setCounters(state, f.payloadLatin1.size());
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

void BM_AesGcmOpen(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(CryptoService::openAesGcm(kKey, f.sealed));
    setCounters(state, f.sealed.size());
}
BENCHMARK(BM_AesGcmOpen)->Unit(benchmark::kMillisecond);

void BM_Gunzip(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CryptoService::gunzip(f.gzipped, CryptoService::kDefaultMaxInflatedBytes));
    // Counted on the inflated JSON size, not on the compressed input.
    setCounters(state, f.json.size());
}
BENCHMARK(BM_Gunzip)->Unit(benchmark::kMillisecond);

void BM_JsonParse(benchmark::State &state)
{
    const Fixture &f = fixture();
    // As the decryption hands it over: inflated with spare room, parsed in place.
    const QByteArray inflated =
        CryptoService::gunzip(f.gzipped, CryptoService::kDefaultMaxInflatedBytes);
    for (auto _ : state) {
        QVariant root = JsonReader::parse(inflated);
        benchmark::DoNotOptimize(root);
        // Freeing half a million small values costs about as much as
        // building them; that happens later in the caller, not here.
        state.PauseTiming();
        root.clear();
        state.ResumeTiming();
    }
    setCounters(state, f.json.size());
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_DecryptBookData(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        QVariantList words = CryptoService::instance().decryptBookData(f.payload);
        state.PauseTiming();
        // The word-count check and the freeing both run with the timer paused, so only the
        // decryption is timed.
        if (words.size() != kWords)
            state.SkipWithError("wrong word count");
        words.clear();
        state.ResumeTiming();
    }
    state.counters["words"] = kWords;
    setCounters(state, f.payload.size());
}
BENCHMARK(BM_DecryptBookData)->Unit(benchmark::kMillisecond);

// What the caller pays when it drops the decrypted book.
void BM_ReleaseBookData(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // The decryption is paused, so only the clear that frees the list is timed.
        QVariantList words = CryptoService::instance().decryptBookData(f.payload);
        state.ResumeTiming();
        words.clear();
    }
}
BENCHMARK(BM_ReleaseBookData)->Unit(benchmark::kMillisecond);

// The book word list: phonetic and definition of every row encrypted.
void BM_WordListFieldDecrypt(benchmark::State &state)
{
    fixture();
    const int rows = int(state.range(0));
    QList<QVariantMap> maps;
    // Every row gets its own encryptText call, all before the timed loop; the row count comes from
    // the argument, 5000 as registered.
    for (int i = 0; i < rows; ++i) {
        maps.append(QVariantMap{
            {QStringLiteral("id"), i},
            {QStringLiteral("word"), QStringLiteral("word%1").arg(i)},
            {QStringLiteral("phonetic"),
             PayloadEncryptor::encryptText(kKey, QStringLiteral("/ˈwɜːd%1/").arg(i))},
            {QStringLiteral("definition"),
             PayloadEncryptor::encryptText(kKey, QStringLiteral("n. 第 %1 个单词的释义").arg(i))},
        });
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(_decryptWordMapsBulk(maps));
    state.counters["rows"] = rows;
}
BENCHMARK(BM_WordListFieldDecrypt)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
