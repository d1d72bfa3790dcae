/*
 * Streams a book's words out of its compressed bytes. The inflater reads those bytes, and the word
 * reader pulls inflated text from the inflater through a callback.
 */
#include "services/book_content_stream.h"

#include "services/word_prefetcher.h"

#include <memory>

// Members start in declaration order: the bytes are moved in before the inflater reads them. The
// reader's callback captures this, so copying is deleted.
BookContentStream::BookContentStream(QByteArray compressed, qsizetype maxInflatedBytes)
    : m_compressed(std::move(compressed))
    , m_inflater(m_compressed, maxInflatedBytes)
    , m_reader([this](char *out, qsizetype room) { return m_inflater.read(out, room); })
{}

QList<LocalWord> BookContentStream::readAll()
{
    QList<LocalWord> words;
    while (std::optional<LocalWord> word = next())
        words.append(std::move(*word));
    return words;
}

std::function<std::optional<LocalWord>()> BookContentStream::readAhead(QByteArray compressed,
                                                                       qsizetype maxInflatedBytes)
{
    // Shared pointers keep the stream alive inside the prefetcher's producer, and the prefetcher
    // alive inside the returned function.
    auto stream = std::make_shared<BookContentStream>(std::move(compressed), maxInflatedBytes);
    auto words = std::make_shared<WordPrefetcher>([stream] { return stream->next(); });
    return [words] {
        return words->next();
    };
}
