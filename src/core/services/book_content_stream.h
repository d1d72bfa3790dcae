#pragma once

#include "models/word_models.h"
#include "services/book_word_reader.h"
#include "services/gzip_inflater.h"

#include <QByteArray>

#include <functional>
#include <optional>

// The words of a downloaded book, read from its opened but still compressed
// contents (CryptoService::openCompressedPayload) as they are inflated: only
// the compressed bytes, a piece of text and the word at hand are held.
class BookContentStream
{
public:
    BookContentStream(QByteArray compressed, qsizetype maxInflatedBytes);
    BookContentStream(const BookContentStream &) = delete;
    BookContentStream &operator=(const BookContentStream &) = delete;

    // The next word, or nullopt after the last, once the compressed data
    // has been read to its end. Throws DataError and CryptoError.
    std::optional<LocalWord> next() { return m_reader.next(); }
    // Every word at once, for callers that want the list.
    QList<LocalWord> readAll();

    // The words of the contents, read a few batches ahead on a thread of
    // their own (WordPrefetcher) so that reading overlaps the store writing
    // them; the inflated text and the whole list are never held.
    static std::function<std::optional<LocalWord>()> readAhead(QByteArray compressed,
                                                               qsizetype maxInflatedBytes);

private:
    QByteArray m_compressed;
    GzipInflater m_inflater;
    BookWordReader m_reader;
};
