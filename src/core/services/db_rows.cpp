/*
 * Converts SQLite rows to QVariant values and maps, binds QVariants back as parameters, wraps a
 * bare prepared statement for fast reads, and fills a per-connection scratch table of ids. toMap
 * reads each column through value, and allMaps steps the statement and calls toMap once per row.
 * RawStatement owns its sqlite3_stmt from prepare to finalize, and its bind and step throw
 * SQLite::Exception carrying the connection's error. clearIdTable must run before insertId, which
 * reuses the one prepared insert for every id.
 */
#include "services/db_rows.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

namespace DbRows {

QVariant value(const SQLite::Column &column)
{
    // The type is checked for each column of each row, since SQLite columns have no fixed type and
    // one column can hold an integer in one row and text in another.
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(column.getInt64()));
    case SQLITE_FLOAT:
        return QVariant(column.getDouble());
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(column.getText(), column.getBytes()));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(column.getBlob()), column.getBytes()));
    default:
        return QVariant();
    }
}

QVariantMap toMap(SQLite::Statement &query)
{
    QVariantMap map;
    const int count = query.getColumnCount();
    for (int i = 0; i < count; ++i)
        map.insert(QString::fromUtf8(query.getColumnName(i)), value(query.getColumn(i)));
    return map;
}

QList<QVariantMap> allMaps(SQLite::Statement &query)
{
    QList<QVariantMap> rows;
    while (query.executeStep())
        rows.append(toMap(query));
    return rows;
}

RawStatement::RawStatement(SQLite::Database &db, const char *sql)
    : m_db(db.getHandle())
{
    // With -1, SQLite reads sql up to its terminating zero. If the prepare fails, the constructor
    // throws, so the destructor never runs.
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(m_db, rc);
}

RawStatement::~RawStatement()
{
    sqlite3_finalize(m_stmt);
}

void RawStatement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(m_db, rc);
}

void RawStatement::bind(int index, const QByteArray &utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's array may be freed before step
    // runs.
    const int rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(m_db, rc);
}

bool RawStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Any result other than a row or done, such as SQLITE_BUSY after the busy timeout, throws.
    if (rc != SQLITE_DONE)
        throw SQLite::Exception(m_db, rc);
    return false;
}

void bind(SQLite::Statement &query, int index, const QString &text)
{
    query.bind(index, text.toStdString());
}

void bind(SQLite::Statement &query, int index, const QVariant &v)
{
    // Null and invalid variants both bind SQL NULL.
    if (v.isNull() || !v.isValid()) {
        query.bind(index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        query.bind(index, v.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        query.bind(index, static_cast<int64_t>(v.toLongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        query.bind(index, v.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        query.bind(index, bytes.constData(), static_cast<int>(bytes.size()));
        return;
    }
    // Any other type, QString included, is bound as the text of its toString().
    default:
        bind(query, index, v.toString());
        return;
    }
}

SQLite::Statement clearIdTable(SQLite::Database &db)
{
    // A rowid primary key keeps both the fill and the membership test cheap.
    db.exec("CREATE TEMP TABLE IF NOT EXISTS lexdrill_ids (id INTEGER PRIMARY KEY)");
    // The temp table lasts as long as the connection, so it still holds the previous call's ids
    // until this runs.
    db.exec("DELETE FROM temp.lexdrill_ids");
    // OR IGNORE lets the primary key drop a repeated id, so an id listed twice is stored once.
    return SQLite::Statement(db, "INSERT OR IGNORE INTO temp.lexdrill_ids (id) VALUES (?)");
}

void insertId(SQLite::Statement &insert, qint64 id)
{
    insert.bind(1, static_cast<int64_t>(id));
    insert.exec();
    // Reset lets the same prepared insert run again for the next id.
    insert.reset();
}

} // namespace DbRows
