#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

// Protects small secrets (the stored sign-in tokens) for the current user of
// this machine. Each platform supplies its own implementation; the result of
// protect() is only readable again through unprotect() for the same user.
class TokenProtector
{
public:
    virtual ~TokenProtector() = default;

    // nullopt when the secret could not be protected; the caller must then
    // not store it at all.
    virtual std::optional<QByteArray> protect(const QByteArray &plain) = 0;
    // nullopt when the data was not produced by protect() for this user, or
    // was altered.
    virtual std::optional<QByteArray> unprotect(const QByteArray &protectedData) = 0;

    // The implementation of the platform the program was built for.
    static std::unique_ptr<TokenProtector> create();
};
