/*
 * Validates the payload key and turns JSON into the sealed form sent to the app. seal gzips the
 * text, encrypts it with AES-256-GCM under the key text's 32 bytes and a random 12-byte nonce,
 * appends the tag and base64-encodes nonce, ciphertext and tag together. gzip is a single-call
 * deflate with the gzip wrapper and can be used on its own.
 */
#include "payload_cipher.h"

#include "crypto_tools.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;

// Explicit ASCII ranges, independent of the locale, unlike isalnum.
bool isAsciiAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// Throws invalid_argument for a bad key; main checks isValidKey first so that it can report the
// problem as a configuration error.
PayloadCipher::PayloadCipher(std::string keyText)
    : m_key(std::move(keyText))
{
    if (!isValidKey(m_key))
        throw std::invalid_argument("the payload key must be 32 ASCII letters or digits");
}

bool PayloadCipher::isValidKey(std::string_view keyText)
{
    if (keyText.size() != kKeyLength)
        return false;
    for (char c : keyText) {
        if (!isAsciiAlphanumeric(c))
            return false;
    }
    return true;
}

std::string PayloadCipher::gzip(std::string_view data)
{
    z_stream stream{};
    // 15 window bits + 16 selects the gzip wrapper instead of zlib's own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("gzip: cannot initialise");
    // deflateBound gives room for the whole output, which lets one Z_FINISH call complete the
    // stream; otherwise deflate would not return Z_STREAM_END and the call throws.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd releases the stream.
    const std::size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip: compression failed");
    out.resize(produced);
    return out;
}

std::string PayloadCipher::seal(std::string_view json) const
{
    const std::string plain = gzip(json);
    // A new random nonce for every seal, since GCM must never reuse a nonce under the same key.
    const std::string nonce = CryptoTools::randomBytes(kNonceLength);

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("cipher: out of memory");
    const auto *key = reinterpret_cast<const unsigned char *>(m_key.data());
    const auto *iv = reinterpret_cast<const unsigned char *>(nonce.data());
    // The cipher is chosen first so that the IV length can be set to 12 bytes before the key and
    // IV are supplied.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceLength), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, iv) != 1)
        throw std::runtime_error("cipher: cannot initialise AES-256-GCM");

    std::string sealed = nonce;
    // GCM produces exactly as many ciphertext bytes as plaintext bytes, so the buffer holds nonce,
    // ciphertext and a 16-byte tag right after it.
    sealed.resize(kNonceLength + plain.size() + kTagLength);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data()) + kNonceLength;
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out, &written,
                          reinterpret_cast<const unsigned char *>(plain.data()),
                          int(plain.size())) != 1)
        throw std::runtime_error("cipher: encryption failed");
    int finalWritten = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1)
        throw std::runtime_error("cipher: encryption failed");
    const std::size_t cipherLength = std::size_t(written + finalWritten);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagLength), out + cipherLength) !=
        1)
        throw std::runtime_error("cipher: cannot read the tag");
    // Example: a 1000-byte gzip stream gives 12 + 1000 + 16 = 1028 bytes before base64.
    sealed.resize(kNonceLength + cipherLength + kTagLength);
    return CryptoTools::base64Encode(sealed);
}
