#pragma once

#include <QByteArray>
#include <QString>

// Values fixed at build time (CMake cache options). Each can be overridden at
// run time by the environment variable of the same name, which is how tests
// and the demo point the app at a loopback server.
namespace BuildConfig {

QString apiBaseUrl();       // LEXDRILL_API_BASE_URL
QString downloadBaseUrl();  // LEXDRILL_DOWNLOAD_BASE_URL
QString userAgreementUrl(); // LEXDRILL_USER_AGREEMENT_URL
QString privacyPolicyUrl(); // LEXDRILL_PRIVACY_POLICY_URL
QByteArray payloadKey();    // LEXDRILL_PAYLOAD_KEY; empty when the build has none
quint32 deviceIdMask();     // LEXDRILL_DEVICE_ID_MASK (decimal or 0x-prefixed hex)
QString versionText();      // LEXDRILL_VERSION_TEXT

} // namespace BuildConfig
