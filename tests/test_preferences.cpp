/*
 * Checks the Preferences singleton against a throwaway TestProfile: key-table defaults, values
 * kept across Preferences::resetForTests (which stands for a restart), 64-bit integers, and
 * fallback when stored text cannot be parsed. Tokens are checked in their stored form: the raw INI
 * holds only an "enc1:" value with a fresh nonce per write, older clear values are rewritten on
 * first read, and damaged values read as absent. The anonymous helpers reach the INI file and key
 * file directly through QSettings, QFile and lstat, bypassing Preferences. Each test creates its
 * TestProfile before touching Preferences and calls resetForTests after any raw write, so the next
 * read comes from disk.
 */
#include "services/preferences.h"
#include "support/log_capture.h"
#include "support/test_profile.h"
#include "utils/app_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <functional>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// An unopenable or missing file yields an empty array, so a "does not contain" check on it passes
// without reading anything.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes straight into the profile's INI file, as an older version would have.
void writeRaw(const QString &key, const QString &value)
{
    // A second QSettings on the same INI path bypasses Preferences entirely; sync() flushes the
    // value to disk, and callers then reset Preferences so it reads the file anew.
    QSettings raw(AppPaths::preferencesFile(), QSettings::IniFormat);
    raw.setValue(key, value);
    raw.sync();
}

QString readRaw(const QString &key)
{
    // Returns the stored text exactly as written, so for a token this is the protected "enc1:"
    // form, not what optionalText gives back.
    QSettings raw(AppPaths::preferencesFile(), QSettings::IniFormat);
    return raw.value(key).toString();
}

#if defined(Q_OS_UNIX)
// lstat rather than stat, so a symbolic link at the path reports as a link and fails S_ISREG
// instead of describing its target; a failed call returns 0, which also fails S_ISREG.
mode_t fileMode(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}
#endif

} // namespace

TEST(Preferences, FreshProfileGivesTheKeyTableDefaults)
{
    TestProfile profile;
    Preferences &p = Preferences::instance();
    EXPECT_EQ(p.intValue(PrefKey::dailyNewWordsLimit), 20);
    EXPECT_TRUE(p.boolValue(PrefKey::autoPlayWord));
    EXPECT_EQ(p.text(PrefKey::ttsAccent), QStringLiteral("us"));
    EXPECT_EQ(p.text(PrefKey::studyOrder), QStringLiteral("interleaved"));
    EXPECT_EQ(p.text(PrefKey::themeMode), QStringLiteral("light"));
    EXPECT_EQ(p.text(PrefKey::nickname), QString());
    EXPECT_EQ(p.text(PrefKey::lastLogSyncDate), QString());
    EXPECT_FALSE(p.boolValue(PrefKey::isLocalMode));
    EXPECT_FALSE(p.boolValue(PrefKey::privacyAgreed));
    // The key name is streamed into the failure message so a failing iteration shows which
    // token-like key had a value.
    for (const QString &key : {PrefKey::accessToken, PrefKey::refreshToken, PrefKey::lastSyncTime,
                               PrefKey::customBaseUrl, PrefKey::analyticsDeviceId})
        EXPECT_FALSE(p.optionalText(key).has_value()) << key.toStdString();
    EXPECT_FALSE(p.optionalInt(PrefKey::selectedBookId).has_value());
}

TEST(Preferences, ValuesSurviveReopeningAndRemoveRestoresDefault)
{
    TestProfile profile;
    Preferences &p = Preferences::instance();
    p.setText(PrefKey::nickname, QStringLiteral("小明"));
    p.setInt(PrefKey::dailyNewWordsLimit, 35);
    p.setBool(PrefKey::autoPlayWord, false);
    p.setInt(PrefKey::selectedBookId, 7);

    // The test keeps using the reference p after the reset, so every read below goes through the
    // same instance, which has to reload from the file.
    Preferences::resetForTests(); // as after a restart
    EXPECT_EQ(p.text(PrefKey::nickname), QStringLiteral("小明"));
    EXPECT_EQ(p.intValue(PrefKey::dailyNewWordsLimit), 35);
    EXPECT_FALSE(p.boolValue(PrefKey::autoPlayWord));
    EXPECT_EQ(p.optionalInt(PrefKey::selectedBookId), 7);

    // Removing drops the stored value, so reads fall back to the key-table defaults of 20 and true
    // seen in the first test.
    p.remove(PrefKey::dailyNewWordsLimit);
    p.remove(PrefKey::autoPlayWord);
    EXPECT_EQ(p.intValue(PrefKey::dailyNewWordsLimit), 20);
    EXPECT_TRUE(p.boolValue(PrefKey::autoPlayWord));
}

TEST(Preferences, NumbersKeepTheirSixtyFourBits)
{
    TestProfile profile;
    Preferences &p = Preferences::instance();
    // 2^40 + 7 is 1099511627783, whose low 32 bits are just 7, so a silent truncation to int would
    // come back as 7 rather than as no value.
    const qint64 id = (qint64(1) << 40) + 7;
    p.setInt(PrefKey::selectedBookId, id);
    Preferences::resetForTests();
    EXPECT_EQ(p.optionalInt64(PrefKey::selectedBookId), id);
    // Too large for an int: unusable there, not cut to 7.
    EXPECT_EQ(p.optionalInt(PrefKey::selectedBookId), std::nullopt);
}

TEST(Preferences, UnreadableStoredNumbersAndFlagsFallBackToDefaults)
{
    TestProfile profile;
    // Neither stored text parses as its type: "many" is not a number and "perhaps" is not a
    // boolean.
    writeRaw(PrefKey::dailyNewWordsLimit, QStringLiteral("many"));
    writeRaw(PrefKey::autoPlayWord, QStringLiteral("perhaps"));
    Preferences::resetForTests();
    EXPECT_EQ(Preferences::instance().intValue(PrefKey::dailyNewWordsLimit), 20);
    EXPECT_TRUE(Preferences::instance().boolValue(PrefKey::autoPlayWord));
}

TEST(Preferences, TokensAreStoredOnlyInProtectedForm)
{
    TestProfile profile;
    LogCapture log;
    Preferences &p = Preferences::instance();
    // Distinctive plaintexts, so a plain substring search of the file and of the log lines finds
    // any leak.
    const QString access = QStringLiteral("eyJhbGciOi.access-secret-4711");
    const QString refresh = QStringLiteral("refresh-secret-0815");
    p.setText(PrefKey::accessToken, access);
    p.setText(PrefKey::refreshToken, refresh);

    // The whole file is searched, not just the token keys, so the plaintext may not appear under
    // any key.
    const QByteArray stored = fileBytes(AppPaths::preferencesFile());
    EXPECT_FALSE(stored.contains(access.toUtf8()));
    EXPECT_FALSE(stored.contains(refresh.toUtf8()));
    EXPECT_TRUE(readRaw(PrefKey::accessToken).startsWith(QStringLiteral("enc1:")));

    // Each write uses a fresh nonce, so equal tokens do not look equal.
    const QString firstForm = readRaw(PrefKey::accessToken);
    // Same plaintext written a second time; only a new nonce can make the stored form differ.
    p.setText(PrefKey::accessToken, access);
    EXPECT_NE(readRaw(PrefKey::accessToken), firstForm);

    Preferences::resetForTests(); // the key is read back from its file
    EXPECT_EQ(p.optionalText(PrefKey::accessToken), access);
    EXPECT_EQ(p.optionalText(PrefKey::refreshToken), refresh);

    // Removing one token must leave the other one readable.
    p.remove(PrefKey::accessToken);
    EXPECT_FALSE(p.optionalText(PrefKey::accessToken).has_value());
    EXPECT_EQ(p.optionalText(PrefKey::refreshToken), refresh);

    // LogCapture collected every log line since the start of the test; none may carry either
    // plaintext.
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(access)) << line.toStdString();
        EXPECT_FALSE(line.contains(refresh)) << line.toStdString();
    }
}

TEST(Preferences, ClearTokenOfAnOlderVersionIsReadAndRewrittenProtected)
{
    TestProfile profile;
    LogCapture log;
    const QString legacy = QStringLiteral("legacy-clear-token-99");
    // A value without the "enc1:" prefix, as stored before tokens were protected.
    writeRaw(PrefKey::accessToken, legacy);
    Preferences::resetForTests();

    // Only a read happens between the reset and the file checks, so reading the clear value is
    // what rewrites it in protected form.
    EXPECT_EQ(Preferences::instance().optionalText(PrefKey::accessToken), legacy);
    EXPECT_FALSE(fileBytes(AppPaths::preferencesFile()).contains(legacy.toUtf8()));
    EXPECT_TRUE(readRaw(PrefKey::accessToken).startsWith(QStringLiteral("enc1:")));

    // The second reset reads back the rewritten protected value, which must still unprotect to the
    // same text.
    Preferences::resetForTests();
    EXPECT_EQ(Preferences::instance().optionalText(PrefKey::accessToken), legacy);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(legacy)) << line.toStdString();
}

TEST(Preferences, ProtectedTokenThatCannotBeUnprotectedReadsAsAbsent)
{
    TestProfile profile;
    Preferences &p = Preferences::instance();
    const QString token = QStringLiteral("token-under-attack");

    struct Case
    {
        const char *name;
        std::function<void()> damage;
    };
    // Each case first stores the token fresh through setText, then damages what is on disk before
    // the reset.
    const Case cases[] = {
        {"altered ciphertext",
         [] {
             QString value = readRaw(PrefKey::accessToken);
             // Six characters from the end lies inside the base64 body, away from the prefix;
             // toggling between 'A' and 'B' guarantees the character really changes.
             const qsizetype at = value.size() - 6;
             value[at] = value[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
             writeRaw(PrefKey::accessToken, value);
         }},
        {"not base64",
         [] {
             // '*' is outside the base64 alphabet, so the body cannot be decoded at all.
             writeRaw(PrefKey::accessToken, QStringLiteral("enc1:***"));
         }},
        {"too short",
         [] {
             // "AAAA" decodes to just three bytes.
             writeRaw(PrefKey::accessToken, QStringLiteral("enc1:AAAA"));
         }},
#if defined(Q_OS_UNIX)
        {"other key",
         [] {
             // With the key file gone, the stored value was protected under a key that is no
             // longer on disk.
             QFile::remove(AppPaths::tokenKeyFile());
         }},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.setText(PrefKey::accessToken, token);
        c.damage();
        Preferences::resetForTests();
        // Created after the reset, so it captures only the lines from the failing read: they must
        // name the key "access_token" but never the token itself.
        LogCapture log;
        EXPECT_FALSE(p.optionalText(PrefKey::accessToken).has_value());
        EXPECT_TRUE(log.contains(QStringLiteral("access_token")));
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
    }
}

#if defined(Q_OS_UNIX)
// The key file exists only where tokens are protected with our own key.
TEST(Preferences, TokenKeyFileIsPrivateFromTheStart)
{
    TestProfile profile;
    // Even with a permissive umask the key must never be readable by others.
    const mode_t previousMask = ::umask(0);
    Preferences::instance().setText(PrefKey::accessToken, QStringLiteral("t"));
    ::umask(previousMask);

    const mode_t mode = fileMode(AppPaths::tokenKeyFile());
    EXPECT_TRUE(S_ISREG(mode));
    EXPECT_EQ(mode & 0777, 0600u);
    // The key file holds exactly 32 bytes.
    EXPECT_EQ(QFileInfo(AppPaths::tokenKeyFile()).size(), 32);
}

TEST(Preferences, UntrustworthyKeyFileIsReplacedByAPrivateOne)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &keyFile, const QString &dir)> plant;
    };
    const Case cases[] = {
        {"readable by others",
         [](const QString &keyFile, const QString &) {
             // Adds read permission for others to an otherwise owner-only file.
             QFile::setPermissions(keyFile,
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
         }},
        {"wrong size",
         [](const QString &keyFile, const QString &) {
             // Appending one byte leaves the file at 33 bytes instead of 32.
             QFile file(keyFile);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x");
         }},
        {"symbolic link",
         [](const QString &keyFile, const QString &dir) {
             // The link points at an identical copy, so the content is still the old key and only
             // the link itself makes the file unacceptable.
             const QString elsewhere = dir + QStringLiteral("/elsewhere.key");
             QFile::copy(keyFile, elsewhere);
             QFile::remove(keyFile);
             ASSERT_TRUE(QFile::link(elsewhere, keyFile));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh profile per case, since each case leaves the key file damaged.
        TestProfile profile;
        Preferences &p = Preferences::instance();
        p.setText(PrefKey::accessToken, QStringLiteral("old-token"));
        const QString keyFile = AppPaths::tokenKeyFile();
        // The old key is read before the damage; comparing the new file's first 32 bytes keeps the
        // check to the key length even if a case lengthened the file.
        const QByteArray oldKey = fileBytes(keyFile);
        c.plant(keyFile, profile.path());
        Preferences::resetForTests();

        // The key cannot be trusted, so neither can what it protected.
        EXPECT_FALSE(p.optionalText(PrefKey::accessToken).has_value());
        // A new token written after the replacement must round-trip through a reset under the new
        // key.
        p.setText(PrefKey::accessToken, QStringLiteral("new-token"));
        Preferences::resetForTests();
        EXPECT_EQ(p.optionalText(PrefKey::accessToken), QStringLiteral("new-token"));

        const mode_t mode = fileMode(keyFile);
        EXPECT_TRUE(S_ISREG(mode));
        EXPECT_EQ(mode & 0777, 0600u);
        EXPECT_NE(fileBytes(keyFile).left(32), oldKey);
    }
}
#endif
