#include "services/crypto_service.h"

#include "services/gzip_inflater.h"

#include "utils/build_config.h"
#include "utils/json_array_walker.h"
#include "utils/json_reader.h"

#include <openssl/evp.h>

#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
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
// The padding count when the text has the shape of standard base64.
std::optional<int> base64Shape(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0 || n > INT_MAX)
        return std::nullopt;
    if (n == 0)
        return 0;
    const char *p = text.data();
    int padding = 0;
    if (p[n - 1] == '=')
        padding = p[n - 2] == '=' ? 2 : 1;
    for (qsizetype i = 0; i < n - padding; ++i) {
        if (!isBase64Char(p[i]))
            return std::nullopt;
    }
    return padding;
}

bool decodeBase64Into(QByteArrayView text, QByteArray &out)
{
    text = text.trimmed();
    const std::optional<int> padding = base64Shape(text);
    if (!padding)
        return false;
    const qsizetype n = text.size();
    if (n == 0) {
        out.clear();
        return true;
    }
    out.resize(n / 4 * 3);
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                        reinterpret_cast<const unsigned char *>(text.data()), int(n));
    if (written < *padding)
        return false;
    out.resize(written - *padding);
    return true;
}

// As decodeBase64Into, writing the bytes over the front of the text itself.
// A piece at a time through a small buffer: the output never overtakes the
// input, but EVP_DecodeBlock does not promise to work in place.
bool decodeBase64InPlace(QByteArray &buffer)
{
    const QByteArrayView text = QByteArrayView(buffer).trimmed();
    const std::optional<int> padding = base64Shape(text);
    if (!padding)
        return false;
    const qsizetype offset = text.data() - buffer.constData();
    const qsizetype n = text.size();
    constexpr qsizetype kPiece = 64 * 1024; // a multiple of 4
    const auto decoded = std::make_unique_for_overwrite<unsigned char[]>(kPiece / 4 * 3);
    char *data = buffer.data();
    qsizetype written = 0;
    for (qsizetype i = 0; i < n; i += kPiece) {
        const qsizetype length = std::min(kPiece, n - i);
        const int got = EVP_DecodeBlock(
            decoded.get(), reinterpret_cast<const unsigned char *>(data + offset + i), int(length));
        if (got < 0)
            return false;
        std::memcpy(data + written, decoded.get(), size_t(got));
        written += got;
    }
    if (written < *padding)
        return false;
    buffer.resize(written - *padding);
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

// The part of a decryption after the context has its key and nonce: the
// bytes and the tag check.
OpenResult finishGcm(EVP_CIPHER_CTX *ctx, const unsigned char *in, qsizetype length,
                     const unsigned char *tagBytes, unsigned char *out, qsizetype &written)
{
    std::array<unsigned char, CryptoService::kTagBytes> tag;
    std::copy_n(tagBytes, tag.size(), tag.begin());
    int updated = 0;
    if (EVP_DecryptUpdate(ctx, out, &updated, in, int(length)) != 1)
        return OpenResult::Internal;
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(tag.size()), tag.data()) != 1)
        return OpenResult::Internal;
    int finalLength = 0;
    if (EVP_DecryptFinal_ex(ctx, out + updated, &finalLength) != 1)
        return OpenResult::BadTag;
    written = qsizetype(updated) + finalLength;
    return OpenResult::Ok;
}

// Decrypts `length` bytes at `in` to `out` (the same place, or one that does
// not overlap) and checks the tag; `written` receives the plaintext length.
OpenResult decryptGcm(QByteArrayView key, const unsigned char *nonce, const unsigned char *in,
                      qsizetype length, const unsigned char *tagBytes, unsigned char *out,
                      qsizetype &written)
{
    if (length > INT_MAX)
        return OpenResult::TooLarge;
    const std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    const EVP_CIPHER *cipher = aes256Gcm();
    if (!ctx || !cipher)
        return OpenResult::Internal;
    // GCM's default nonce length is the 12 bytes the format uses.
    if (EVP_DecryptInit_ex2(ctx.get(), cipher, reinterpret_cast<const unsigned char *>(key.data()),
                            nonce, nullptr) != 1)
        return OpenResult::Internal;
    return finishGcm(ctx.get(), in, length, tagBytes, out, written);
}

OpenResult openInto(QByteArrayView key, QByteArrayView sealed, QByteArray &out)
{
    constexpr qsizetype overhead = CryptoService::kNonceBytes + CryptoService::kTagBytes;
    if (sealed.size() < overhead)
        return OpenResult::TooShort;
    const qsizetype cipherLength = sealed.size() - overhead;
    if (cipherLength > INT_MAX)
        return OpenResult::TooLarge;
    const auto *bytes = reinterpret_cast<const unsigned char *>(sealed.data());
    const unsigned char *cipherText = bytes + CryptoService::kNonceBytes;
    out.resize(cipherLength);
    qsizetype written = 0;
    const OpenResult result =
        decryptGcm(key, bytes, cipherText, cipherLength, cipherText + cipherLength,
                   reinterpret_cast<unsigned char *>(out.data()), written);
    if (result != OpenResult::Ok) {
        out.clear(); // never hand out unauthenticated plaintext
        return result;
    }
    out.resize(written);
    return OpenResult::Ok;
}

// openInto over the sealed bytes' own buffer: the plaintext ends up at its front.
OpenResult openInPlace(QByteArrayView key, QByteArray &buffer)
{
    constexpr qsizetype overhead = CryptoService::kNonceBytes + CryptoService::kTagBytes;
    if (buffer.size() < overhead)
        return OpenResult::TooShort;
    const qsizetype cipherLength = buffer.size() - overhead;
    auto *bytes = reinterpret_cast<unsigned char *>(buffer.data());
    std::array<unsigned char, CryptoService::kNonceBytes> nonce;
    std::copy_n(bytes, nonce.size(), nonce.begin());
    unsigned char *cipherText = bytes + CryptoService::kNonceBytes;
    qsizetype written = 0;
    // Decrypted where it lies (EVP allows exactly the same place, not a
    // shifted one), then moved down over the nonce.
    const OpenResult result = decryptGcm(key, nonce.data(), cipherText, cipherLength,
                                         cipherText + cipherLength, cipherText, written);
    if (result != OpenResult::Ok) {
        buffer.clear();
        return result;
    }
    std::memmove(bytes, cipherText, size_t(written));
    buffer.resize(written);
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
    GzipInflater inflater(data, maxBytes);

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
    for (;;) {
        if (out.size() - JsonReader::kPadding - total <= 0) {
            const qsizetype wanted = std::min(out.size() * 2, maxBytes + 1 + JsonReader::kPadding);
            out.resize(std::max(wanted, total + JsonReader::kPadding + 1));
        }
        const qsizetype read =
            inflater.read(out.data() + total, out.size() - JsonReader::kPadding - total);
        if (read == 0)
            break;
        total += read;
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

QByteArray CryptoService::openCompressedPayload(QByteArray text) const
{
    const QByteArray keyBytes = key();
    if (!decodeBase64InPlace(text))
        fail(QStringLiteral("数据不是有效的 base64"));
    const OpenResult result = openInPlace(keyBytes, text);
    if (result != OpenResult::Ok)
        fail(openFailureText(result));
    // The base64 text took a third more room than its bytes: give it back.
    text.squeeze();
    return text;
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

void CryptoService::FieldOpener::ContextFree::operator()(evp_cipher_ctx_st *ctx) const
{
    EVP_CIPHER_CTX_free(ctx);
}

CryptoService::FieldOpener::FieldOpener(const CryptoService &crypto)
    : m_key(crypto.cachedKey())
{}

CryptoService::FieldOpener::~FieldOpener() = default;

std::optional<QString> CryptoService::FieldOpener::tryOpenText(QStringView text)
{
    // Base64 is ASCII: any other character fails here as its Latin-1
    // stand-in does in tryDecryptText.
    m_text.resize(text.size());
    char *out = m_text.data();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
        *out++ = char(c.unicode());
    }
    return tryOpen(m_text);
}

std::optional<QString> CryptoService::FieldOpener::tryOpen(QByteArrayView stored)
{
    if (m_key.size() != kKeyBytes)
        return std::nullopt;
    // Bytes outside ASCII are never base64, as their Latin-1 stand-ins
    // are not in tryDecryptText.
    if (!decodeBase64Into(stored, m_sealed))
        return std::nullopt;
    constexpr qsizetype overhead = kNonceBytes + kTagBytes;
    if (m_sealed.size() < overhead || m_sealed.size() - overhead > INT_MAX)
        return std::nullopt;
    if (!m_ctx) {
        m_ctx.reset(EVP_CIPHER_CTX_new());
        const EVP_CIPHER *cipher = aes256Gcm();
        if (!m_ctx || !cipher ||
            EVP_DecryptInit_ex2(m_ctx.get(), cipher,
                                reinterpret_cast<const unsigned char *>(m_key.constData()), nullptr,
                                nullptr) != 1) {
            m_ctx.reset();
            return std::nullopt;
        }
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_sealed.constData());
    const unsigned char *cipherText = bytes + kNonceBytes;
    const qsizetype cipherLength = m_sealed.size() - overhead;
    // A new nonce on the keyed context starts a fresh decryption, even after
    // one whose tag did not match.
    if (EVP_DecryptInit_ex2(m_ctx.get(), nullptr, nullptr, bytes, nullptr) != 1)
        return std::nullopt;
    m_plain.resize(cipherLength);
    qsizetype written = 0;
    if (finishGcm(m_ctx.get(), cipherText, cipherLength, cipherText + cipherLength,
                  reinterpret_cast<unsigned char *>(m_plain.data()), written) != OpenResult::Ok)
        return std::nullopt;
    return QString::fromUtf8(m_plain.constData(), written);
}
