/*
 * Turns a stream of JSON array elements into word records one element at a time. BookWordReader
 * keeps its state behind a pointer: the source, a lazily opened JsonArrayStream, one reused
 * simdjson parser, a list-item budget and a running index. Each next() takes one element text from
 * the stream and parses it in place. It then fills a LocalWord through the field helpers, which
 * throw DataError on ids or texts of the wrong kind. Errors from the stream are turned into
 * DataError messages.
 */
#include "services/book_word_reader.h"

#include "models/data_error.h"
#include "services/book_content_parser.h"
#include "utils/json_reader.h"

#include <QLocale>

#include <simdjson.h>

#include <cmath>
#include <string_view>
#include <tuple>

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The integer a JSON real stands for, when it is whole and fits in 64 bits
// (2^63 itself does not): the rule every reader of ids applies.
std::optional<qint64> integralReal(double d)
{
    // The range is -2^63 up to but excluding 2^63, qint64's range. For example, 3.0 gives 3, while
    // 3.5 and 1e19 give nullopt.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::isfinite(d) && d == std::trunc(d) && d >= -limit && d < limit)
        return static_cast<qint64>(d);
    return std::nullopt;
}

// As the list reader writes numbers: whole values as integers, others in
// the shortest form that reads back the same.
QString numberText(double d)
{
    if (const std::optional<qint64> whole = integralReal(d))
        return QString::number(*whole);
    // A whole value such as 2.0 prints as "2"; 0.1 prints as "0.1".
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Text form of a scalar JSON value; null reads as "".
QString textForm(element value)
{
    // Arrays and objects come back as their minified JSON text.
    switch (value.type()) {
    case element_type::STRING:
        return toQString(value.get_string().value_unsafe());
    case element_type::INT64:
        return QString::number(value.get_int64().value_unsafe());
    case element_type::UINT64:
        return QString::number(value.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return numberText(value.get_double().value_unsafe());
    case element_type::BOOL:
        return value.get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
    case element_type::NULL_VALUE:
        return {};
    default:
        return toQString(simdjson::minify(value));
    }
}

// Ceilings on the records one book may produce: far above any real book,
// low enough that a small crafted payload cannot cost gigabytes.
struct Budget
{
    qsizetype listItems = BookContentParser::kMaxListItems;

    // One budget is shared by every word in the book. It throws before subtracting, so listItems
    // never drops below zero.
    void takeItems(qsizetype count)
    {
        if (count > listItems)
            throw DataError(QStringLiteral("词书内容的列表项超过上限 %1")
                                .arg(BookContentParser::kMaxListItems));
        listItems -= count;
    }
};

// A missing field, or one that is neither an array nor a text, gives an empty list. Array items
// are charged one by one before each is kept, while a text is charged after it is split.
QStringList listField(simdjson::dom::object object, std::string_view key, Budget &budget)
{
    element value;
    if (object[key].get(value) != simdjson::SUCCESS)
        return {};
    switch (value.type()) {
    case element_type::ARRAY: {
        simdjson::dom::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS)
            return {};
        QStringList items;
        for (element item : array) {
            budget.takeItems(1);
            items.append(textForm(item));
        }
        return items;
    }
    case element_type::STRING: {
        QStringList items =
            BookContentParser::parseListText(toQString(value.get_string().value_unsafe()));
        budget.takeItems(items.size());
        return items;
    }
    default:
        return {};
    }
}

// A missing field, a null, a fractional real or a text that does not parse as a base-10 integer
// all fall through to the "not an integer" error. For example, " 42 " gives 42 and "4.0" throws.
qint64 idField(simdjson::dom::object object, std::string_view key, qsizetype index)
{
    element value;
    if (object[key].get(value) == simdjson::SUCCESS) {
        switch (value.type()) {
        case element_type::INT64:
            return value.get_int64().value_unsafe();
        case element_type::UINT64:
            // Only values of 2^63 and above arrive here.
            throw DataError(
                QStringLiteral("词书内容第 %1 个单词的 %2 超出范围")
                    .arg(index)
                    .arg(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()))));
        case element_type::DOUBLE:
            if (const std::optional<qint64> whole = integralReal(value.get_double().value_unsafe()))
                return *whole;
            break;
        case element_type::STRING: {
            bool ok = false;
            const qint64 parsed =
                toQString(value.get_string().value_unsafe()).trimmed().toLongLong(&ok, 10);
            if (ok)
                return parsed;
            break;
        }
        default:
            break;
        }
    }
    throw DataError(QStringLiteral("词书内容第 %1 个单词的 %2 不是整数")
                        .arg(index)
                        .arg(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()))));
}

// A missing field or a null gives an empty text; any other non-text value throws.
QString textField(simdjson::dom::object object, std::string_view key, qsizetype index)
{
    element value;
    if (object[key].get(value) != simdjson::SUCCESS || value.is_null())
        return {};
    if (value.type() == element_type::STRING)
        return toQString(value.get_string().value_unsafe());
    throw DataError(QStringLiteral("词书内容第 %1 个单词的 %2 不是文本")
                        .arg(index)
                        .arg(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()))));
}

// Unlike textField, this accepts any JSON type, rendered by textForm.
QString anyTextField(simdjson::dom::object object, std::string_view key)
{
    element value;
    if (object[key].get(value) != simdjson::SUCCESS)
        return {};
    return textForm(value);
}

} // namespace

struct BookWordReader::State
{
    explicit State(JsonArrayStream::Source source)
        : source(std::move(source))
        , parser(static_cast<size_t>(BookContentParser::kMaxWordBytes))
    {}

    // Moved into the stream on the first read.
    JsonArrayStream::Source source;
    // Made on the first read, so that nothing is read before the caller asks.
    std::optional<JsonArrayStream> stream;
    // Built with kMaxWordBytes as its maximum capacity, which bounds the largest element it will
    // parse.
    simdjson::dom::parser parser;
    Budget budget;
    // The number of words returned so far; it becomes each word's order index.
    qsizetype index = 0;
};

// Every element is parsed where it lies in the stream's buffer.
static_assert(JsonArrayStream::kPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

BookWordReader::BookWordReader(JsonArrayStream::Source source)
    : m(std::make_unique<State>(std::move(source)))
{}

BookWordReader::~BookWordReader() = default;

std::optional<LocalWord> BookWordReader::next()
{
    using namespace BookContentParser;
    const auto invalid = [](const QString &reason) {
        return DataError(QStringLiteral("词书内容不是有效的 JSON: ") + reason);
    };
    // Copied before the try so that each error names the element being read, even if the index has
    // moved on.
    const qsizetype index = m->index;
    try {
        if (!m->stream) {
            if (m->parser.allocate(4096, kMaxDepth) != simdjson::SUCCESS)
                throw DataError(QStringLiteral("词书内容解析器初始化失败"));
            m->stream.emplace(std::move(m->source), kMaxDepth, kMaxWordBytes);
            if (!m->stream->isArray())
                throw DataError(QStringLiteral("词书内容必须是单词对象的数组"));
        }
        const std::optional<QByteArrayView> text = m->stream->next();
        if (!text)
            return std::nullopt;
        // Checked only once another element exists, so a book of exactly kMaxWords words is
        // accepted. The element at index 200000 throws.
        if (index >= kMaxWords)
            throw DataError(QStringLiteral("词书内容的单词数超过上限 %1").arg(kMaxWords));
        // Thrown as JsonElementTooLarge so that this check and the stream's own oversize signal
        // share the handler below.
        if (text->size() > kMaxWordBytes)
            throw JsonElementTooLarge{};
        element item;
        // The false argument lets simdjson parse the element where it lies, without a padded copy;
        // this relies on the stream's padding, which the static_assert checks.
        if (auto error =
                m->parser.parse(text->data(), static_cast<size_t>(text->size()), false).get(item))
            throw invalid(QString::fromUtf8(simdjson::error_message(error)));
        simdjson::dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS)
            throw DataError(QStringLiteral("词书内容第 %1 项不是对象").arg(index));

        LocalWord w;
        w.id = idField(object, "id", index);
        w.bookId = idField(object, "book_id", index);
        w.word = textField(object, "word", index);
        w.pos = textField(object, "pos", index);
        w.phonetic = textField(object, "phonetic", index);
        // Definition and mnemonic accept any JSON type, turned to text and then unescaped.
        w.definition = TextCleanup::unescapeMultiline(anyTextField(object, "definition"));
        w.mnemonic = TextCleanup::unescapeMultiline(anyTextField(object, "mnemonic"));

        Budget &budget = m->budget;
        // Both lists are charged to the budget before pairSentences aligns them.
        std::tie(w.sentences, w.translations) = LocalWord::pairSentences(
            listField(object, "sentences", budget), listField(object, "translations", budget));
        w.synonyms = listField(object, "synonyms", budget);
        w.antonyms = listField(object, "antonyms", budget);
        w.orderIndex = index;
        // Advanced only after every field has succeeded, so an element that throws does not
        // consume an index.
        ++m->index;
        return w;
    } catch (const JsonParseError &e) {
        throw invalid(QString::fromUtf8(e.what()));
    } catch (const JsonElementTooLarge &) {
        throw DataError(
            QStringLiteral("词书内容第 %1 项超过上限 %2 字节").arg(index).arg(kMaxWordBytes));
    }
}
