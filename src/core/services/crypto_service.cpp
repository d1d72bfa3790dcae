#include "services/crypto_service.h"

#include "utils/build_config.h"
#include "utils/json_array_walker.h"
#include "utils/json_reader.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <climits>
#include <limits>
#include <memory>

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw CryptoError((QStringLiteral("解密失败: ") + reason).toStdString());
}

// A table, as every character of a book payload of several megabytes is checked.
constexpr std::array<bool, 256> kBase64Chars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '+' || c == '/';
    }
    return table;
}();

bool isBase64Char(char c)
{
    return kBase64Chars[static_cast<unsigned char>(c)];
}

// Standard base64 with padding (RFC 4648), surrounding whitespace allowed.
// EVP_DecodeBlock alone is too lenient (it accepts "=" inside the text and
// any amount of trailing padding) and counts padding as zero bytes, so the
// shape is checked here and the padding subtracted afterwards.
bool decodeBase64Into(QByteArrayView text, QByteArray &out)
{
    text = text.trimmed();
    const qsizetype n = text.size();
    if (n % 4 != 0 || n > INT_MAX)
        return false;
    if (n == 0) {
        out.clear();
        return true;
    }
    const char *p = text.data();
    int padding = 0;
    if (p[n - 1] == '=')
        padding = p[n - 2] == '=' ? 2 : 1;
    for (qsizetype i = 0; i < n - padding; ++i) {
        if (!isBase64Char(p[i]))
            return false;
    }
    out.resize(n / 4 * 3);
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                        reinterpret_cast<const unsigned char *>(p), int(n));
    if (written < padding)
        return false;
    out.resize(written - padding);
    return true;
}

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

const EVP_CIPHER *aes256Gcm()
{
    // Fetched once: an implicit fetch on every field of a word list adds up.
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

enum class OpenResult { Ok, TooShort, TooLarge, BadTag, Internal };

OpenResult openInto(QByteArrayView key, QByteArrayView sealed, QByteArray &out)
{
    constexpr qsizetype overhead = CryptoService::kNonceBytes + CryptoService::kTagBytes;
    if (sealed.size() < overhead)
        return OpenResult::TooShort;
    const qsizetype cipherLength = sealed.size() - overhead;
    if (cipherLength > INT_MAX)
        return OpenResult::TooLarge;
    const auto *bytes = reinterpret_cast<const unsigned char *>(sealed.data());
    const unsigned char *nonce = bytes;
    const unsigned char *cipherText = bytes + CryptoService::kNonceBytes;
    std::array<unsigned char, CryptoService::kTagBytes> tag;
    std::copy_n(cipherText + cipherLength, tag.size(), tag.begin());

    const std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    const EVP_CIPHER *cipher = aes256Gcm();
    if (!ctx || !cipher)
        return OpenResult::Internal;
    // GCM's default nonce length is the 12 bytes the format uses.
    if (EVP_DecryptInit_ex2(ctx.get(), cipher, reinterpret_cast<const unsigned char *>(key.data()),
                            nonce, nullptr) != 1)
        return OpenResult::Internal;
    out.resize(cipherLength);
    auto *plain = reinterpret_cast<unsigned char *>(out.data());
    int length = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain, &length, cipherText, int(cipherLength)) != 1)
        return OpenResult::Internal;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tag.size()), tag.data()) != 1)
        return OpenResult::Internal;
    int finalLength = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plain + length, &finalLength) != 1) {
        out.clear(); // never hand out unauthenticated plaintext
        return OpenResult::BadTag;
    }
    out.resize(length + finalLength);
    return OpenResult::Ok;
}

QString openFailureText(OpenResult result)
{
    switch (result) {
    case OpenResult::TooShort:
        return QStringLiteral("数据过短, 不含 nonce 与认证标签");
    case OpenResult::TooLarge:
        return QStringLiteral("数据过大");
    case OpenResult::BadTag:
        return QStringLiteral("认证标签校验失败 (数据被篡改或密钥不符)");
    case OpenResult::Internal:
    case OpenResult::Ok:
        break;
    }
    return QStringLiteral("AES-GCM 初始化失败");
}

} // namespace

CryptoService &CryptoService::instance()
{
    static CryptoService service;
    return service;
}

QByteArray CryptoService::cachedKey() const
{
    QMutexLocker lock(&m_keyMutex);
    if (!m_key)
        m_key = BuildConfig::payloadKey();
    return *m_key;
}

QByteArray CryptoService::key() const
{
    const QByteArray bytes = cachedKey();
    if (bytes.isEmpty())
        fail(QStringLiteral("未配置负载密钥, 请设置 LEXDRILL_PAYLOAD_KEY (32 字节)"));
    if (bytes.size() != kKeyBytes)
        fail(QStringLiteral("负载密钥 LEXDRILL_PAYLOAD_KEY 须为 %1 字节, 当前为 %2 字节")
                 .arg(kKeyBytes)
                 .arg(bytes.size()));
    return bytes;
}

void CryptoService::resetForTests()
{
    {
        QMutexLocker lock(&m_keyMutex);
        m_key.reset();
    }
    m_maxInflatedBytes = kDefaultMaxInflatedBytes;
}

void CryptoService::setMaxInflatedBytesForTests(qsizetype maxBytes)
{
    m_maxInflatedBytes = maxBytes;
}

QByteArray CryptoService::decodeBase64(QByteArrayView text)
{
    QByteArray out;
    if (!decodeBase64Into(text, out))
        fail(QStringLiteral("数据不是有效的 base64"));
    return out;
}

QByteArray CryptoService::openAesGcm(QByteArrayView key, QByteArrayView nonceCiphertextTag)
{
    if (key.size() != kKeyBytes)
        fail(QStringLiteral("密钥须为 %1 字节").arg(kKeyBytes));
    QByteArray out;
    const OpenResult result = openInto(key, nonceCiphertextTag, out);
    if (result != OpenResult::Ok)
        fail(openFailureText(result));
    return out;
}

QByteArray CryptoService::gunzip(QByteArrayView data, qsizetype maxBytes)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        fail(QStringLiteral("无法初始化 gzip 解压"));
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&stream, inflateEnd);

    // The trailer's ISIZE (length mod 2^32) sizes the buffer in one go for an
    // honest payload; it is only a hint, capped by the limit and by deflate's
    // best ratio, and the limit is enforced while inflating.
    qsizetype initial = data.size() * 4;
    if (data.size() >= 18) {
        const auto *t = reinterpret_cast<const unsigned char *>(data.data() + data.size() - 4);
        initial =
            qsizetype(t[0]) | qsizetype(t[1]) << 8 | qsizetype(t[2]) << 16 | qsizetype(t[3]) << 24;
    }
    initial = std::max<qsizetype>(4096, std::min({initial, maxBytes + 1, data.size() * 1032}));

    QByteArray out;
    out.resize(initial + JsonReader::kPadding);
    qsizetype total = 0;
    const auto *next = reinterpret_cast<const unsigned char *>(data.data());
    qsizetype remaining = data.size();
    for (;;) {
        if (out.size() - JsonReader::kPadding - total <= 0) {
            // One byte past the limit is enough to tell that it was crossed.
            const qsizetype wanted = std::min(out.size() * 2, maxBytes + 1 + JsonReader::kPadding);
            out.resize(std::max(wanted, total + JsonReader::kPadding + 1));
        }
        const qsizetype room = std::min<qsizetype>(out.size() - JsonReader::kPadding - total,
                                                   std::numeric_limits<uInt>::max());
        const qsizetype chunk = std::min<qsizetype>(remaining, std::numeric_limits<uInt>::max());
        stream.next_in = const_cast<Bytef *>(next);
        stream.avail_in = uInt(chunk);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + total);
        stream.avail_out = uInt(room);

        const int rc = inflate(&stream, Z_NO_FLUSH);
        total += room - stream.avail_out;
        next += chunk - stream.avail_in;
        remaining -= chunk - stream.avail_in;
        if (total > maxBytes)
            fail(QStringLiteral("解压后的数据超过上限 %1 字节").arg(maxBytes));

        if (rc == Z_STREAM_END) {
            if (remaining == 0)
                break;
            // RFC 1952 allows several members back to back; anything else
            // after the stream is damage.
            if (remaining >= 2 && next[0] == 0x1f && next[1] == 0x8b) {
                if (inflateReset(&stream) != Z_OK)
                    fail(QStringLiteral("gzip 数据损坏"));
                continue;
            }
            fail(QStringLiteral("gzip 数据之后有多余的 %1 字节").arg(remaining));
        }
        if (rc == Z_OK)
            continue;
        // There was room for output, so a stall means the input ran out.
        if (rc == Z_BUF_ERROR && remaining == 0)
            fail(QStringLiteral("gzip 数据不完整"));
        fail(QStringLiteral("gzip 数据损坏") +
             (stream.msg ? QStringLiteral(" (%1)").arg(QString::fromUtf8(stream.msg)) : QString()));
    }
    // Shrinking keeps the allocation, so the JSON reader can parse in place.
    out.resize(total);
    return out;
}

QByteArray CryptoService::decryptToBytes(const QString &payload) const
{
    const QByteArray keyBytes = key();
    return openAesGcm(keyBytes, decodeBase64(payload.toLatin1()));
}

QByteArray CryptoService::decryptJsonBytes(const QString &payload) const
{
    return gunzip(decryptToBytes(payload), m_maxInflatedBytes.load());
}

QVariant CryptoService::decryptTree(const QString &payload) const
{
    const QByteArray json =
        gunzip(decryptToBytes(payload), std::min(m_maxInflatedBytes.load(), kMaxTreeInflatedBytes));
    JsonReader::Limits limits;
    limits.maxDepth = kMaxTreeDepth;
    limits.maxValues = kMaxTreeValues;
    try {
        return JsonReader::parse(json, limits);
    } catch (const JsonParseError &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

QVariantList CryptoService::decryptBookData(const QString &payload) const
{
    // One element at a time, from one budget of values for the whole book:
    // a tree of the whole text would cost many times its size.
    const QByteArray json = decryptJsonBytes(payload);
    JsonReader::Limits limits;
    limits.maxDepth = kMaxTreeDepth;
    qsizetype valuesLeft = kMaxTreeValues;
    QVariantList list;
    try {
        JsonArrayWalker walker(QByteArrayView(json), kMaxTreeDepth);
        if (!walker.isArray())
            fail(QStringLiteral("书籍数据不是 JSON 数组"));
        while (const std::optional<QByteArrayView> element = walker.next()) {
            if (list.size() >= kMaxArrayElements)
                fail(QStringLiteral("书籍数据的项数超过上限 %1").arg(kMaxArrayElements));
            if (element->size() > kMaxArrayElementBytes)
                fail(QStringLiteral("书籍数据第 %1 项超过上限 %2 字节")
                         .arg(list.size())
                         .arg(kMaxArrayElementBytes));
            limits.maxValues = valuesLeft;
            qsizetype used = 0;
            QVariant value = JsonReader::parse(*element, limits, &used);
            valuesLeft -= used;
            if (value.typeId() != QMetaType::QVariantMap || valuesLeft <= 0) {
                if (valuesLeft <= 0)
                    fail(QStringLiteral("书籍数据的值数量超过上限"));
                fail(QStringLiteral("书籍数据第 %1 项不是 JSON 对象").arg(list.size()));
            }
            list.append(std::move(value));
        }
    } catch (const JsonParseError &e) {
        fail(QString::fromUtf8(e.what()));
    }
    return list;
}

QVariantMap CryptoService::decryptJsonObject(const QString &payload) const
{
    QVariant root = decryptTree(payload);
    if (root.typeId() != QMetaType::QVariantMap)
        fail(QStringLiteral("数据不是 JSON 对象"));
    QVariantMap map = root.toMap();
    root.clear();
    return map;
}

QString CryptoService::decryptText(const QString &payload) const
{
    // fromUtf8 turns invalid sequences into U+FFFD instead of failing.
    return QString::fromUtf8(decryptToBytes(payload));
}

std::optional<QString> CryptoService::tryDecryptText(QStringView payload) const
{
    const QByteArray keyBytes = cachedKey();
    if (keyBytes.size() != kKeyBytes)
        return std::nullopt;
    // Clear text is the common case for most fields: find out without
    // throwing. Characters outside Latin-1 become '?', which is not base64.
    QByteArray sealed;
    if (!decodeBase64Into(payload.toLatin1(), sealed))
        return std::nullopt;
    QByteArray plain;
    if (openInto(keyBytes, sealed, plain) != OpenResult::Ok)
        return std::nullopt;
    return QString::fromUtf8(plain);
}
