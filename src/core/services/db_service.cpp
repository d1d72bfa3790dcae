#include "services/db_service.h"

#include "utils/app_paths.h"
#include "utils/log.h"

#include <SQLiteCpp/Transaction.h>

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

std::unique_ptr<SQLite::Database> DbService::_initDatabase(const QString &path)
{
    auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    try {
        const int version = db->execAndGet("PRAGMA user_version").getInt();
        if (version > kSchemaVersion) {
            // A newer build made this file: lowering its version would make
            // that build re-run its own steps on it, so leave it as it is.
            logLine(QStringLiteral("[DB] 数据库版本 %1 高于当前支持的 %2，跳过升级并保留其版本")
                        .arg(version)
                        .arg(kSchemaVersion));
        } else if (version < kSchemaVersion) {
            db->exec("BEGIN EXCLUSIVE");
            try {
                if (version == 0)
                    _onCreate(*db, kSchemaVersion);
                else
                    _onUpgrade(*db, version, kSchemaVersion);
                db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
                db->exec("COMMIT");
            } catch (...) {
                try {
                    db->exec("ROLLBACK");
                } catch (...) {
                }
                throw;
            }
        }
        _runOpenRepairs(*db);
    } catch (const std::exception &e) {
        // The handle is dropped; the next job tries to open the file again.
        throw std::runtime_error(
            QStringLiteral("无法打开数据库 %1: %2").arg(path, QString::fromUtf8(e.what())).toStdString());
    }
    return db;
}
