/*
 * Backs the preferences store with a QSettings opened on first access and a TokenProtector created
 * on first token use. The typed getters fall back to the default table when a value is absent or
 * unparsable. Every setter, and remove, writes and then syncs to disk at once. Token keys go
 * through writeToken and readToken, which store only prefixed, base64-encoded protected bytes and
 * convert a clear-text value on its first read.
 */
#include "services/preferences.h"

#include "platform/token_protector.h"
#include "utils/app_paths.h"
#include "utils/log.h"

#include <QHash>

#include <limits>

namespace {

// Marks a token stored in protected form; anything else under a token key was
// written in the clear by an older version.
const QString kProtectedPrefix = QStringLiteral("enc1:");

// Keys missing from the table, such as the tokens or selected_book_id, get an invalid QVariant,
// which reads as empty text, 0 or false.
const QHash<QString, QVariant> &defaults()
{
    static const QHash<QString, QVariant> table = {
        {PrefKey::nickname, QString()},
        {PrefKey::isLocalMode, false},
        {PrefKey::dailyNewWordsLimit, 20},
        {PrefKey::autoPlayWord, true},
        {PrefKey::ttsAccent, QStringLiteral("us")},
        {PrefKey::studyOrder, QStringLiteral("interleaved")},
        {PrefKey::themeMode, QStringLiteral("light")},
        {PrefKey::lastLogSyncDate, QString()},
        {PrefKey::privacyAgreed, false},
    };
    return table;
}

// Accepts a real bool, or the texts true/false/1/0 in any case and with surrounding spaces; "yes"
// or "2" gives nullopt, so boolValue uses the default.
std::optional<bool> parseBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace

Preferences &Preferences::instance()
{
    static Preferences preferences;
    return preferences;
}

Preferences::Preferences() = default;
Preferences::~Preferences() = default;

void Preferences::resetForTests()
{
    // Dropping both makes the next settings() or protector() call create them again, picking up
    // whatever preferences file path is current.
    Preferences &p = instance();
    p.m_settings.reset();
    p.m_protector.reset();
}

QSettings &Preferences::settings()
{
    if (!m_settings) {
        const QString file = AppPaths::preferencesFile();
        // An empty path means there is no profile file, so the platform's native store is used.
        if (file.isEmpty())
            m_settings =
                std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("lanchuan"), QStringLiteral("lexdrill"));
        else
            m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    return *m_settings;
}

TokenProtector &Preferences::protector()
{
    if (!m_protector)
        m_protector = TokenProtector::create();
    return *m_protector;
}

void Preferences::persist()
{
    // Written at once: a crash must not lose a sign-in or a setting.
    settings().sync();
    // A failed sync is only logged; the setter still returns normally.
    if (settings().status() != QSettings::NoError)
        logLine(QStringLiteral("[Preferences] 保存偏好设置失败: ") + settings().fileName());
}

QVariant Preferences::defaultValue(const QString &key)
{
    return defaults().value(key);
}

bool Preferences::isTokenKey(const QString &key)
{
    return key == PrefKey::accessToken || key == PrefKey::refreshToken;
}

bool Preferences::contains(const QString &key)
{
    // A token counts as present only when it can be read back: an undecodable one is absent, and a
    // clear-text one is rewritten as a side effect of this check.
    if (isTokenKey(key))
        return readToken(key).has_value();
    return settings().contains(key);
}

std::optional<QString> Preferences::optionalText(const QString &key)
{
    if (isTokenKey(key))
        return readToken(key);
    const QVariant value = settings().value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

QString Preferences::text(const QString &key)
{
    // Example: an unset nickname gives the table's empty string, and an unset theme_mode gives
    // "light".
    return optionalText(key).value_or(defaultValue(key).toString());
}

std::optional<qint64> Preferences::optionalInt64(const QString &key)
{
    const QVariant value = settings().value(key);
    // Token keys never read as numbers, because what is stored for them is the protected form.
    if (!value.isValid() || isTokenKey(key))
        return std::nullopt;
    bool ok = false;
    // Text such as "abc" fails the conversion and gives nullopt rather than 0.
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<int> Preferences::optionalInt(const QString &key)
{
    // A stored number that does not fit is unusable, not cut to 32 bits.
    const std::optional<qint64> number = optionalInt64(key);
    // Example: a stored 3000000000 is above 2147483647, so intValue falls back to the default
    // instead of returning a wrapped negative number.
    if (!number || *number < std::numeric_limits<int>::min() ||
        *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

int Preferences::intValue(const QString &key)
{
    return optionalInt(key).value_or(defaultValue(key).toInt());
}

bool Preferences::boolValue(const QString &key)
{
    const QVariant value = settings().value(key);
    // Token keys skip straight to the default, so a stored secret is never read as a flag.
    if (value.isValid() && !isTokenKey(key)) {
        if (const std::optional<bool> flag = parseBool(value))
            return *flag;
    }
    return defaultValue(key).toBool();
}

void Preferences::setText(const QString &key, const QString &value)
{
    if (isTokenKey(key)) {
        writeToken(key, value);
        return;
    }
    settings().setValue(key, value);
    persist();
}

void Preferences::setInt(const QString &key, qint64 value)
{
    if (isTokenKey(key)) {
        writeToken(key, QString::number(value));
        return;
    }
    // Stored as a 64-bit value, so ids beyond the int range come back unchanged through
    // optionalInt64.
    settings().setValue(key, QVariant::fromValue<qlonglong>(value));
    persist();
}

void Preferences::setBool(const QString &key, bool value)
{
    if (isTokenKey(key)) {
        writeToken(key, value ? QStringLiteral("true") : QStringLiteral("false"));
        return;
    }
    settings().setValue(key, value);
    persist();
}

void Preferences::remove(const QString &key)
{
    // Also used for token keys; it removes the protected value directly.
    settings().remove(key);
    persist();
}

void Preferences::writeToken(const QString &key, const QString &token)
{
    // An empty optional from protect means the token could not be protected.
    const std::optional<QByteArray> sealed = protector().protect(token.toUtf8());
    if (!sealed) {
        // Never fall back to the clear text: without protection the token is
        // simply not kept, and the next start asks for a new sign-in.
        logLine(QStringLiteral("[Preferences] 无法加密保存 ") + key +
                QStringLiteral("，已放弃保存"));
        settings().remove(key);
    } else {
        // The prefix followed by base64 keeps the value plain text in both the INI and the native
        // format.
        settings().setValue(key, kProtectedPrefix + QString::fromLatin1(sealed->toBase64()));
    }
    persist();
}

std::optional<QString> Preferences::readToken(const QString &key)
{
    const QVariant value = settings().value(key);
    if (!value.isValid())
        return std::nullopt;
    const QString stored = value.toString();
    if (!stored.startsWith(kProtectedPrefix)) {
        // Written in the clear by an older version: use it, and keep it
        // protected from now on.
        logLine(QStringLiteral("[Preferences] 发现明文保存的 ") + key +
                QStringLiteral("，改为加密保存"));
        // The clear text is replaced on its first read; if protection fails here the key is
        // removed instead, yet this call still returns the token.
        writeToken(key, stored);
        return stored;
    }
    // AbortOnBase64DecodingErrors turns malformed base64 into a failure rather than partial bytes,
    // so such a value reads as absent below.
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(kProtectedPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    std::optional<QByteArray> plain;
    if (decoded)
        plain = protector().unprotect(*decoded);
    // Bad base64 and a failed unprotect both end here; the stored value is left in place, not
    // removed.
    if (!plain) {
        logLine(QStringLiteral("[Preferences] 无法解密已保存的 ") + key +
                QStringLiteral("，视为未保存"));
        return std::nullopt;
    }
    return QString::fromUtf8(*plain);
}
