/*
 * Issues random hex bearer tokens, records only their SHA-256 hashes with the user and the token
 * kind, and checks incoming "Authorization" headers against those records. issue stores an access
 * token that expires after the configured lifetime and a refresh token with expiry 0. requireUser
 * and refresh share one path: bearerToken extracts the token, the hash is looked up under the
 * expected kind, and the owning user must still exist and not be deleted. Only requireUser checks
 * expiry; refresh hands back a fresh access token and leaves the refresh token stored.
 */
#include "auth_service.h"

#include "crypto_tools.h"
#include "json_tools.h"
#include "time_text.h"

namespace {

// Passed to randomHex for both access and refresh tokens, so both kinds come from the same number
// of random bytes.
constexpr std::size_t kTokenBytes = 32;

// The token of a "Bearer" header; empty when the header has another form.
std::string_view bearerToken(std::string_view header)
{
    // The scheme literal is lowercase, and only the header's ASCII capitals are folded, so "Bearer
    // ", "BEARER " and "bEaReR " all match.
    constexpr std::string_view scheme = "bearer ";
    // A header no longer than the scheme, such as exactly "Bearer ", yields empty, which callers
    // report as a missing token.
    if (header.size() <= scheme.size())
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = header[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != scheme[i])
            return {};
    }
    std::string_view token = header.substr(scheme.size());
    // Spaces on both sides of the token are trimmed: "Bearer   abc " gives "abc"; a tail of spaces
    // alone trims to empty.
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ')
        token.remove_suffix(1);
    return token;
}

} // namespace

// The seconds are widened to 64 bits before scaling, so 3600 s becomes 3,600,000,000 µs without
// overflowing int.
AuthService::AuthService(ServerStore &store, int accessTtlSeconds)
    : m_store(store)
    , m_accessTtlMicros(std::int64_t(accessTtlSeconds) * 1000000)
{}

std::string AuthService::issueAccessToken(std::int64_t userId)
{
    // The plain token is returned only to the caller; the store sees its hash, so the token cannot
    // be read back later.
    const std::string token = CryptoTools::randomHex(kTokenBytes);
    m_store.addToken(CryptoTools::sha256Hex(token), userId, TokenKind::Access,
                     TimeText::nowMicros() + m_accessTtlMicros);
    return token;
}

TokenPair AuthService::issue(std::int64_t userId)
{
    TokenPair pair;
    pair.accessToken = issueAccessToken(userId);
    pair.refreshToken = CryptoTools::randomHex(kTokenBytes);
    // Expiry 0 is stored for refresh tokens; requireUser treats 0 as never expiring, and refresh
    // checks no expiry at all.
    m_store.addToken(CryptoTools::sha256Hex(pair.refreshToken), userId, TokenKind::Refresh, 0);
    return pair;
}

std::int64_t AuthService::requireUser(std::string_view authorizationHeader)
{
    const std::string_view token = bearerToken(authorizationHeader);
    if (token.empty())
        throw HttpError(401, "missing access token");
    // The lookup is keyed by kind as well as hash, so presenting a refresh token here fails as an
    // invalid access token.
    const auto record = m_store.token(CryptoTools::sha256Hex(token), TokenKind::Access);
    if (!record)
        throw HttpError(401, "invalid access token");
    // A token counts as expired once its expiry is at or before now; 0 skips the check.
    if (record->expiresMicros != 0 && record->expiresMicros <= TimeText::nowMicros())
        throw HttpError(401, "access token expired");
    // A valid token whose user is gone or marked deleted gets 403, not 401.
    const auto user = m_store.user(record->userId);
    if (!user || user->deleted)
        throw HttpError(403, "account deleted");
    return record->userId;
}

std::string AuthService::refresh(std::string_view authorizationHeader)
{
    const std::string_view token = bearerToken(authorizationHeader);
    if (token.empty())
        throw HttpError(401, "missing refresh token");
    const auto record = m_store.token(CryptoTools::sha256Hex(token), TokenKind::Refresh);
    if (!record)
        throw HttpError(401, "invalid refresh token");
    const auto user = m_store.user(record->userId);
    if (!user || user->deleted)
        throw HttpError(403, "account deleted");
    // Only a new access token is issued; the refresh token stays stored and can be used again.
    return issueAccessToken(record->userId);
}
