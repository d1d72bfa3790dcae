/*
 * Helpers for request bodies and JSON values. `parseObject` checks nesting depth with a cheap
 * scan, then parses without exceptions and accepts only an object. `integerValue` turns integers,
 * integral reals and decimal texts into `int64`. The field readers build on it and throw
 * `HttpError(400)` naming the field.
 */
#include "json_tools.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kMaxDepth = 32;

// Brackets outside of strings; the parser's recursion is bounded by this depth.
bool withinDepth(std::string_view body)
{
    // Counts open brackets outside strings and tracks backslash escapes, so a quote after a
    // backslash does not end a string. Only opening depth above 32 is refused; other faults are
    // left to the parser.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

namespace JsonTools {

json parseObject(std::string_view body, bool emptyIsObject)
{
    // A body of only whitespace counts as empty.
    const auto first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        if (emptyIsObject)
            return json::object();
        throw HttpError(400, "a JSON object is required");
    }
    if (!withinDepth(body))
        throw HttpError(400, "the JSON is nested too deeply");
    // With exceptions off, a parse failure comes back as a discarded value.
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded())
        throw HttpError(400, "malformed JSON");
    if (!value.is_object())
        throw HttpError(400, "a JSON object is required");
    return value;
}

std::string dump(const json &value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::int64_t> integerValue(const json &value)
{
    // Checked before the signed case: the JSON library counts unsigned numbers as integers too.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Unsigned values above INT64_MAX do not fit and give nullopt.
        if (number > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The limit keeps the value below 2^53, about 9.007e15, where doubles still hold integers
        // exactly. 3.0 gives 3, while 3.5 and 1e16 give nullopt.
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
            return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        std::int64_t number = 0;
        // The whole text must be decimal digits, with an optional minus sign: "-5" passes, while
        // "+5", " 5", "5x" and "" fail.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

std::string requiredText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw HttpError(400, std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
}

std::optional<std::string> optionalText(const json &object, const char *key)
{
    const auto it = object.find(key);
    // Null is treated exactly like absence.
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw HttpError(400, std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
}

std::int64_t requiredInteger(const json &object, const char *key)
{
    const auto it = object.find(key);
    // An absent key fails with the same message as a wrong type.
    const std::optional<std::int64_t> value = it == object.end() ? std::nullopt : integerValue(*it);
    if (!value)
        throw HttpError(400, std::string("\"") + key + "\" must be an integer");
    return *value;
}

} // namespace JsonTools
