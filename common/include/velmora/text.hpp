#pragma once
#include <string>
#include <string_view>

namespace velmora {

// Untrusted text made safe for one log line: control characters (and DEL) become
// escapes ("\n", "\t", "\x1b"), so a title cannot forge or break log lines.
std::string escape_control(std::string_view s);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view s);

// ASCII whitespace trimmed from both ends.
std::string_view trim_ascii(std::string_view s);

}  // namespace velmora
