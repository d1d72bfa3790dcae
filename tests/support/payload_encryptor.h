#pragma once

#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QString>
#endif

// The server side of the payload format, for tests and benchmarks: base64 of
// a random 12-byte nonce, AES-256-GCM ciphertext and its 16-byte tag, with
// optional gzip inside. The app itself never encrypts. The core functions use
// only the standard library, OpenSSL and zlib so that a non-Qt program can
// compile this file too. Failures throw std::runtime_error.
namespace PayloadEncryptor {

std::string gzip(std::string_view bytes, int level = 6);
std::string base64(std::string_view bytes);
// nonce + ciphertext + tag, not yet base64.
std::string seal(std::string_view key, std::string_view plain);
// The full payload text.
std::string encrypt(std::string_view key, std::string_view plain, bool compress);

#ifdef QT_CORE_LIB
inline std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

inline QByteArray gzip(const QByteArray &bytes, int level = 6)
{
    return QByteArray::fromStdString(gzip(view(bytes), level));
}

// Encrypts raw bytes (gzip them first when compress is set).
inline QString encryptBytes(const QByteArray &key, const QByteArray &bytes, bool compress)
{
    return QString::fromStdString(encrypt(view(key), view(bytes), compress));
}

// A single word field: plain UTF-8, not compressed.
inline QString encryptText(const QByteArray &key, const QString &text)
{
    return encryptBytes(key, text.toUtf8(), false);
}

// Book contents or a JSON object: gzip-compressed UTF-8 JSON.
inline QString encryptJson(const QByteArray &key, const QByteArray &json)
{
    return encryptBytes(key, json, true);
}
#endif

} // namespace PayloadEncryptor
