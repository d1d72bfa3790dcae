#pragma once

#include "models/word_models.h"
#include "utils/json_array_stream.h"

#include <memory>
#include <optional>

// Reads the words of a book's contents (a JSON array of word objects) one at
// a time as the text arrives, cleaning each as BookContentParser::parseWords
// does and within the same ceilings, so that a caller may store each word and
// let it go: the text, the words or their tree are never all held at once.
class BookWordReader
{
public:
    explicit BookWordReader(JsonArrayStream::Source source);
    ~BookWordReader();
    BookWordReader(const BookWordReader &) = delete;
    BookWordReader &operator=(const BookWordReader &) = delete;

    // The next word in book order (its order index its position), or nullopt
    // after the last. Throws DataError as parseWords does, and whatever the
    // source throws.
    std::optional<LocalWord> next();

private:
    struct State;
    std::unique_ptr<State> m;
};
