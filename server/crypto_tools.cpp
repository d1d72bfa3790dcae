/*
 * Thin wrappers over OpenSSL that produce random bytes, lower-case hex, SHA-256 digests as hex,
 * and standard Base64; `toHex` is shared by the hex results.
 */
#include "crypto_tools.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace {

std::string toHex(const unsigned char *data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, so the byte 0xA7 becomes "a7".
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0f]);
    }
    return text;
}

} // namespace

namespace CryptoTools {

std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    // A count of zero skips the generator and returns an empty string.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(count)) != 1)
        throw std::runtime_error("the random generator failed");
    return bytes;
}

std::string randomHex(std::size_t byteCount)
{
    const std::string bytes = randomBytes(byteCount);
    return toHex(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    return toHex(digest, sizeof digest);
}

std::string base64Encode(std::string_view data)
{
    // Four characters per started group of three bytes, e.g. 5 bytes give 8; the result is then
    // cut to the count the encoder reports.
    std::string text(4 * ((data.size() + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                        reinterpret_cast<const unsigned char *>(data.data()), int(data.size()));
    text.resize(std::size_t(written));
    return text;
}

} // namespace CryptoTools
