/*
 * Lets one test drive several devices of a learner against process-wide singletons by pointing
 * them at each device's temporary profile in turn. The constructor and destructor call use()
 * before creating or destroying the TestApp, so its start-up and teardown touch this device's
 * store and preferences.
 */
#include "support/sync_devices.h"

#include "services/api_service.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "support/app_provider_test_access.h"
#include "support/study_seed.h"
#include "utils/app_paths.h"

#include <QCoroTask>
#include <QJsonObject>

SyncDevice::SyncDevice()
{
    use();
    m_app = std::make_unique<TestApp>();
}

SyncDevice::~SyncDevice()
{
    use();
    m_app.reset();
}

void SyncDevice::use()
{
    // The profile variable is set before the store and preferences are reset, so they reopen
    // inside this device's folder.
    qputenv("LEXDRILL_PROFILE_DIR", m_dir.path().toLocal8Bit());
    DbService::instance().resetForTests(m_dir.path() + QLatin1Char('/') +
                                        QLatin1String(AppPaths::kDatabaseFileName));
    Preferences::resetForTests();
    ApiService &api = ApiService::instance();
    api.resetForTests();
    // Waits for the client's init so requests after the switch start from this profile's state.
    QCoro::waitFor(api.init());
}

QByteArray SyncDevice::signIn(const ReferenceServer &server, const QString &nickname)
{
    const QJsonObject reply =
        server.control(QStringLiteral("issue-token"), {{QStringLiteral("nickname"), nickname}});
    const QString access = reply.value(QStringLiteral("token")).toString();
    Preferences::instance().setText(PrefKey::accessToken, access);
    Preferences::instance().setText(PrefKey::refreshToken,
                                    reply.value(QStringLiteral("refresh_token")).toString());
    AppProviderTestAccess::setSignedIn(*m_app, nickname);
    return access.toUtf8();
}

void SyncDevice::addBook(qint64 bookId, qint64 firstId, int count)
{
    StudySeed::onDb([=](SQLite::Database &db) {
        StudySeed::addBook(db, bookId, count);
        StudySeed::addWords(db, bookId, firstId, count);
        StudySeed::putUnlearned(db, bookId, firstId, count);
        // Rows whose next_review is empty get a fixed text instead.
        db.exec("UPDATE progress SET next_review = '2020-01-01T00:00:00.000' "
                "WHERE next_review = ''");
    });
}
