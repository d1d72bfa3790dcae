#pragma once

#include <string>
#include <string_view>

// Seals JSON for the app: gzip (RFC 1952), then AES-256-GCM under the shared payload key
// with a fresh 12-byte nonce, written as base64(nonce | ciphertext | 16-byte tag).
class PayloadCipher
{
public:
    // The key text must be 32 ASCII letters or digits; its bytes are the AES key.
    explicit PayloadCipher(std::string keyText);

    static bool isValidKey(std::string_view keyText);

    std::string seal(std::string_view json) const;

    static std::string gzip(std::string_view data);

private:
    std::string m_key;
};
