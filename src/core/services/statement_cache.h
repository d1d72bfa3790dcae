#pragma once

#include <SQLiteCpp/Statement.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace SQLite {
class Database;
}

// Prepared statements kept for one connection, so the reads the day's plan
// and the queue repeat skip preparing, which cost about as much as running
// the smaller ones. Touched on the connection's own thread only.
class StatementCache
{
public:
    // A statement borrowed for one use, given back reset and unbound: a
    // kept statement left on a row would hold its read open.
    class Lease
    {
    public:
        Lease(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease &operator=(Lease &&) = delete;
        ~Lease();

        SQLite::Statement &operator*() const { return *m_statement; }
        SQLite::Statement *operator->() const { return m_statement; }

    private:
        friend class StatementCache;
        explicit Lease(std::unique_ptr<SQLite::Statement> own);
        Lease(SQLite::Statement &kept, bool &busy);

        std::unique_ptr<SQLite::Statement> m_own;
        SQLite::Statement *m_statement = nullptr;
        bool *m_busy = nullptr; // set for a kept statement
    };

    // While one lives, statements for its connection on this thread come
    // from its cache.
    class Scope
    {
    public:
        Scope(StatementCache &cache, SQLite::Database &db);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        StatementCache *m_previousCache;
        SQLite::Database *m_previousDb;
    };

    StatementCache();
    ~StatementCache();
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // A statement for `sql` on `db`: the kept one when a Scope on this
    // thread covers `db` and that one is not in use, a new one otherwise.
    static Lease statement(SQLite::Database &db, const std::string &sql);

    // Before the connection closes.
    void clear();
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry
    {
        std::unique_ptr<SQLite::Statement> statement;
        bool busy = false;
    };
    std::unordered_map<std::string, Entry> m_entries;
};
