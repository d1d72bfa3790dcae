#pragma once

#include <string>
#include <string_view>

// Account passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes, slow on purpose so
// that a stolen server.db does not give the passwords away cheaply. The stored text names
// its method and iteration count, so that the cost can be raised later.
namespace PasswordHash {

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" with a fresh random salt.
std::string make(std::string_view password);

// True when `password` matches a text made by make(); false for any other text.
bool verify(std::string_view password, std::string_view stored);

} // namespace PasswordHash
