/*
 * Builds the app's file paths from LEXDRILL_PROFILE_DIR when it is set, and from a platform
 * standard location otherwise, creating the folder before the path is returned.
 */
#include "utils/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace AppPaths {

QString profileDir()
{
    return QString::fromLocal8Bit(qgetenv("LEXDRILL_PROFILE_DIR"));
}

static QString ensured(const QString &dir)
{
    QDir().mkpath(dir);
    return dir;
}

QString databaseFile()
{
    const QString profile = profileDir();
    // Without a profile the database goes to the Documents folder, whereas the token key goes to
    // the app's data folder.
    const QString dir = profile.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                            : profile;
    // For example, profile /tmp/p gives /tmp/p/ followed by kDatabaseFileName.
    return ensured(dir) + QLatin1Char('/') + QLatin1String(kDatabaseFileName);
}

QString preferencesFile()
{
    const QString profile = profileDir();
    if (profile.isEmpty())
        return {};
    return ensured(profile) + QStringLiteral("/preferences.ini");
}

QString tokenKeyFile()
{
    const QString profile = profileDir();
    const QString dir = profile.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                            : profile;
    return ensured(dir) + QStringLiteral("/token.key");
}

} // namespace AppPaths
