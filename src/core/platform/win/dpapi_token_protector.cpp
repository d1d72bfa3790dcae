/*
 * Protects and unprotects secrets with Windows DPAPI, passing the data and a fixed entropy string
 * as DATA_BLOBs. The system returns its own allocation, which takeBlob copies into a QByteArray
 * and frees.
 */
#include "platform/win/dpapi_token_protector.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <wincrypt.h>

namespace {

// Separates our blobs from other programs' DPAPI data of the same user.
const char kEntropy[] = "lexdrill-token-v1";

DATA_BLOB blobOf(const QByteArray &data)
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(data.size());
    // The blob points into the array's storage without copying, so the array must outlive the
    // call; const_cast is needed only because the field is non-const.
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(data.constData()));
    return blob;
}

// Copies the output of the system call and frees it the way the API requires.
QByteArray takeBlob(DATA_BLOB &blob, bool wipe)
{
    QByteArray out(reinterpret_cast<const char *>(blob.pbData),
                   static_cast<qsizetype>(blob.cbData));
    // Only decrypted output is wiped, since protected output is already ciphertext.
    if (wipe)
        SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    blob.pbData = nullptr;
    return out;
}

} // namespace

std::unique_ptr<TokenProtector> TokenProtector::create()
{
    return std::make_unique<DpapiTokenProtector>();
}

std::optional<QByteArray> DpapiTokenProtector::protect(const QByteArray &plain)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(QByteArray::fromRawData(kEntropy, sizeof(kEntropy) - 1));
    DATA_BLOB out{};
    // unprotect must pass the same entropy bytes, or CryptUnprotectData fails;
    // CRYPTPROTECT_UI_FORBIDDEN keeps the call from prompting.
    if (!CryptProtectData(&in, L"lexdrill", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return std::nullopt;
    return takeBlob(out, false);
}

std::optional<QByteArray> DpapiTokenProtector::unprotect(const QByteArray &protectedData)
{
    // Empty input is refused before reaching the system call.
    if (protectedData.isEmpty())
        return std::nullopt;
    DATA_BLOB in = blobOf(protectedData);
    DATA_BLOB entropy = blobOf(QByteArray::fromRawData(kEntropy, sizeof(kEntropy) - 1));
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    return takeBlob(out, true);
}
