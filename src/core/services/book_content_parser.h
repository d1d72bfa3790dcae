#pragma once

#include "models/word_models.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>

// Turns the decrypted contents of a book (a JSON array of word objects) into
// word records with cleaned texts. Runs off the UI thread for large books.
namespace BookContentParser {

// Ceilings on one book, far above any real one, so that the work a payload
// can cause stays bounded: words, list items over all words, the text of
// one word object, and nesting depth.
inline constexpr qsizetype kMaxWords = 200000;
inline constexpr qsizetype kMaxListItems = 2000000;
inline constexpr qsizetype kMaxWordBytes = qsizetype(1) << 20;
inline constexpr int kMaxDepth = 32;

// Throws DataError when the JSON is not an array of objects, a word lacks an
// integer-like id/book_id (an integer, a whole real or a decimal text below
// 2^63) or has a non-text word, pos or phonetic, or a ceiling is passed.
QList<LocalWord> parseWords(const QByteArray &json);

// A list-valued field in any accepted form: a JSON list, a bracketed text of
// quoted items, or a text joined by "|".
QStringList parseList(const QVariant &value);
QStringList parseListText(const QString &text);

} // namespace BookContentParser
