/*
 * Produces the payload format from raw byte strings in three steps: optional gzip, then
 * AES-256-GCM sealing with a fresh random nonce, then base64. seal sizes one buffer up front for
 * nonce, ciphertext and tag, so the cipher writes each part in place. The OpenSSL context is freed
 * by a unique_ptr on every path, including when an exception is thrown.
 */
#include "support/payload_encryptor.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace PayloadEncryptor {

namespace {

// 12 bytes is GCM's default IV length, so the init call needs no separate IV-length control.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char *bytesOf(std::string_view s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

} // namespace

std::string gzip(std::string_view bytes, int level)
{
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of the zlib
    // wrapper.
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound is an upper bound for the whole output, so a single Z_FINISH call can complete
    // the stream. The buffer is then shrunk to total_out.
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = const_cast<Bytef *>(bytesOf(bytes));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

std::string base64(std::string_view bytes)
{
    // Four characters for every three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes. For example, 5 bytes give 8 + 1 = 9, and the buffer is resized to the 8 that the
    // call returns.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytesOf(bytes),
                                  int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string seal(std::string_view key, std::string_view plain)
{
    if (key.size() != 32)
        throw std::runtime_error("the payload key must be 32 bytes");
    // For a 10-byte plaintext the buffer is 12 + 10 + 16 = 38 bytes.
    std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    if (RAND_bytes(nonce, int(kNonceBytes)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    const std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // GCM emits as many ciphertext bytes as there are plaintext bytes, so the ciphertext ends at
    // plain.size() and the tag is written directly after it.
    unsigned char *cipherText = nonce + kNonceBytes;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipherText, &length, bytesOf(plain), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes),
                            cipherText + length + finalLength) != 1)
        throw std::runtime_error("AES-256-GCM encryption failed");
    return out;
}

std::string encrypt(std::string_view key, std::string_view plain, bool compress)
{
    // Compression happens before encryption because ciphertext does not compress.
    if (compress)
        return base64(seal(key, gzip(plain)));
    return base64(seal(key, plain));
}

} // namespace PayloadEncryptor
