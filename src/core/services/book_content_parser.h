#pragma once

#include "models/word_models.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>

// Turns the decrypted contents of a book (a JSON array of word objects) into
// word records with cleaned texts. Runs off the UI thread for large books.
namespace BookContentParser {

// Throws DataError when the JSON is not an array of objects, or a word lacks
// an integer-like id/book_id or has a non-text word, pos or phonetic.
QList<LocalWord> parseWords(const QByteArray &json);

// A list-valued field in any accepted form: a JSON list, a bracketed text of
// quoted items, or a text joined by "|".
QStringList parseList(const QVariant &value);
QStringList parseListText(const QString &text);

} // namespace BookContentParser
