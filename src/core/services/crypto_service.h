#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>
#include <QString>
#include <QStringView>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

struct evp_cipher_ctx_st;

// A payload that cannot be decrypted; the message says why ("解密失败: ...").
class CryptoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Decrypts the server's payloads: base64 of a 12-byte nonce followed by
// AES-256-GCM ciphertext and its 16-byte tag (no associated data); book
// contents and JSON objects are gzip-compressed UTF-8 JSON inside, single
// texts are plain UTF-8. Safe to use from any thread.
class CryptoService
{
public:
    static constexpr qsizetype kKeyBytes = 32;
    static constexpr qsizetype kNonceBytes = 12;
    static constexpr qsizetype kTagBytes = 16;
    // Ceiling on inflated JSON, so a hostile or broken payload fails instead
    // of exhausting memory. Real books are a few megabytes; the download
    // inflates book contents a piece at a time, so there it bounds the work.
    static constexpr qsizetype kDefaultMaxInflatedBytes = qsizetype(64) * 1024 * 1024;
    // Payloads read into one tree (supplements, decryptBookData) cost many
    // times their text: a lower ceiling, and a bound on the values and
    // depth of the tree.
    static constexpr qsizetype kMaxTreeInflatedBytes = qsizetype(16) * 1024 * 1024;
    static constexpr qsizetype kMaxTreeValues = 2000000;
    static constexpr int kMaxTreeDepth = 32;
    static constexpr qsizetype kMaxArrayElements = 200000;
    static constexpr qsizetype kMaxArrayElementBytes = qsizetype(1) << 20;

    static CryptoService &instance();

    // An array of objects (book contents) as one tree, for tools and tests;
    // the download reads the words as it inflates them (openCompressedPayload).
    // Throws CryptoError.
    QVariantList decryptBookData(const QString &payload) const;
    // An object (mnemonic supplement). Throws CryptoError.
    QVariantMap decryptJsonObject(const QString &payload) const;
    // The inflated JSON bytes of a book or object payload, unparsed, for
    // callers that parse straight into their own records. Throws CryptoError.
    QByteArray decryptJsonBytes(const QString &payload) const;
    // The gzip data inside a payload given as its base64 text, decoded and
    // authenticated in the text's own buffer (no copy of the payload) but not
    // inflated, for callers that inflate as they read (GzipInflater) within
    // maxInflatedBytes(). Throws CryptoError.
    QByteArray openCompressedPayload(QByteArray text) const;
    qsizetype maxInflatedBytes() const { return m_maxInflatedBytes.load(); }
    // A single text; invalid UTF-8 becomes U+FFFD. Throws CryptoError.
    QString decryptText(const QString &payload) const;
    // decryptText without the error: nullopt when the value does not decrypt,
    // which for a stored word field means it is clear text.
    std::optional<QString> tryDecryptText(QStringView payload) const;

    // tryDecryptText for the many fields of one read, given as their stored
    // UTF-8 bytes: the key is read and the cipher set up once, not per
    // field, which is most of the cost of a short field. One thread at a time.
    class FieldOpener
    {
    public:
        explicit FieldOpener(const CryptoService &crypto = instance());
        ~FieldOpener();
        FieldOpener(const FieldOpener &) = delete;
        FieldOpener &operator=(const FieldOpener &) = delete;

        std::optional<QString> tryOpen(QByteArrayView stored);
        // The same for a field already read as text.
        std::optional<QString> tryOpenText(QStringView text);

    private:
        struct ContextFree
        {
            void operator()(evp_cipher_ctx_st *ctx) const;
        };
        QByteArray m_key;
        std::unique_ptr<evp_cipher_ctx_st, ContextFree> m_ctx; // keyed on the first sealed field
        QByteArray m_text;                                     // reused from field to field
        QByteArray m_sealed;
        QByteArray m_plain;
    };

    // The steps, for callers that time or test them one by one. Each throws
    // CryptoError.
    static QByteArray decodeBase64(QByteArrayView text);
    static QByteArray openAesGcm(QByteArrayView key, QByteArrayView nonceCiphertextTag);
    // Inflates gzip data (one or more members) into a buffer with spare room
    // for the JSON reader; more than maxBytes of output is an error.
    static QByteArray gunzip(QByteArrayView data, qsizetype maxBytes);

    // Test hooks: forget the cached key (read again from the build settings on
    // next use) and restore the default inflate limit.
    void resetForTests();
    void setMaxInflatedBytesForTests(qsizetype maxBytes);

private:
    CryptoService() = default;
    CryptoService(const CryptoService &) = delete;
    CryptoService &operator=(const CryptoService &) = delete;

    QByteArray cachedKey() const;
    // The key bytes; throws CryptoError naming the setting when unusable.
    QByteArray key() const;
    QByteArray decryptToBytes(const QString &payload) const;
    QVariant decryptTree(const QString &payload) const;

    mutable QMutex m_keyMutex;
    mutable std::optional<QByteArray> m_key; // derived once, on first use
    std::atomic<qsizetype> m_maxInflatedBytes{kDefaultMaxInflatedBytes};
};
