/*
 * Splits a top-level JSON array, read in chunks from a source function, into the raw text of its
 * elements one at a time, without parsing them. The constructor skips leading white space and
 * checks for "["; next() then steps a small state machine over one buffer, which keeps only the
 * element being gathered when more text is read. A returned view points into that buffer, which
 * the next call may move or reallocate. Breaks in the array's structure throw JsonParseError, and
 * an element over m_maxElementBytes throws JsonElementTooLarge.
 */
#include "utils/json_array_stream.h"

#include "utils/json_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Text is read in pieces of this size; an element longer than a piece is
// gathered across several.
constexpr qsizetype kChunk = 256 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[noreturn]] void fail(const std::string &reason)
{
    throw JsonParseError("JSON 解析失败: " + reason);
}

} // namespace

// Reads until it finds text that is not white space, or the input ends; empty input or a first
// character other than "[" leaves the stream done, so next() returns nullopt at once.
JsonArrayStream::JsonArrayStream(Source source, int maxDepth, qsizetype maxElementBytes)
    : m_source(std::move(source))
    , m_maxDepth(maxDepth)
    , m_maxElementBytes(maxElementBytes)
{
    while (!skipSpace())
        fill(m_pos);
    m_isArray = m_pos < m_end && m_buffer[m_pos] == '[';
    if (m_isArray)
        ++m_pos;
    else
        m_step = Step::Done;
}

JsonArrayStream::~JsonArrayStream() = default;

// Drops the first keep bytes and shifts every index down by that amount, grows the buffer when
// less than half a chunk is free, then reads once into the rest. False means the source has ended,
// which is remembered so it is never read again.
bool JsonArrayStream::fill(qsizetype keep)
{
    if (m_eof)
        return false;
    if (keep > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + keep, static_cast<size_t>(m_end - keep));
        m_end -= keep;
        m_pos -= keep;
        m_elementStart -= keep;
        m_elementEnd -= keep;
    }
    if (m_capacity - m_end < kChunk / 2) {
        // Only an element being gathered is kept, and it is bounded, so the
        // buffer stays a small multiple of that bound.
        const qsizetype capacity = std::max(m_capacity * 2, m_end + kChunk);
        // The kPadding bytes past capacity are never offered to the source.
        auto buffer = std::make_unique<char[]>(static_cast<size_t>(capacity + kPadding));
        if (m_end > 0)
            std::memcpy(buffer.get(), m_buffer.get(), static_cast<size_t>(m_end));
        m_buffer = std::move(buffer);
        m_capacity = capacity;
    }
    const qsizetype read = m_source(m_buffer.get() + m_end, m_capacity - m_end);
    if (read <= 0) {
        m_eof = true;
        return false;
    }
    m_end += read;
    return true;
}

// False means the buffer ran out before any non-space byte while more input may come, so the
// caller must fill and retry.
bool JsonArrayStream::skipSpace()
{
    while (m_pos < m_end && isSpace(m_buffer[m_pos]))
        ++m_pos;
    return m_pos < m_end || m_eof;
}

// Returns the index just past the closing quote of the string opening at quote, or -1 when the
// buffer ends before it while more text may come.
qsizetype JsonArrayStream::stringEnd(qsizetype quote) const
{
    const char *data = m_buffer.get();
    qsizetype i = quote + 1;
    for (;;) {
        // Most of a book is text: jump to the next quote and count the
        // backslashes in front of it.
        const void *hit = std::memchr(data + i, '"', static_cast<size_t>(m_end - i));
        if (!hit) {
            if (!m_eof)
                return -1;
            fail("文本没有结束");
        }
        const qsizetype at = static_cast<const char *>(hit) - data;
        qsizetype backslashes = 0;
        // Two backslashes before a quote escape each other, so the quote ends the string; three
        // leave it escaped. The count stops at the opening quote.
        while (at - backslashes - 1 > quote && data[at - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return at + 1;
        i = at + 1;
    }
}

// Checks nothing but strings and brackets; -1 asks for more text.
qsizetype JsonArrayStream::valueEnd(qsizetype start) const
{
    const char *data = m_buffer.get();
    qsizetype i = start;
    const char first = data[i];
    if (first == '"')
        return stringEnd(i);
    if (first != '{' && first != '[') {
        // A number or literal; its own parse checks its spelling.
        while (i < m_end && !isSpace(data[i]) && data[i] != ',' && data[i] != ']')
            ++i;
        // A scalar that reaches the buffer's end may go on in the next read, so it counts as
        // complete only once the input has ended.
        return i == m_end && !m_eof ? -1 : i;
    }
    // The array itself is one level.
    int depth = 1;
    while (i < m_end) {
        const char c = data[i];
        if (c == '"') {
            i = stringEnd(i);
            if (i < 0)
                return -1;
            continue;
        }
        if (c == '{' || c == '[') {
            if (++depth > m_maxDepth)
                fail("嵌套层数超过上限 " + std::to_string(m_maxDepth));
        } else if (c == '}' || c == ']') {
            if (--depth == 1)
                return i + 1;
        }
        ++i;
    }
    if (!m_eof)
        return -1;
    fail("数据不完整");
}

std::optional<QByteArrayView> JsonArrayStream::next()
{
    for (;;) {
        switch (m_step) {
        case Step::Done:
            return std::nullopt;
        case Step::Separator:
            // On the "," or "]" after an element, or just after the "[".
            if (!skipSpace()) {
                fill(m_pos);
                continue;
            }
            if (m_pos >= m_end)
                fail("数组没有结束");
            // A comma right after "[" goes to Element, where its empty value fails; for example,
            // "[,1]".
            if (!m_first && m_buffer[m_pos] == ',') {
                ++m_pos;
                m_step = Step::AfterComma;
            } else if (m_buffer[m_pos] == ']') {
                ++m_pos;
                m_step = Step::Tail;
            } else {
                m_step = Step::Element;
            }
            continue;
        case Step::AfterComma:
            if (!skipSpace()) {
                fill(m_pos);
                continue;
            }
            if (m_pos >= m_end)
                fail("数组没有结束");
            if (m_buffer[m_pos] == ']')
                fail("数组末尾有多余的逗号");
            m_step = Step::Element;
            continue;
        case Step::Element: {
            m_first = false;
            m_elementStart = m_pos;
            const qsizetype end = valueEnd(m_pos);
            if (end < 0) {
                // Gathered from the start again once more text is in.
                if (m_end - m_elementStart > m_maxElementBytes)
                    throw JsonElementTooLarge{};
                fill(m_elementStart);
                continue;
            }
            // Catches an empty slot such as "[1,,2]", where the value would end where it starts.
            if (end == m_pos)
                fail("数组元素为空");
            m_elementEnd = end;
            m_pos = end;
            m_step = Step::AfterElement;
            continue;
        }
        case Step::AfterElement:
            if (!skipSpace()) {
                // Only the element is kept; the white space after it goes.
                m_end = m_pos = m_elementEnd;
                fill(m_elementStart);
                continue;
            }
            if (m_pos >= m_end || (m_buffer[m_pos] != ',' && m_buffer[m_pos] != ']'))
                fail("数组元素之间缺少逗号");
            m_step = Step::Separator;
            return QByteArrayView(m_buffer.get() + m_elementStart, m_elementEnd - m_elementStart);
        case Step::Tail:
            if (!skipSpace()) {
                fill(m_pos);
                continue;
            }
            // Only white space may follow the closing "]"; for example, "[1] x" fails.
            if (m_pos != m_end)
                fail("数组之后有多余的内容");
            m_step = Step::Done;
            return std::nullopt;
        }
    }
}
