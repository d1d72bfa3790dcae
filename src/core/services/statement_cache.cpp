/*
 * Lends prepared SQLite statements, either from a per-connection cache or freshly made. A Scope
 * installs a cache and its database into thread-local pointers and restores the previous pair when
 * it ends, so Scopes nest. statement() consults those pointers and hands out a Lease. A cached
 * statement is marked busy while leased and is reset and unbound when the Lease ends; a second
 * request for the same SQL while it is busy gets a one-off statement.
 */
#include "services/statement_cache.h"

#include <SQLiteCpp/Database.h>

#include <utility>

namespace {

// The cache of the connection a job runs on, for the job's duration.
thread_local StatementCache *t_cache = nullptr;
thread_local SQLite::Database *t_db = nullptr;

} // namespace

StatementCache::Lease::Lease(std::unique_ptr<SQLite::Statement> own)
    : m_own(std::move(own))
    , m_statement(m_own.get())
{}

StatementCache::Lease::Lease(SQLite::Statement &kept, bool &busy)
    : m_statement(&kept)
    , m_busy(&busy)
{
    busy = true;
}

StatementCache::Lease::Lease(Lease &&other) noexcept
    : m_own(std::move(other.m_own))
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_busy(std::exchange(other.m_busy, nullptr))
{}

StatementCache::Lease::~Lease()
{
    if (!m_busy)
        return;
    // The reset comes first, so a statement left on a row ends its read before it can be reused.
    m_statement->tryReset();
    try {
        m_statement->clearBindings();
    } catch (...) {
        // Nothing bound is read without being bound again.
    }
    *m_busy = false;
}

StatementCache::Scope::Scope(StatementCache &cache, SQLite::Database &db)
    : m_previousCache(std::exchange(t_cache, &cache))
    , m_previousDb(std::exchange(t_db, &db))
{}

StatementCache::Scope::~Scope()
{
    t_cache = m_previousCache;
    t_db = m_previousDb;
}

StatementCache::StatementCache() = default;
StatementCache::~StatementCache() = default;

StatementCache::Lease StatementCache::statement(SQLite::Database &db, const std::string &sql)
{
    // t_db must match: a Scope for another connection leaves this call uncached.
    if (t_cache && t_db == &db) {
        Entry &entry = t_cache->m_entries[sql];
        if (!entry.statement)
            entry.statement = std::make_unique<SQLite::Statement>(db, sql);
        if (!entry.busy)
            return Lease(*entry.statement, entry.busy);
    }
    return Lease(std::make_unique<SQLite::Statement>(db, sql));
}

void StatementCache::clear()
{
    m_entries.clear();
}
