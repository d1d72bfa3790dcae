#pragma once

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <SQLiteCpp/Statement.h>

struct sqlite3;
struct sqlite3_stmt;

namespace SQLite {
class Database;
}

// Small conversions between SQLite rows and QVariant values, used by the
// store's jobs on the database thread.
namespace DbRows {

// The current row as a map of column name to value: integers as qint64,
// reals as double, texts as QString, blobs as QByteArray, NULL as a null QVariant.
QVariantMap toMap(SQLite::Statement &query);
// Every remaining row of the statement.
QList<QVariantMap> allMaps(SQLite::Statement &query);
QVariant value(const SQLite::Column &column);

// A statement on the bare C API, for reads of many rows where the wrapper's
// per-column objects show up in profiles. Errors throw SQLite::Exception.
class RawStatement
{
public:
    RawStatement(SQLite::Database &db, const char *sql);
    ~RawStatement();
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    void bind(int index, qint64 value);
    void bind(int index, const QByteArray &utf8);
    // True while a row is available.
    bool step();
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// Binds a QVariant by its kind (null, bool and integers, reals, texts).
void bind(SQLite::Statement &query, int index, const QVariant &value);
void bind(SQLite::Statement &query, int index, const QString &text);

// Fills the connection's scratch table temp.lexdrill_ids (one column `id`)
// with the given ids, replacing what it held. Statements then join or test
// membership against it, which works for lists of any length where one
// placeholder per id would run into SQLite's host-parameter limit.
// Duplicates are kept once.
template <typename Ids> void fillIdTable(SQLite::Database &db, const Ids &ids);
// Empties the scratch table (creating it on first use) and prepares its insert.
SQLite::Statement clearIdTable(SQLite::Database &db);
void insertId(SQLite::Statement &insert, qint64 id);

template <typename Ids> void fillIdTable(SQLite::Database &db, const Ids &ids)
{
    SQLite::Statement insert = clearIdTable(db);
    for (const qint64 id : ids)
        insertId(insert, id);
}

} // namespace DbRows
