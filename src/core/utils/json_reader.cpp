#include "utils/json_reader.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <simdjson.h>

#include <string_view>
#include <unordered_map>

static_assert(JsonReader::kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

class Converter
{
public:
    QVariant convert(simdjson::dom::element element)
    {
        using simdjson::dom::element_type;
        switch (element.type()) {
        case element_type::OBJECT: {
            // Copied out of the result wrapper: iterating value_unsafe() of a
            // temporary would walk a destroyed object.
            const simdjson::dom::object object = element.get_object().value_unsafe();
            QVariantMap map;
            for (const simdjson::dom::key_value_pair field : object)
                map.insert(key(field.key), convert(field.value));
            return map;
        }
        case element_type::ARRAY: {
            const simdjson::dom::array array = element.get_array().value_unsafe();
            QVariantList list;
            list.reserve(static_cast<qsizetype>(array.size()));
            for (const simdjson::dom::element child : array)
                list.append(convert(child));
            return list;
        }
        case element_type::STRING:
            return text(element.get_string().value_unsafe());
        case element_type::INT64:
            return QVariant::fromValue<qint64>(element.get_int64().value_unsafe());
        case element_type::UINT64:
            // Only values above the qint64 range arrive here.
            return static_cast<double>(element.get_uint64().value_unsafe());
        case element_type::DOUBLE:
            return element.get_double().value_unsafe();
        case element_type::BOOL:
            return element.get_bool().value_unsafe();
        case element_type::NULL_VALUE:
            break;
        }
        return QVariant::fromValue(nullptr);
    }

private:
    static QString text(std::string_view s)
    {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }

    // A book repeats the same dozen keys in every entry: share one QString
    // per key instead of converting it again for each object. Bounded so a
    // map keyed by data (one key per word) does not grow it without end.
    QString key(std::string_view s)
    {
        if (const auto it = m_keys.find(s); it != m_keys.end())
            return it->second;
        QString converted = text(s);
        if (m_keys.size() < kMaxCachedKeys && s.size() <= kMaxCachedKeyLength)
            m_keys.emplace(s, converted);
        return converted;
    }

    static constexpr std::size_t kMaxCachedKeys = 256;
    static constexpr std::size_t kMaxCachedKeyLength = 64;
    // The views point into the parser's string buffer, which outlives this object.
    std::unordered_map<std::string_view, QString> m_keys;
};

QVariant parseBuffer(const char *data, qsizetype size, bool padded)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const simdjson::error_code error =
        parser.parse(data, static_cast<size_t>(size), !padded).get(root);
    if (error == simdjson::UTF8_ERROR)
        throw JsonParseError("JSON 解析失败: 内容不是有效的 UTF-8");
    if (error != simdjson::SUCCESS)
        throw JsonParseError(std::string("JSON 解析失败: ") + simdjson::error_message(error));
    Converter converter;
    return converter.convert(root);
}

} // namespace

namespace JsonReader {

QVariant parse(QByteArrayView json)
{
    return parseBuffer(json.data(), json.size(), false);
}

QVariant parse(const QByteArray &json)
{
    const bool padded = json.capacity() - json.size() >= kPadding;
    return parseBuffer(json.constData(), json.size(), padded);
}

} // namespace JsonReader
