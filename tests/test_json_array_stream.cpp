// The array stream must split a text into the same elements, and refuse it
// with the same message, as the whole-text walker does, wherever the pieces
// it is fed happen to end.

#include "utils/json_array_stream.h"
#include "utils/json_array_walker.h"
#include "utils/json_reader.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int kDepth = 8;

// The elements, or "error: " + the message.
QList<QByteArray> walk(const QByteArray &json)
{
    QList<QByteArray> out;
    try {
        JsonArrayWalker walker(json, kDepth);
        if (!walker.isArray())
            return {"not an array"};
        while (const auto element = walker.next())
            out.append(element->toByteArray());
    } catch (const JsonParseError &e) {
        out.append("error: " + QByteArray(e.what()));
    }
    return out;
}

JsonArrayStream::Source piecesOf(const QByteArray &json, qsizetype piece)
{
    return [json, piece, offset = qsizetype(0)](char *out, qsizetype room) mutable {
        const qsizetype n = std::min({room, piece, json.size() - offset});
        std::memcpy(out, json.constData() + offset, size_t(n));
        offset += n;
        return n;
    };
}

QList<QByteArray> stream(const QByteArray &json, qsizetype piece,
                         qsizetype maxElementBytes = 1 << 20)
{
    QList<QByteArray> out;
    try {
        JsonArrayStream elements(piecesOf(json, piece), kDepth, maxElementBytes);
        if (!elements.isArray())
            return {"not an array"};
        while (const auto element = elements.next()) {
            // The padding behind an element may be read.
            volatile char last = element->data()[element->size() + JsonArrayStream::kPadding - 1];
            (void)last;
            out.append(element->toByteArray());
        }
    } catch (const JsonParseError &e) {
        out.append("error: " + QByteArray(e.what()));
    } catch (const JsonElementTooLarge &) {
        out.append("too large");
    }
    return out;
}

} // namespace

TEST(JsonArrayStream, SplitsAndRefusesAsTheWholeTextWalker)
{
    const QByteArray texts[] = {
        "[]",
        "  \n[ ]  \t",
        R"([{"a":"x,y]}"},{"b":[1,[2,{"c":"\"]"}]]}, 3 ,"s\\",true,null ])",
        R"([{"q":"say \"hi\", ok"} , {"e":"\\\\"}])",
        "[1,2,3]",
        // Faults, each with its own message.
        "",
        "   ",
        "{\"a\":1}",
        "[",
        "[1,",
        "[1,]",
        "[1 2]",
        "[,1]",
        "[1]x",
        "[1] ]",
        R"([{"a":"no end}])",
        R"([{"a":1])",
        "[[[[[[[[[[1]]]]]]]]]]",
    };
    for (const QByteArray &json : texts) {
        SCOPED_TRACE(json.toStdString());
        const QList<QByteArray> expected = walk(json);
        for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), json.size() + 1})
            EXPECT_EQ(stream(json, piece), expected) << "pieces of " << piece;
    }
}

// Elements far larger than a piece are gathered whole; white space is never
// kept, however long the run; an unfinished element beyond the ceiling stops
// the reading instead of growing without bound.
TEST(JsonArrayStream, GathersLongElementsAndDropsWhiteSpace)
{
    const QByteArray big = "{\"t\":\"" + QByteArray(700 * 1024, 'x') + "\"}";
    const QByteArray spaced = "[" + big + QByteArray(900 * 1024, ' ') + "," +
                              QByteArray(900 * 1024, '\n') + "2" + QByteArray(300 * 1024, ' ') +
                              "]" + QByteArray(600 * 1024, ' ');
    EXPECT_EQ(stream(spaced, 100 * 1024), (QList<QByteArray>{big, "2"}));
    EXPECT_EQ(stream(spaced, 100 * 1024, 512 * 1024), QList<QByteArray>{"too large"});
}
