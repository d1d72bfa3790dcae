#pragma once

#include "platform/token_protector.h"

// Windows: the system's per-user data protection (DPAPI). Only the same
// Windows account can unprotect; no key is kept by the application.
class DpapiTokenProtector : public TokenProtector
{
public:
    std::optional<QByteArray> protect(const QByteArray &plain) override;
    std::optional<QByteArray> unprotect(const QByteArray &protectedData) override;
};
