/*
 * Reads every row of books in id order and builds each VocabularyBook from a map of column names
 * to values.
 */
#include "services/db_service.h"

#include <SQLiteCpp/Statement.h>

#include <QVariantMap>

namespace {

// One result row as the map the record readers take.
QVariantMap rowToMap(SQLite::Statement &row)
{
    // Each value keeps the type SQLite stored: integer, double, text, null or blob.
    QVariantMap map;
    for (int i = 0; i < row.getColumnCount(); ++i) {
        const SQLite::Column column = row.getColumn(i);
        const QString name = QString::fromUtf8(column.getName());
        if (column.isInteger())
            map.insert(name, static_cast<qint64>(column.getInt64()));
        else if (column.isFloat())
            map.insert(name, column.getDouble());
        else if (column.isText())
            map.insert(name, QString::fromUtf8(column.getText(), column.getBytes()));
        else if (column.isNull())
            map.insert(name, QVariant());
        else
            map.insert(name,
                       QByteArray(static_cast<const char *>(column.getBlob()), column.getBytes()));
    }
    return map;
}

} // namespace

QCoro::Task<QList<VocabularyBook>> DbService::getBooks()
{
    co_return co_await run([](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT * FROM books ORDER BY id");
        QList<VocabularyBook> books;
        // VocabularyBook::fromJson reads the row map, so the column names must match its keys.
        while (query.executeStep())
            books.append(VocabularyBook::fromJson(rowToMap(query)));
        return books;
    });
}
