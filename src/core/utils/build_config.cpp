/*
 * Reads each build setting from its environment variable, falling back to the value compiled in
 * through a LEXDRILL_DEFAULT_ macro.
 */
#include "utils/build_config.h"

#include <QtGlobal>

namespace {

QString setting(const char *name, const char *builtIn)
{
    const QByteArray value = qgetenv(name);
    // An empty variable counts as unset, so it cannot blank a built-in value.
    if (!value.isEmpty())
        return QString::fromUtf8(value);
    return QString::fromUtf8(builtIn);
}

} // namespace

namespace BuildConfig {

QString apiBaseUrl()
{
    return setting("LEXDRILL_API_BASE_URL", LEXDRILL_DEFAULT_API_BASE_URL);
}

QString downloadBaseUrl()
{
    return setting("LEXDRILL_DOWNLOAD_BASE_URL", LEXDRILL_DEFAULT_DOWNLOAD_BASE_URL);
}

QString userAgreementUrl()
{
    return setting("LEXDRILL_USER_AGREEMENT_URL", LEXDRILL_DEFAULT_USER_AGREEMENT_URL);
}

QString privacyPolicyUrl()
{
    return setting("LEXDRILL_PRIVACY_POLICY_URL", LEXDRILL_DEFAULT_PRIVACY_POLICY_URL);
}

QByteArray payloadKey()
{
    return setting("LEXDRILL_PAYLOAD_KEY", LEXDRILL_DEFAULT_PAYLOAD_KEY).toUtf8();
}

quint32 deviceIdMask()
{
    const QString text =
        setting("LEXDRILL_DEVICE_ID_MASK", LEXDRILL_DEFAULT_DEVICE_ID_MASK).trimmed();
    bool ok = false;
    // Base 0 reads 0x-prefixed hex, a leading 0 as octal and decimal otherwise; for example,
    // "0x10" gives 16.
    const quint32 value = text.toUInt(&ok, 0);
    // Text that does not parse gives the mask 0.
    return ok ? value : 0;
}

QString versionText()
{
    return setting("LEXDRILL_VERSION_TEXT", LEXDRILL_DEFAULT_VERSION_TEXT);
}

} // namespace BuildConfig
