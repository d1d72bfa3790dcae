#include "utils/json_reader.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <simdjson.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

static_assert(JsonReader::kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

// Builds the tree with its own stack instead of recursion, so the depth a
// text may reach is set by the limit, not by the thread's stack.
class Converter
{
public:
    explicit Converter(qsizetype maxValues)
        : m_valuesLeft(maxValues > 0 ? maxValues : -1)
    {}

    qsizetype valueCount() const { return m_values; }

    QVariant convert(simdjson::dom::element root)
    {
        QVariant result;
        if (!open(root, QString()))
            return scalar(root);
        while (!m_stack.empty()) {
            Frame &frame = m_stack.back();
            simdjson::dom::element child;
            QString key;
            if (frame.isObject) {
                if (frame.field == frame.fieldsEnd) {
                    finish(result);
                    continue;
                }
                const simdjson::dom::key_value_pair field = *frame.field;
                ++frame.field;
                key = this->key(field.key);
                child = field.value;
            } else {
                if (frame.item == frame.itemsEnd) {
                    finish(result);
                    continue;
                }
                child = *frame.item;
                ++frame.item;
            }
            if (!open(child, key))
                attach(key, scalar(child));
        }
        return result;
    }

private:
    struct Frame
    {
        bool isObject = false;
        QString key; // under which the container goes into its parent
        QVariantMap map;
        QVariantList list;
        simdjson::dom::object::iterator field, fieldsEnd;
        simdjson::dom::array::iterator item, itemsEnd;
    };

    void count()
    {
        if (m_valuesLeft == 0)
            throw JsonParseError("JSON 解析失败: 值的数量超过上限");
        if (m_valuesLeft > 0)
            --m_valuesLeft;
        ++m_values;
    }

    // Pushes a frame for an object or array; false for a scalar.
    bool open(simdjson::dom::element element, const QString &key)
    {
        using simdjson::dom::element_type;
        count();
        const element_type type = element.type();
        if (type != element_type::OBJECT && type != element_type::ARRAY)
            return false;
        Frame frame;
        frame.key = key;
        frame.isObject = type == element_type::OBJECT;
        // Copied out of the result wrapper: iterating value_unsafe() of a
        // temporary would walk a destroyed object.
        if (frame.isObject) {
            const simdjson::dom::object object = element.get_object().value_unsafe();
            frame.field = object.begin();
            frame.fieldsEnd = object.end();
        } else {
            const simdjson::dom::array array = element.get_array().value_unsafe();
            frame.item = array.begin();
            frame.itemsEnd = array.end();
        }
        m_stack.push_back(std::move(frame));
        return true;
    }

    // Closes the top frame into its parent, or into the result at the root.
    void finish(QVariant &result)
    {
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        QVariant value =
            frame.isObject ? QVariant(std::move(frame.map)) : QVariant(std::move(frame.list));
        if (m_stack.empty())
            result = std::move(value);
        else
            attach(frame.key, std::move(value));
    }

    void attach(const QString &key, QVariant value)
    {
        Frame &parent = m_stack.back();
        if (parent.isObject)
            parent.map.insert(key, std::move(value));
        else
            parent.list.append(std::move(value));
    }

    static QVariant scalar(simdjson::dom::element element)
    {
        using simdjson::dom::element_type;
        switch (element.type()) {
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
        case element_type::OBJECT:
        case element_type::ARRAY:
            break;
        }
        return QVariant::fromValue(nullptr);
    }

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
    qsizetype m_valuesLeft; // -1: unbounded
    qsizetype m_values = 0;
    std::vector<Frame> m_stack;
    // The views point into the parser's string buffer, which outlives this object.
    std::unordered_map<std::string_view, QString> m_keys;
};

QVariant parseBuffer(const char *data, qsizetype size, bool padded,
                     const JsonReader::Limits &limits, qsizetype *valueCount)
{
    simdjson::dom::parser parser;
    if (parser.allocate(static_cast<size_t>(size), static_cast<size_t>(limits.maxDepth)) !=
        simdjson::SUCCESS)
        throw JsonParseError("JSON 解析失败: 无法为这段 JSON 分配解析缓冲");
    simdjson::dom::element root;
    const simdjson::error_code error =
        parser.parse(data, static_cast<size_t>(size), !padded).get(root);
    if (error == simdjson::UTF8_ERROR)
        throw JsonParseError("JSON 解析失败: 内容不是有效的 UTF-8");
    if (error == simdjson::DEPTH_ERROR)
        throw JsonParseError("JSON 解析失败: 嵌套层数超过上限 " + std::to_string(limits.maxDepth));
    if (error != simdjson::SUCCESS)
        throw JsonParseError(std::string("JSON 解析失败: ") + simdjson::error_message(error));
    Converter converter(limits.maxValues);
    QVariant tree = converter.convert(root);
    if (valueCount)
        *valueCount = converter.valueCount();
    return tree;
}

} // namespace

namespace JsonReader {

QVariant parse(QByteArrayView json, const Limits &limits, qsizetype *valueCount)
{
    return parseBuffer(json.data(), json.size(), false, limits, valueCount);
}

QVariant parse(const QByteArray &json, const Limits &limits, qsizetype *valueCount)
{
    const bool padded = json.capacity() - json.size() >= kPadding;
    return parseBuffer(json.constData(), json.size(), padded, limits, valueCount);
}

} // namespace JsonReader
