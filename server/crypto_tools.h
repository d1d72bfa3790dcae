#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small wrappers over OpenSSL for tokens, identifiers and content hashes.
namespace CryptoTools {

std::string randomBytes(std::size_t count); // CSPRNG; throws when it fails
std::string randomHex(std::size_t byteCount);
std::string sha256Hex(std::string_view data);
std::string base64Encode(std::string_view data); // standard alphabet, padded, one line

} // namespace CryptoTools
