#include "services/book_content_parser.h"

#include "models/data_error.h"
#include "models/map_reading.h"

#include <QRegularExpression>

#include <simdjson.h>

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
        return QString::number(value.get_double().value_unsafe(), 'g', 17);
    case element_type::BOOL:
        return value.get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
    case element_type::NULL_VALUE:
        return {};
    default:
        return toQString(simdjson::minify(value));
    }
}

QStringList listField(simdjson::dom::object object, std::string_view key)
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
        items.reserve(static_cast<qsizetype>(array.size()));
        for (element item : array)
            items.append(textForm(item));
        return items;
    }
    case element_type::STRING:
        return parseListText(toQString(value.get_string().value_unsafe()));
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
            return static_cast<qint64>(value.get_uint64().value_unsafe());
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
    simdjson::dom::parser parser;
    // The decryption leaves room for the parser's padding behind the text;
    // then a book is parsed in place instead of copied first.
    const bool padded =
        json.capacity() - json.size() >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING);
    element root;
    if (auto error =
            parser.parse(json.constData(), static_cast<size_t>(json.size()), !padded).get(root))
        throw DataError(QStringLiteral("词书内容不是有效的 JSON: %1")
                            .arg(QString::fromUtf8(simdjson::error_message(error))));
    simdjson::dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS)
        throw DataError(QStringLiteral("词书内容必须是单词对象的数组"));

    QList<LocalWord> words;
    words.reserve(static_cast<qsizetype>(array.size()));
    qsizetype index = 0;
    for (element item : array) {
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
            listField(object, "sentences"), listField(object, "translations"));
        w.synonyms = listField(object, "synonyms");
        w.antonyms = listField(object, "antonyms");
        w.orderIndex = index;
        words.append(std::move(w));
        ++index;
    }
    return words;
}

} // namespace BookContentParser
