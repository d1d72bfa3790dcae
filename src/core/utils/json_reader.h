#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <stdexcept>

// Malformed JSON, or JSON bytes that are not valid UTF-8.
class JsonParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The one JSON reader of the app. Objects become QVariantMap, arrays
// QVariantList, strings QString, integers qint64, other numbers double,
// true/false bool and null a null QVariant (std::nullptr_t). The input must
// be strict UTF-8. Throws JsonParseError.
namespace JsonReader {

// Bytes the parser may read past the end of the text. A QByteArray with at
// least this much spare capacity is parsed in place; otherwise it is copied.
inline constexpr qsizetype kPadding = 64;

// Bounds on the work one text may cause. Deeper nesting or more values
// (every element, member and scalar counts) than allowed fails the parse
// instead of growing the tree. Replies and stored texts are shallow.
struct Limits
{
    int maxDepth = 64;
    qsizetype maxValues = 0; // 0: no bound besides the text's own size
};

// valueCount, when given, receives how many values the tree holds.
QVariant parse(QByteArrayView json, const Limits &limits = {}, qsizetype *valueCount = nullptr);
QVariant parse(const QByteArray &json, const Limits &limits = {}, qsizetype *valueCount = nullptr);

} // namespace JsonReader
