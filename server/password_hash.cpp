/*
 * Turns passwords into self-describing stored texts and checks passwords against them. make draws
 * a random salt, derives a PBKDF2-HMAC-SHA256 hash and joins method, iteration count, salt and
 * hash with "$". verify splits a stored text back into these four fields, rejects any malformed
 * field, re-derives with the stored salt and count, and compares the result in constant time. Hex
 * conversion and splitting are local helpers.
 */
#include "password_hash.h"

#include "crypto_tools.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace {

constexpr char kMethod[] = "pbkdf2-sha256";
// About a tenth of a second per attempt on a desktop core: negligible for a sign-in,
// costly for guessing.
constexpr int kIterations = 210000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Upper bound on the count read from a stored text, which limits how long a single verify can run
// on a crafted record.
constexpr int kMaxIterations = 10000000;

// Always yields 32 raw bytes; throws when OpenSSL reports a failure.
std::string derive(std::string_view password, std::string_view salt, int iterations)
{
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), int(salt.size()),
                          iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

// Lowercase, two digits per byte: the byte 0xA5 becomes "a5", so a 16-byte salt becomes 32
// characters.
std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 0x0f];
    }
    return text;
}

// Fails on odd lengths or non-hex pairs; base-16 from_chars also accepts uppercase digits.
bool fromHex(std::string_view text, std::string &bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        // The end check requires both characters of a pair to be consumed, so "4g" is rejected
        // rather than read as 4.
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (error != std::errc() || end != text.data() + i + 2)
            return false;
        bytes += char(value);
    }
    return true;
}

// Keeps empty pieces: "a$$b" gives "a", "" and "b", and an empty text gives one empty piece. At
// the last piece, end is npos and substr clamps the count to the rest of the text.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

namespace PasswordHash {

std::string make(std::string_view password)
{
    // A fresh 16-byte salt per call, so the same password hashes to a different text each time.
    const std::string salt = CryptoTools::randomBytes(kSaltBytes);
    return std::string(kMethod) + "$" + std::to_string(kIterations) + "$" + toHex(salt) + "$" +
           toHex(derive(password, salt, kIterations));
}

bool verify(std::string_view password, std::string_view stored)
{
    const std::vector<std::string_view> parts = split(stored, '$');
    // Exactly four fields, so a text with an extra "$" or another method name fails without any
    // hashing.
    if (parts.size() != 4 || parts[0] != kMethod)
        return false;
    int iterations = 0;
    const auto [end, error] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    std::string salt;
    std::string expected;
    // The count must be a whole number from 1 to kMaxIterations, and the hash must decode to
    // exactly 32 bytes; the salt may have any even hex length.
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 ||
        iterations > kMaxIterations || !fromHex(parts[2], salt) || !fromHex(parts[3], expected) ||
        expected.size() != kHashBytes)
        return false;
    const std::string actual = derive(password, salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes first differ.
    return CRYPTO_memcmp(actual.data(), expected.data(), kHashBytes) == 0;
}

} // namespace PasswordHash
