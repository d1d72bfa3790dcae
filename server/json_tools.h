#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure that becomes a reply: the status and {"message": ...}.
struct HttpError : std::runtime_error
{
    HttpError(int status, const std::string &message)
        : std::runtime_error(message)
        , status(status)
    {}
    int status;
};

namespace JsonTools {

using nlohmann::json;

// Parses a request body that must be a JSON object; an empty body reads as {} when
// `emptyIsObject`. Throws HttpError(400) for anything else, including nesting deeper than
// a sane request needs (the parser recurses).
json parseObject(std::string_view body, bool emptyIsObject = false);

// Serialises; invalid UTF-8 in a text becomes U+FFFD instead of throwing.
std::string dump(const json &value);

// An integer given as a JSON integer, an integral real or a decimal text.
std::optional<std::int64_t> integerValue(const json &value);

// Field readers that throw HttpError(400) naming the field when the type is wrong.
std::string requiredText(const json &object, const char *key);
std::optional<std::string> optionalText(const json &object, const char *key); // null/absent
std::int64_t requiredInteger(const json &object, const char *key);

} // namespace JsonTools
