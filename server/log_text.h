#pragma once

#include <string>
#include <string_view>

// Request data in the log: one request must stay one line, whatever its path holds.
namespace LogText {

// Control characters (below 0x20 and 0x7f) and the backslash become \xNN and \\, so that
// no text from a request can end a log line or forge the next one. Other bytes pass.
std::string escaped(std::string_view text);

} // namespace LogText
