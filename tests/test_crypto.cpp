/*
 * Checks the payload decryption service from end to end. Payloads are sealed here with the
 * test-side encryptor, then opened through the service's text, book-array and JSON-object readers,
 * its reusable field opener and its bounded gunzip, and the results or error messages are
 * compared. Every test first installs a KeyScope, because the service derives its key from
 * LEXDRILL_PAYLOAD_KEY once and keeps it; resetting that cached key on entry and exit keeps one
 * test's key out of the next. The last tests run the store's word-row decryption, including its
 * switch to a background worker for long lists.
 */
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/gzip_inflater.h"
#include "support/await_task.h"
#include "support/payload_encryptor.h"
#include "support/test_profile.h"
#include "utils/build_config.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Both keys are 32 bytes long and differ, so a payload sealed under kOtherKey and opened under
// kKey must fail authentication rather than yield other plaintext.
const QByteArray kKey = QByteArrayLiteral("k3Y9pQ7wZt2mB8xR4vN6cL1sD5fH0jGa");
const QByteArray kOtherKey = QByteArrayLiteral("Zz3Y9pQ7wZt2mB8xR4vN6cL1sD5fH0jG");

// The service is one process-wide instance, which is why every key change below is followed by
// resetForTests().
CryptoService &crypto()
{
    return CryptoService::instance();
}

// Points the payload key setting at `key` for one test and forgets the
// cached key on both ends.
class KeyScope
{
public:
    // Both the value and whether it was set are kept, because qgetenv gives an empty array for an
    // unset variable and for one set to empty alike; the destructor needs the difference to
    // restore the exact prior state.
    explicit KeyScope(const QByteArray &key)
        : m_previous(qgetenv("LEXDRILL_PAYLOAD_KEY"))
        , m_hadPrevious(qEnvironmentVariableIsSet("LEXDRILL_PAYLOAD_KEY"))
    {
        set(key);
    }
    // The reset runs after the restore, so the next test's first decryption derives its key from
    // the restored setting, not the one this scope installed.
    ~KeyScope()
    {
        if (m_hadPrevious)
            qputenv("LEXDRILL_PAYLOAD_KEY", m_previous);
        else
            qunsetenv("LEXDRILL_PAYLOAD_KEY");
        crypto().resetForTests();
    }
    // A null key removes the variable entirely, which reaches the "not configured" path; an empty
    // but non-null key would instead set it to empty.
    void set(const QByteArray &key)
    {
        if (key.isNull())
            qunsetenv("LEXDRILL_PAYLOAD_KEY");
        else
            qputenv("LEXDRILL_PAYLOAD_KEY", key);
        crypto().resetForTests();
    }

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

// Seals the bytes exactly as given, without compressing them. The "not gzip" case relies on this
// to hand plain JSON to the service's gzip check, and the gzip cases use it to seal hand-built or
// truncated gzip streams.
QString sealRaw(const QByteArray &plain, const QByteArray &key = kKey)
{
    return PayloadEncryptor::encryptBytes(key, plain, false);
}

// The book and object readers inflate what they open, so this is the form those readers accept for
// ordinary JSON input.
QString sealJson(const QByteArray &json, const QByteArray &key = kKey)
{
    return PayloadEncryptor::encryptJson(key, json);
}

// Returns the CryptoError message, or a marker when nothing was thrown, so an expected failure
// that does not happen makes the following contains() checks fail. Any other exception type
// propagates and fails the test on its own.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const CryptoError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(CryptoService, RoundTripsBookObjectAndText)
{
    KeyScope key(kKey);
    const QByteArray book = R"([
        {"id": 7, "word": "apple", "definition": "n. 苹果", "score": 1.5, "big": 9007199254740993,
         "ok": true, "mnemonic": null, "sentences": ["An apple a day.", "苹果"], "extra": {"n": -2}},
        {"id": 8, "word": "pear"}
    ])";
    // The array comes back as one QVariantMap per element, in array order.
    const QVariantList words = crypto().decryptBookData(sealJson(book));
    ASSERT_EQ(words.size(), 2);
    const QVariantMap first = words.at(0).toMap();
    // Whole JSON numbers must come out as 64-bit integers, not doubles.
    EXPECT_EQ(first.value(QStringLiteral("id")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(first.value(QStringLiteral("id")).toLongLong(), 7);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this equality holds
    // only if the number was never converted to double on the way.
    EXPECT_EQ(first.value(QStringLiteral("big")).toLongLong(), 9007199254740993LL);
    EXPECT_EQ(first.value(QStringLiteral("definition")).toString(), QStringLiteral("n. 苹果"));
    EXPECT_EQ(first.value(QStringLiteral("score")).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(first.value(QStringLiteral("score")).toDouble(), 1.5);
    EXPECT_EQ(first.value(QStringLiteral("ok")).typeId(), QMetaType::Bool);
    // A JSON null keeps its key with a null value instead of being dropped from the map.
    EXPECT_TRUE(first.contains(QStringLiteral("mnemonic")));
    EXPECT_TRUE(first.value(QStringLiteral("mnemonic")).isNull());
    EXPECT_EQ(first.value(QStringLiteral("sentences")).toList(),
              (QVariantList{QStringLiteral("An apple a day."), QStringLiteral("苹果")}));
    EXPECT_EQ(first.value(QStringLiteral("extra")).toMap().value(QStringLiteral("n")).toLongLong(),
              -2);
    EXPECT_EQ(words.at(1).toMap().value(QStringLiteral("word")).toString(), QStringLiteral("pear"));

    const QVariantMap object = crypto().decryptJsonObject(sealJson(R"({"apple": "ap-ple 记忆"})"));
    EXPECT_EQ(object, (QVariantMap{{QStringLiteral("apple"), QStringLiteral("ap-ple 记忆")}}));

    EXPECT_EQ(crypto().decryptText(PayloadEncryptor::encryptText(kKey, QStringLiteral("n. 苹果"))),
              QStringLiteral("n. 苹果"));
    // An empty plaintext opens to an empty string rather than failing.
    EXPECT_EQ(crypto().decryptText(sealRaw({})), QString());
    EXPECT_TRUE(crypto().decryptBookData(sealJson("[]")).isEmpty());

    // Several gzip members back to back are one valid gzip file.
    const QByteArray twoMembers = PayloadEncryptor::gzip(QByteArrayLiteral("[{\"a\":")) +
                                  PayloadEncryptor::gzip(QByteArrayLiteral("1}]"));
    // Neither member alone is valid JSON: "[{\"a\":" plus "1}]" becomes [{"a":1}] only if the
    // reader goes on inflating after the first member's end.
    const QVariantList joined = crypto().decryptBookData(sealRaw(twoMembers));
    ASSERT_EQ(joined.size(), 1);
    EXPECT_EQ(joined.at(0).toMap().value(QStringLiteral("a")).toLongLong(), 1);
}

TEST(CryptoService, RejectsBrokenPayloads)
{
    KeyScope key(kKey);
    enum Op { Text, Book, Object };
    // Flips the lowest bit of the last sealed byte after base64 decoding and encodes again; the
    // expected message fragment is the same one the wrong-key case must produce.
    const auto tamperLast = [](const QString &payload) {
        QByteArray raw = QByteArray::fromBase64(payload.toLatin1());
        raw[raw.size() - 1] = char(raw.back() ^ 0x01);
        return QString::fromLatin1(raw.toBase64());
    };
    const QByteArray gz = PayloadEncryptor::gzip(QByteArrayLiteral(R"([{"word":"apple"}])"));
    struct Case
    {
        const char *name;
        Op op;
        QString payload;
        QString expected;
    };
    // Each case names the reader to call and a fragment its error message must contain; the
    // message prefix shared by all of them is checked separately below.
    const Case cases[] = {
        {"tampered last byte (text)", Text, tamperLast(sealRaw("apple")),
         QStringLiteral("认证标签")},
        {"tampered last byte (book)", Book, tamperLast(sealRaw(gz)), QStringLiteral("认证标签")},
        {"wrong key", Book, sealJson("[]", kOtherKey), QStringLiteral("认证标签")},
        {"not base64", Text, QStringLiteral("n. apple!"), QStringLiteral("base64")},
        {"non-Latin-1 text", Text, QStringLiteral("苹果苹果"), QStringLiteral("base64")},
        {"padding inside", Text, QStringLiteral("Q=Q="), QStringLiteral("base64")},
        {"too much padding", Text, QStringLiteral("QUJD===="), QStringLiteral("base64")},
        {"length not a multiple of four", Text, QStringLiteral("QUJDR"), QStringLiteral("base64")},
        {"shorter than nonce and tag", Text, QStringLiteral("QUJDREVGR0g="),
         QStringLiteral("过短")},
        {"truncated gzip", Book, sealRaw(gz.left(gz.size() - 6)), QStringLiteral("不完整")},
        {"gzip cut inside the header", Book, sealRaw(gz.left(5)), QStringLiteral("不完整")},
        {"trailing garbage", Book, sealRaw(gz + "xyz"), QStringLiteral("多余")},
        {"not gzip", Book, sealRaw(R"([{"word":"apple"}])"), QStringLiteral("gzip 数据损坏")},
        {"invalid UTF-8 JSON", Book, sealJson("[{\"word\":\"a\xff\"}]"), QStringLiteral("UTF-8")},
        {"malformed JSON", Book, sealJson("[{\"word\":}]"), QStringLiteral("JSON 解析失败")},
        {"object for a book", Book, sealJson(R"({"word":"apple"})"),
         QStringLiteral("不是 JSON 数组")},
        {"array of non-objects", Book, sealJson(R"([{"a":1}, "apple"])"),
         QStringLiteral("第 1 项不是 JSON 对象")},
        {"array for an object", Object, sealJson(R"([{"a":1}])"), QStringLiteral("不是 JSON 对象")},
        {"scalar for an object", Object, sealJson("42"), QStringLiteral("不是 JSON 对象")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = errorOf([&] {
            switch (c.op) {
            case Text:
                crypto().decryptText(c.payload);
                break;
            case Book:
                crypto().decryptBookData(c.payload);
                break;
            case Object:
                crypto().decryptJsonObject(c.payload);
                break;
            }
        });
        // Every failure, whichever stage detects it, carries the same leading prefix.
        EXPECT_TRUE(message.startsWith(QStringLiteral("解密失败: "))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
        // For text inputs the non-throwing variant must reject the same payloads, giving an empty
        // optional instead of an exception.
        if (c.op == Text) {
            EXPECT_FALSE(crypto().tryDecryptText(c.payload).has_value());
        }
    }
}

TEST(CryptoService, TextWithInvalidUtf8GetsReplacementCharacters)
{
    KeyScope key(kKey);
    // The literal is split after \xfe because a hex escape swallows every following hex digit, and
    // c and d are hex digits; joined, the escape would run on into "cd".
    const QString text = crypto().decryptText(sealRaw("ab\xff\xfe"
                                                      "cd"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("ab")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("cd")));
    // Invalid UTF-8 is replaced with U+FFFD rather than rejected, and tryDecryptText must give
    // exactly the same string.
    EXPECT_TRUE(text.contains(QChar(0xFFFD)));
    EXPECT_EQ(crypto().tryDecryptText(sealRaw("ab\xff\xfe"
                                              "cd")),
              text);
}

// One opener over a read's fields in turn, the sealed ones among values that
// fail: each answer is the one-off decryption's, so a failed tag or a
// foreign key leaves nothing behind for the next field.
TEST(CryptoService, FieldOpenerAnswersAsTheOneOffDecryptionFieldAfterField)
{
    KeyScope key(kKey);
    // Kept as bytes because tryOpen takes the raw field bytes, while tryOpenText below takes the
    // decoded string.
    const QByteArray sealedApple = sealRaw("apple").toUtf8();
    QByteArray tampered = QByteArray::fromBase64(sealedApple);
    tampered[tampered.size() - 1] = char(tampered.back() ^ 0x01);
    // Sealed, malformed, tampered and foreign-key values are interleaved, and sealedApple appears
    // again at the end, so any state a failure leaves in the opener would show up in a later
    // field.
    const QByteArray fields[] = {
        sealedApple,
        "n. apple!",
        tampered.toBase64(),
        sealRaw("苹果 | 一种水果").toUtf8(),
        sealRaw("pear", kOtherKey).toUtf8(),
        sealRaw("ab\xff\xfe"
                "cd")
            .toUtf8(),
        "  " + sealRaw("padded").toUtf8() + "\n",
        "苹果苹果",
        "QUJD\xc3\xa9===",
        "QUJDREVGR0g=",
        "Q=Q=",
        "",
        sealRaw("").toUtf8(),
        sealedApple,
    };
    // One opener serves every field in turn, as it would for the fields of a read.
    CryptoService::FieldOpener opener;
    for (const QByteArray &field : fields) {
        SCOPED_TRACE(field.toStdString());
        const std::optional<QString> once = crypto().tryDecryptText(QString::fromUtf8(field));
        // Both entry points must give exactly what the one-off tryDecryptText gives for the same
        // input, whether a value or an empty optional.
        EXPECT_EQ(opener.tryOpen(field), once);
        EXPECT_EQ(opener.tryOpenText(QString::fromUtf8(field)), once);
    }
    EXPECT_EQ(opener.tryOpen(sealedApple), QStringLiteral("apple"));

    // An opener built after the key becomes unusable returns an empty optional instead of
    // throwing.
    key.set("too-short-key");
    EXPECT_FALSE(CryptoService::FieldOpener().tryOpen(sealedApple).has_value());
}

// A small bound stands in for the real 64 MiB so the test stays fast; the
// payload is a zero-filled bomb that compresses about a thousandfold.
TEST(CryptoService, InflatedSizeIsBounded)
{
    KeyScope key(kKey);
    // 1 << 20 is 1,048,576 bytes.
    constexpr qsizetype limit = 1 << 20;
    crypto().setMaxInflatedBytesForTests(limit);
    const auto jsonOfSize = [](qsizetype size) {
        const QByteArray head = R"([{"a":")";
        const QByteArray tail = R"("}])";
        // The head `[{"a":"` is 7 bytes and the tail `"}]` is 3, so the result is exactly `size`
        // bytes; for the limit that is 1,048,566 zeros between them.
        return head + QByteArray(size - head.size() - tail.size(), '0') + tail;
    };
    // Inflating exactly to the limit succeeds and one byte more fails, so the bound is inclusive.
    EXPECT_EQ(crypto().decryptBookData(sealJson(jsonOfSize(limit))).size(), 1);
    const QString over =
        errorOf([&] { crypto().decryptBookData(sealJson(jsonOfSize(limit + 1))); });
    EXPECT_TRUE(over.contains(QStringLiteral("超过上限"))) << over.toStdString();

    // 64 × 1 MiB of zero bytes, compressed at level 9, must come out smaller than the 1 MiB limit
    // itself.
    const QByteArray bomb = PayloadEncryptor::gzip(QByteArray(64 * limit, '\0'), 9);
    EXPECT_LT(bomb.size(), limit);
    // The static gunzip takes its bound as an argument and does not use the service's setting;
    // with the 1 MiB bound this input fails, with its full size as the bound it inflates
    // completely.
    const QString message = errorOf([&] { CryptoService::gunzip(bomb, limit); });
    EXPECT_TRUE(message.contains(QStringLiteral("超过上限"))) << message.toStdString();
    EXPECT_EQ(CryptoService::gunzip(bomb, 64 * limit).size(), 64 * limit);
}

// A book is opened in its own buffer and inflated a piece at a time; that
// must give the same bytes, and fail with the same message, as the whole
// decryption. The large payload spans many of the pieces the in-place
// base64 decoding works in.
TEST(CryptoService, OpeningInPlaceAndInflatingInPiecesMatchesTheWholeDecryption)
{
    KeyScope key(kKey);
    constexpr qsizetype limit = 1 << 20;
    crypto().setMaxInflatedBytesForTests(limit);
    QByteArray large;
    // The loop stops once the text reaches at least 600 × 1024 bytes.
    for (int i = 0; large.size() < 600 * 1024; ++i)
        large += QByteArray::number(i * 7919 % 100003) + (i % 3 ? "," : "\n");
    const QByteArray gz = PayloadEncryptor::gzip(QByteArrayLiteral(R"([{"word":"apple"}])"));
    // Inflates to one byte over the limit, so the streamed reader must stop with the same
    // over-limit message as the whole decryption.
    const QByteArray overLimit = PayloadEncryptor::gzip(QByteArray(limit + 1, ' '), 9);
    const QString payloads[] = {
        sealJson(large),
        QStringLiteral(" \n") + sealJson("[1]") + QStringLiteral("\r\n "),
        sealRaw(PayloadEncryptor::gzip(QByteArrayLiteral("[1,")) +
                PayloadEncryptor::gzip(QByteArrayLiteral("2]"))),
        sealJson(""),
        sealRaw(gz.left(gz.size() - 6)),
        sealRaw(gz.left(5)),
        sealRaw(gz + "xyz"),
        sealRaw(R"([{"word":"apple"}])"),
        sealRaw(overLimit),
        sealJson("[]", kOtherKey),
        sealJson(large).chopped(4) + QStringLiteral("AAA="),
        QStringLiteral("Q=Q="),
        QStringLiteral("QUJD===="),
        QStringLiteral("QUJDR"),
        QStringLiteral("QUJDREVGR0g="),
        QStringLiteral("苹果苹果"),
    };
    // Gives the inflated bytes with an empty message, or empty bytes with the thrown message, so
    // that success and failure compare alike.
    const auto whole = [](const QString &payload) -> std::pair<QByteArray, QString> {
        try {
            return {crypto().decryptJsonBytes(payload), {}};
        } catch (const CryptoError &e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    };
    // Opens the payload to its compressed bytes, then drains the inflater into a buffer of `piece`
    // bytes until read returns 0; the bound is the service's current setting, i.e. the limit set
    // above.
    const auto streamed = [](const QString &payload,
                             qsizetype piece) -> std::pair<QByteArray, QString> {
        QByteArray out;
        try {
            const QByteArray compressed = crypto().openCompressedPayload(payload.toLatin1());
            GzipInflater inflater(compressed, crypto().maxInflatedBytes());
            QByteArray buffer(piece, Qt::Uninitialized);
            while (const qsizetype n = inflater.read(buffer.data(), piece))
                out += buffer.left(n);
        } catch (const CryptoError &e) {
            return {{}, QString::fromUtf8(e.what())};
        }
        return {out, {}};
    };
    for (qsizetype i = 0; i < qsizetype(std::size(payloads)); ++i) {
        SCOPED_TRACE(i);
        const auto expected = whole(payloads[i]);
        // 1 byte, an odd 4093 bytes, and 2 MiB, which exceeds any output here, so the last size
        // finishes in a single read.
        for (qsizetype piece : {qsizetype(1), qsizetype(4093), qsizetype(2 * limit)}) {
            // Byte-at-a-time reading is skipped for outputs over 4096 bytes, only to keep the run
            // short.
            if (piece == 1 && expected.first.size() > 4096)
                continue;
            EXPECT_EQ(streamed(payloads[i], piece), expected) << "pieces of " << piece;
        }
    }
    // Guards the comparison: the large payload must really succeed, otherwise the loop might only
    // have compared two identical errors.
    EXPECT_TRUE(whole(payloads[0]).second.isEmpty());
}

TEST(CryptoService, UnusableKeyFailsEachDecryptionNamingTheSetting)
{
    KeyScope key(kKey);
    const QString payload = sealRaw("apple");
    ASSERT_EQ(crypto().decryptText(payload), QStringLiteral("apple"));

    // Derived once: a later change of the setting is not picked up.
    qputenv("LEXDRILL_PAYLOAD_KEY", kOtherKey);
    EXPECT_EQ(crypto().decryptText(payload), QStringLiteral("apple"));

    // "too-short-key" is 13 bytes, and the message must report that length.
    key.set("too-short-key");
    // Run twice, so an unusable key is shown to fail every call, not only the first one that
    // derives it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString message = errorOf([&] { crypto().decryptText(payload); });
        EXPECT_TRUE(message.contains(QStringLiteral("LEXDRILL_PAYLOAD_KEY")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("13"))) << message.toStdString();
    }
    EXPECT_FALSE(crypto().tryDecryptText(payload).has_value());

    // Unsetting the variable leaves only the key built into the program; if this build has one,
    // the "not configured" path cannot be reached.
    key.set(QByteArray());
    if (!BuildConfig::payloadKey().isEmpty())
        GTEST_SKIP() << "this build carries a payload key";
    // Each of the three readers must report the missing setting by name.
    for (const auto &call : std::initializer_list<std::function<void()>>{
             [&] { crypto().decryptText(payload); }, [&] { crypto().decryptBookData(payload); },
             [&] {
                 crypto().decryptJsonObject(payload);
             }}) {
        const QString message = errorOf(call);
        EXPECT_TRUE(message.contains(QStringLiteral("未配置"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("LEXDRILL_PAYLOAD_KEY")));
    }
}

TEST(WordFieldDecryption, DecryptsOnlyTheListedFieldsThatDecrypt)
{
    KeyScope key(kKey);
    const auto enc = [](const char *text) {
        return PayloadEncryptor::encryptText(kKey, QString::fromUtf8(text));
    };
    // Fields are in several states: sealed, plain text, valid base64 that does not open, an empty
    // string, a null value.
    const QVariantMap row{
        {QStringLiteral("id"), 5},
        {QStringLiteral("word"), enc("apple")},
        {QStringLiteral("mnemonic"), enc("ap + ple")},
        {QStringLiteral("pos"), enc("n.")},
        {QStringLiteral("definition"), enc("苹果")},
        {QStringLiteral("phonetic"), QStringLiteral("/ˈæp.əl/")},
        {QStringLiteral("sentences"), QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=")},
        {QStringLiteral("translations"), QString()},
        {QStringLiteral("synonyms"), QVariant::fromValue(nullptr)},
        {QStringLiteral("antonyms"), enc("pear")},
    };

    // Only pos, definition and antonyms change. word and mnemonic stay sealed, so they are not
    // among the fields this call decrypts, and values that fail to open are left as they were.
    QVariantMap want = row;
    want[QStringLiteral("pos")] = QStringLiteral("n.");
    want[QStringLiteral("definition")] = QStringLiteral("苹果");
    want[QStringLiteral("antonyms")] = QStringLiteral("pear");
    const QVariantMap all = DbService::_decryptWordMap(row);
    EXPECT_EQ(all, want);
    EXPECT_TRUE(all.value(QStringLiteral("synonyms")).isNull());

    // The single-word variant changes only definition in this row; phonetic is plain text here, so
    // it stays as it is.
    QVariantMap wantSingle = row;
    wantSingle[QStringLiteral("definition")] = QStringLiteral("苹果");
    EXPECT_EQ(DbService::_decryptSingleWordMap(row), wantSingle);

    // Without a usable key nothing decrypts and nothing fails.
    key.set("short");
    // With an unusable key every value stays as it was and no exception escapes.
    EXPECT_EQ(DbService::_decryptWordMap(row), row);
}

// Word lists of up to 999 rows are decrypted on the calling thread, longer
// ones in a background worker; both give the same rows.
TEST(WordFieldDecryption, WordListSwitchesToTheWorkerAbove999Rows)
{
    KeyScope key(kKey);
    // The same sealed value goes into phonetic and pos, so the check on pos shows that the list
    // decryption leaves a field it does not list untouched.
    const QString phonetic = PayloadEncryptor::encryptText(kKey, QStringLiteral("/ˈæp.əl/"));
    const auto makeRows = [&](int count) {
        QList<QVariantMap> rows;
        for (int i = 0; i < count; ++i) {
            rows.append({{QStringLiteral("id"), i},
                         {QStringLiteral("word"), QStringLiteral("w%1").arg(i)},
                         {QStringLiteral("phonetic"), phonetic},
                         {QStringLiteral("definition"),
                          PayloadEncryptor::encryptText(kKey, QStringLiteral("释义 %1").arg(i))},
                         {QStringLiteral("pos"), phonetic}});
        }
        return rows;
    };
    // 999 and 1000 sit on either side of the threshold, so the worker run count must rise by 0 and
    // then by 1.
    for (const int count : {999, 1000}) {
        SCOPED_TRACE(count);
        const QList<QVariantMap> rows = makeRows(count);
        const int before = DbService::backgroundDecryptRuns();
        const QList<QVariantMap> out = QCoro::waitFor(DbService::decryptWordListRows(rows));
        EXPECT_EQ(DbService::backgroundDecryptRuns() - before, count > 999 ? 1 : 0);
        ASSERT_EQ(out.size(), count);
        for (int i : {0, count / 2, count - 1}) {
            EXPECT_EQ(out[i].value(QStringLiteral("id")).toInt(), i);
            EXPECT_EQ(out[i].value(QStringLiteral("phonetic")).toString(),
                      QStringLiteral("/ˈæp.əl/"));
            EXPECT_EQ(out[i].value(QStringLiteral("definition")).toString(),
                      QStringLiteral("释义 %1").arg(i));
            EXPECT_EQ(out[i].value(QStringLiteral("pos")), phonetic); // not a list field
            // Both paths must give the same row as the single-word decryption.
            EXPECT_EQ(out[i], DbService::_decryptSingleWordMap(rows[i]));
        }
        // The caller's rows are copies, not edited.
        EXPECT_EQ(rows.front().value(QStringLiteral("phonetic")), phonetic);
    }
}

// The book word list itself: up to 999 rows are decrypted inside the store's
// job, from 1000 rows on in the pool. Counted on the production read, so a
// moved threshold or a path that skips the pool shows here.
TEST(WordFieldDecryption, BookWordListSwitchesToThePoolAbove999Rows)
{
    KeyScope key(kKey);
    TestProfile profile;
    auto &db = DbService::instance();
    for (const int count : {999, 1000}) {
        SCOPED_TRACE(count);
        // Each round uses its own book; with ids of bookId × 10000 + i, the last id of the first
        // round (9,990,998) stays below the first id of the second (10,000,000).
        const qint64 bookId = count;
        QList<LocalWord> words;
        for (int i = 0; i < count; ++i) {
            LocalWord w;
            w.id = bookId * 10000 + i;
            w.bookId = bookId;
            w.word = QStringLiteral("w%1").arg(i);
            w.definition = PayloadEncryptor::encryptText(kKey, QStringLiteral("释义 %1").arg(i));
            w.phonetic = QStringLiteral("/w/");
            words.append(w);
        }
        awaitTask(db.insertBookWords(bookId, words));

        const int before = DbService::backgroundDecryptRuns();
        const QList<WordListRow> rows = awaitTask(db.getWordsWithProgress(bookId));
        // The count is read from the real store read, not from a helper, so a change on that path
        // shows up here.
        EXPECT_EQ(DbService::backgroundDecryptRuns() - before, count > 999 ? 1 : 0);
        ASSERT_EQ(rows.size(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(rows[i].definition, QStringLiteral("释义 %1").arg(i));
            EXPECT_EQ(rows[i].phonetic, QStringLiteral("/w/"));
        }
    }
}
