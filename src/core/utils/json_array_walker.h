#pragma once

#include <QByteArrayView>

#include <optional>

// Walks the elements of a top-level JSON array one at a time, so that a large
// array (a book of tens of thousands of words) is never parsed into one tree:
// each element is handed out as its own text, to be parsed on its own. Only
// the structure is checked here (brackets, strings, commas, nesting depth);
// each element's own parse checks the rest. Throws JsonParseError.
class JsonArrayWalker
{
public:
    JsonArrayWalker(QByteArrayView json, int maxDepth);

    // False when the text does not start with "[" (after white space).
    bool isArray() const { return m_isArray; }
    // The text of the next element, or nullopt after the last one (the rest
    // of the text then holds only white space).
    std::optional<QByteArrayView> next();

private:
    void skipSpace();
    // The end of the value starting at m_pos.
    qsizetype valueEnd() const;
    qsizetype stringEnd(qsizetype quote) const;

    QByteArrayView m_json;
    int m_maxDepth;
    qsizetype m_pos = 0;
    bool m_isArray = false;
    bool m_done = false;
    bool m_first = true;
};
