/*
 * Escapes text byte by byte for the log: a backslash is doubled, control bytes become \x and two
 * lower-case hex digits (a newline becomes \x0a), and all other bytes are copied.
 */
#include "log_text.h"

namespace LogText {

std::string escaped(std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace LogText
