#include "services/db_service.h"

#include "utils/app_paths.h"
#include "utils/log.h"

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <stdexcept>

DbService &DbService::instance()
{
    static DbService service;
    return service;
}

DbService::DbService()
    : m_bookDao(std::make_unique<BookDao>())
    , m_studyLogDao(std::make_unique<StudyLogDao>())
{
    // One thread that never expires: the connection stays on it.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

QCoro::Task<> DbService::database()
{
    co_await run([](SQLite::Database &) {});
}

QString DbService::databasePath() const
{
    return m_pathOverride.isEmpty() ? AppPaths::databaseFile() : m_pathOverride;
}

void DbService::resetForTests(const QString &path)
{
    // Runs on the database thread so no job sees a half-reset state.
    auto future = QtConcurrent::run(&m_pool, [this, path] {
        m_statements.clear();
        m_db.reset();
        m_pathOverride = path;
    });
    future.waitForFinished();
}

SQLite::Database &DbService::connection()
{
    if (!m_db)
        m_db = _initDatabase(databasePath());
    return *m_db;
}

namespace {

// Creation or upgrade, all or nothing: a failing step leaves the file as it was.
template <typename Steps> void inExclusiveTransaction(SQLite::Database &db, Steps steps)
{
    db.exec("BEGIN EXCLUSIVE");
    try {
        steps();
        db.exec("COMMIT");
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

[[noreturn]] void rethrowAsOpenFailure(const QString &path)
{
    const auto describe = [&path](const char *reason) {
        return QStringLiteral("无法打开数据库 %1: %2")
            .arg(path, QString::fromUtf8(reason))
            .toStdString();
    };
    try {
        throw;
    } catch (const SQLite::Exception &e) {
        // Keep the SQLite error codes for callers that look at them.
        throw SQLite::Exception(describe(e.what()), e.getErrorCode());
    } catch (const std::exception &e) {
        throw std::runtime_error(describe(e.what()));
    }
}

} // namespace

std::unique_ptr<SQLite::Database> DbService::_initDatabase(const QString &path)
{
    // Nothing here deletes or recreates the file: a file that is not a
    // database, or is damaged, fails with SQLite's reason and stays as it
    // is, and the next job tries again.
    try {
        auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Another process (a backup, a second instance) may hold a lock for
        // a moment: wait for it rather than failing the operation at once.
        db->setBusyTimeout(kBusyTimeoutMs);
        const int version = db->execAndGet("PRAGMA user_version").getInt();
        if (version > kSchemaVersion) {
            // A newer build made this file. Lowering its version would make
            // that build re-run its own upgrade steps on it, and the repairs
            // assume our column meanings, so the file is used as it stands.
            logLine(
                QStringLiteral("[DB] 数据库版本 %1 高于当前支持的 %2，跳过升级与修复并保留其版本")
                    .arg(version)
                    .arg(kSchemaVersion));
            return db;
        }
        if (version < kSchemaVersion) {
            inExclusiveTransaction(*db, [&] {
                if (version == 0)
                    _onCreate(*db, kSchemaVersion);
                else
                    _onUpgrade(*db, version, kSchemaVersion);
                db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
            });
        }
        _runOpenRepairs(*db);
        _ensurePlanIndexes(*db);
        return db;
    } catch (...) {
        rethrowAsOpenFailure(path);
    }
}
