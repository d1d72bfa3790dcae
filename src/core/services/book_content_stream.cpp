#include "services/book_content_stream.h"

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
