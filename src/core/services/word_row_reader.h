#pragma once

#include "models/word_models.h"
#include "services/crypto_service.h"

#include <SQLiteCpp/Column.h>

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace SQLite {
class Statement;
}

// Turns rows of `words` (plus an optional `source`) into records on the
// statement's columns directly, with the same result as the field
// decryption and LocalWord::fromMap on the row's map: the plan reads
// hundreds of words, where a map per row cost more than the SQL. A row
// holding a value of a kind the usual columns never do (a number in place
// of a text, a real order) goes the map's way, so it reads exactly as
// before.
class WordRowReader
{
public:
    explicit WordRowReader(SQLite::Statement &query);

    // Every remaining row of the statement.
    QList<LocalWord> readAll();

private:
    enum Column {
        Id,
        BookId,
        Word,
        Pos,
        Definition,
        Phonetic,
        Sentences,
        Translations,
        Synonyms,
        Antonyms,
        Mnemonic,
        OrderIndex,
        Source,
        ColumnCount
    };

    void takeColumns();
    int kind(Column column) const; // SQLITE_NULL for a column not in the result
    bool hasUsualKinds() const;
    LocalWord readRow();
    QByteArrayView bytes(Column column) const;
    QString text(Column column) const;
    QString sourceText() const;

    SQLite::Statement &m_query;
    std::array<int, ColumnCount> m_index;                             // -1: not in the result
    std::array<std::optional<SQLite::Column>, ColumnCount> m_columns; // set on the first row
    CryptoService::FieldOpener m_opener;
};
