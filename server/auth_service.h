#pragma once

#include "server_store.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TokenPair
{
    std::string accessToken;
    std::string refreshToken;
};

// Issues and checks bearer tokens. Tokens are 32 random bytes in hex; only their SHA-256
// hashes are stored, so the database never holds a usable token.
class AuthService
{
public:
    AuthService(ServerStore &store, int accessTtlSeconds);

    TokenPair issue(std::int64_t userId);

    // The user of an "Authorization: Bearer <access token>" header. Throws HttpError 401
    // (missing, unknown or expired token) or 403 (deleted account).
    std::int64_t requireUser(std::string_view authorizationHeader);

    // A new access token for a refresh token; throws HttpError 401 or 403 like requireUser.
    std::string refresh(std::string_view authorizationHeader);

private:
    std::string issueAccessToken(std::int64_t userId);

    ServerStore &m_store;
    std::int64_t m_accessTtlMicros;
};
