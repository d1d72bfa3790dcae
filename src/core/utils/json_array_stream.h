#pragma once

#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>

// An element of the array longer than the stream's ceiling, found before the
// element's end was read; the reader names the element in its own words.
struct JsonElementTooLarge
{
};

// Walks the elements of a top-level JSON array whose text arrives a piece at
// a time (from an inflating stream), holding only the element at hand and a
// little read-ahead, never the whole text. The structure is checked as by
// JsonArrayWalker, with its messages; each element's own parse checks the
// rest. Throws JsonParseError, and JsonElementTooLarge.
class JsonArrayStream
{
public:
    // Writes up to `room` bytes of text to `out` and returns how many; 0 at
    // the end of the text.
    using Source = std::function<qsizetype(char *out, qsizetype room)>;

    // Bytes that may be read past the end of a handed-out element: a JSON
    // parser may parse it where it lies.
    static constexpr qsizetype kPadding = 64;

    JsonArrayStream(Source source, int maxDepth, qsizetype maxElementBytes);
    ~JsonArrayStream();

    // False when the text does not start with "[" (after white space).
    bool isArray() const { return m_isArray; }
    // The text of the next element, valid until the next call, or nullopt
    // after the last one (the rest of the text then holds only white space).
    std::optional<QByteArrayView> next();

private:
    // Reads more text, first dropping what lies before `keep` (offsets move
    // down by that much). False at the end of the text.
    bool fill(qsizetype keep);
    // Advances m_pos over white space; false when more text is needed first.
    bool skipSpace();
    // The end of the value starting at `start`, -1 when it reaches beyond the
    // text read so far.
    qsizetype valueEnd(qsizetype start) const;
    qsizetype stringEnd(qsizetype quote) const;

    enum class Step { Separator, AfterComma, Element, AfterElement, Tail, Done };

    Source m_source;
    int m_maxDepth;
    qsizetype m_maxElementBytes;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0; // without the padding
    qsizetype m_end = 0;      // text read so far ends here
    qsizetype m_pos = 0;
    qsizetype m_elementStart = 0;
    qsizetype m_elementEnd = 0;
    bool m_eof = false;
    bool m_isArray = false;
    bool m_first = true;
    Step m_step = Step::Separator;
};
