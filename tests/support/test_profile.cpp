/*
 * Creates the process's QApplication once and gives each test a temporary profile: the constructor
 * points the store, preferences and clock at it, and the destructor resets them and restores the
 * previous profile variable.
 */
#include "support/test_profile.h"

#include "services/db_service.h"
#include "services/preferences.h"
#include "utils/app_paths.h"
#include "utils/clock.h"

#include <QApplication>

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Suites never need a real display, also not while CTest lists them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they are static to outlive it; the
    // application is never deleted.
    static int argc = 1;
    static char name[] = "lexdrill-tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    Q_UNUSED(app);
    // Log lines print as the bare message with no prefix.
    qSetMessagePattern(QStringLiteral("%{message}"));
}

TestProfile::TestProfile()
    : m_previousProfile(qgetenv("LEXDRILL_PROFILE_DIR"))
{
    ensureApplication();
    qputenv("LEXDRILL_PROFILE_DIR", m_dir.path().toLocal8Bit());
    Clock::resetForTests();
    DbService::instance().resetForTests(databasePath());
    Preferences::resetForTests();
}

TestProfile::~TestProfile()
{
    DbService::instance().resetForTests();
    Preferences::resetForTests();
    Clock::resetForTests();
    if (m_previousProfile.isEmpty())
        qunsetenv("LEXDRILL_PROFILE_DIR");
    else
        qputenv("LEXDRILL_PROFILE_DIR", m_previousProfile);
}

QString TestProfile::databasePath() const
{
    return m_dir.path() + QLatin1Char('/') + QLatin1String(AppPaths::kDatabaseFileName);
}
