#include "services/book_content_parser.h"

#include "models/data_error.h"
#include "models/map_reading.h"

#include "utils/json_array_walker.h"
#include "utils/json_reader.h"

#include <QLocale>
#include <QRegularExpression>

#include <simdjson.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <tuple>

namespace BookContentParser {

QStringList parseListText(const QString &text)
{
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        QString unescaped = text;
        unescaped.replace(QLatin1String("\\\""), QLatin1String("\""));
        QStringList items;
        for (auto it = quoted.globalMatch(unescaped); it.hasNext();) {
            const QString item = it.next().captured(1);
            if (!item.isEmpty())
                items.append(item);
        }
        return items;
    }
    return text.split(QLatin1Char('|'));
}

QStringList parseList(const QVariant &value)
{
    if (MapReading::isNull(value))
        return {};
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant &element : value.toList())
            items.append(MapReading::anyAsText(element));
        return items;
    }
    if (value.typeId() == QMetaType::QString)
        return parseListText(value.toString());
    return {};
}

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
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Text form of a scalar JSON value; null reads as "".
QString textForm(element value)
{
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
    qsizetype listItems = kMaxListItems;

    void takeItems(qsizetype count)
    {
        if (count > listItems)
            throw DataError(QStringLiteral("词书内容的列表项超过上限 %1").arg(kMaxListItems));
        listItems -= count;
    }
};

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
        QStringList items = parseListText(toQString(value.get_string().value_unsafe()));
        budget.takeItems(items.size());
        return items;
    }
    default:
        return {};
    }
}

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

QString anyTextField(simdjson::dom::object object, std::string_view key)
{
    element value;
    if (object[key].get(value) != simdjson::SUCCESS)
        return {};
    return textForm(value);
}

} // namespace

QList<LocalWord> parseWords(const QByteArray &json)
{
    // The words are parsed one object at a time: a parse of the whole text
    // would hold a tree many times its size.
    const char *const data = json.constData();
    const bool padded =
        json.capacity() - json.size() >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING);
    const char *const readable = data + json.size() + (padded ? simdjson::SIMDJSON_PADDING : 0);

    simdjson::dom::parser parser(static_cast<size_t>(kMaxWordBytes));
    if (parser.allocate(4096, kMaxDepth) != simdjson::SUCCESS)
        throw DataError(QStringLiteral("词书内容解析器初始化失败"));
    const auto invalid = [](const QString &reason) {
        return DataError(QStringLiteral("词书内容不是有效的 JSON: ") + reason);
    };

    Budget budget;
    QList<LocalWord> words;
    qsizetype index = 0;
    try {
        JsonArrayWalker walker(QByteArrayView(json), kMaxDepth);
        if (!walker.isArray())
            throw DataError(QStringLiteral("词书内容必须是单词对象的数组"));
        while (const std::optional<QByteArrayView> text = walker.next()) {
            if (index >= kMaxWords)
                throw DataError(QStringLiteral("词书内容的单词数超过上限 %1").arg(kMaxWords));
            if (text->size() > kMaxWordBytes)
                throw DataError(QStringLiteral("词书内容第 %1 项超过上限 %2 字节")
                                    .arg(index)
                                    .arg(kMaxWordBytes));
            // Parsed where it lies when the bytes behind it may be read.
            const bool inPlace =
                text->data() + text->size() + simdjson::SIMDJSON_PADDING <= readable;
            element item;
            if (auto error = parser.parse(text->data(), static_cast<size_t>(text->size()), !inPlace)
                                 .get(item))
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
            w.definition = TextCleanup::unescapeMultiline(anyTextField(object, "definition"));
            w.mnemonic = TextCleanup::unescapeMultiline(anyTextField(object, "mnemonic"));

            std::tie(w.sentences, w.translations) = LocalWord::pairSentences(
                listField(object, "sentences", budget), listField(object, "translations", budget));
            w.synonyms = listField(object, "synonyms", budget);
            w.antonyms = listField(object, "antonyms", budget);
            w.orderIndex = index;
            words.append(std::move(w));
            ++index;
        }
    } catch (const JsonParseError &e) {
        throw invalid(QString::fromUtf8(e.what()));
    }
    return words;
}

} // namespace BookContentParser
