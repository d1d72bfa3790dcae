/*
 * Walks a JSON array held whole in memory and hands out each element as a slice of that text,
 * never building a tree. The constructor consumes the opening "[". Each next() call then reads one
 * separator and measures one element: valueEnd counts brackets and calls stringEnd to skip over
 * strings. Every structural error throws JsonParseError through fail().
 */
#include "utils/json_array_walker.h"

#include "utils/json_reader.h"

#include <cstring>
#include <string>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[noreturn]] void fail(const std::string &reason)
{
    throw JsonParseError("JSON 解析失败: " + reason);
}

} // namespace

JsonArrayWalker::JsonArrayWalker(QByteArrayView json, int maxDepth)
    : m_json(json)
    , m_maxDepth(maxDepth)
{
    skipSpace();
    // A text that is not an array marks the walk done, so next() returns nullopt at once.
    m_isArray = m_pos < m_json.size() && m_json[m_pos] == '[';
    if (m_isArray)
        ++m_pos;
    else
        m_done = true;
}

void JsonArrayWalker::skipSpace()
{
    while (m_pos < m_json.size() && isSpace(m_json[m_pos]))
        ++m_pos;
}

qsizetype JsonArrayWalker::stringEnd(qsizetype quote) const
{
    const char *data = m_json.data();
    const qsizetype size = m_json.size();
    qsizetype i = quote + 1;
    for (;;) {
        // Most of a book is text: jump to the next quote and count the
        // backslashes in front of it.
        const void *hit = std::memchr(data + i, '"', static_cast<size_t>(size - i));
        if (!hit)
            fail("文本没有结束");
        const qsizetype at = static_cast<const char *>(hit) - data;
        qsizetype backslashes = 0;
        // Counts the backslashes just before the quote, stopping at the opening quote. An odd
        // count means the quote is escaped and the search goes on; two backslashes escape each
        // other, so the quote after them closes the string.
        while (at - backslashes - 1 > quote && data[at - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return at + 1;
        i = at + 1;
    }
}

qsizetype JsonArrayWalker::valueEnd() const
{
    const char *data = m_json.data();
    const qsizetype size = m_json.size();
    qsizetype i = m_pos;
    const char first = data[i];
    if (first == '"')
        return stringEnd(i);
    if (first != '{' && first != '[') {
        // A number or literal; its own parse checks its spelling.
        while (i < size && !isSpace(data[i]) && data[i] != ',' && data[i] != ']')
            ++i;
        return i;
    }
    // The array itself is one level.
    int depth = 1;
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            i = stringEnd(i);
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
    fail("数据不完整");
}

std::optional<QByteArrayView> JsonArrayWalker::next()
{
    if (m_done)
        return std::nullopt;
    // After an element the position is on its "," or on the closing "]".
    skipSpace();
    if (m_pos >= m_json.size())
        fail("数组没有结束");
    // A comma is taken only between elements. In "[,1]" the leading comma is left in place,
    // measures as an empty element and fails below.
    if (!m_first && m_json[m_pos] == ',') {
        ++m_pos;
        skipSpace();
        if (m_pos >= m_json.size())
            fail("数组没有结束");
        if (m_json[m_pos] == ']')
            fail("数组末尾有多余的逗号");
    } else if (m_json[m_pos] == ']') {
        ++m_pos;
        m_done = true;
        skipSpace();
        if (m_pos != m_json.size())
            fail("数组之后有多余的内容");
        return std::nullopt;
    }
    m_first = false;
    const qsizetype start = m_pos;
    m_pos = valueEnd();
    // Also catches a doubled comma, as in "[1,,2]".
    if (m_pos == start)
        fail("数组元素为空");
    const qsizetype end = m_pos;
    skipSpace();
    // The separator is checked but left unread; the next call consumes it.
    if (m_pos >= m_json.size() || (m_json[m_pos] != ',' && m_json[m_pos] != ']'))
        fail("数组元素之间缺少逗号");
    return m_json.sliced(start, end - start);
}
