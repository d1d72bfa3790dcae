#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class TokenProtector;

// Every key the application keeps in the preferences store.
namespace PrefKey {
inline const QString accessToken = QStringLiteral("access_token");
inline const QString refreshToken = QStringLiteral("refresh_token");
inline const QString nickname = QStringLiteral("nickname");
inline const QString isLocalMode = QStringLiteral("is_local_mode");
inline const QString selectedBookId = QStringLiteral("selected_book_id");
inline const QString dailyNewWordsLimit = QStringLiteral("daily_new_words_limit");
inline const QString autoPlayWord = QStringLiteral("auto_play_word");
inline const QString ttsAccent = QStringLiteral("tts_accent");
inline const QString studyOrder = QStringLiteral("study_order");
inline const QString themeMode = QStringLiteral("theme_mode");
inline const QString lastSyncTime = QStringLiteral("last_sync_time");
inline const QString lastLogSyncDate = QStringLiteral("last_log_sync_date");
inline const QString privacyAgreed = QStringLiteral("privacy_agreed");
inline const QString customBaseUrl = QStringLiteral("custom_base_url");
inline const QString analyticsDeviceId = QStringLiteral("analytics_device_id");
// The local clock's moment of the last successful read of changed progress
// rows (UTC ISO-8601). Rows are picked by it rather than by the server's
// last_sync_time, whose clock may run ahead of this device's.
inline const QString syncDirtyWatermark = QStringLiteral("sync_dirty_watermark");
} // namespace PrefKey

// The process-wide key-value preferences store. In profile mode
// (LEXDRILL_PROFILE_DIR) an INI file in the profile; otherwise the platform's
// native settings of "lanchuan"/"lexdrill".
//
// The two token keys are secrets: text()/setText() on them transparently
// protect and unprotect with the platform's TokenProtector, so they are never
// written in the clear. A token left in the clear by an older version is
// returned as it is and rewritten protected; a protected value that cannot be
// unprotected reads as absent.
class Preferences
{
public:
    static Preferences &instance();

    bool contains(const QString &key);

    // Typed reads. The plain forms fall back to the key's default (see
    // defaultValue), the optional forms give nullopt when nothing usable is stored.
    QString text(const QString &key);
    std::optional<QString> optionalText(const QString &key);
    int intValue(const QString &key);
    // nullopt also for a stored number outside the int range.
    std::optional<int> optionalInt(const QString &key);
    // For ids (selected_book_id), which are 64-bit.
    std::optional<qint64> optionalInt64(const QString &key);
    bool boolValue(const QString &key);

    void setText(const QString &key, const QString &value);
    void setInt(const QString &key, qint64 value);
    void setBool(const QString &key, bool value);
    void remove(const QString &key);

    // The default of a key when absent: 20, true, "us", "interleaved",
    // "light", "" or false as the key table says; an invalid QVariant for keys
    // without a default.
    static QVariant defaultValue(const QString &key);
    static bool isTokenKey(const QString &key);

    // Test hook: forgets the open store and key so that the next access opens
    // the current profile's files.
    static void resetForTests();

private:
    Preferences();
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    QSettings &settings();
    TokenProtector &protector();
    std::optional<QString> readToken(const QString &key);
    void writeToken(const QString &key, const QString &token);
    void persist();

    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<TokenProtector> m_protector;
};
