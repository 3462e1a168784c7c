#pragma once
#include <string>
#include <string_view>

namespace velmora {

// Untrusted text made safe for one log line: control characters (and DEL) become
// escapes ("\n", "\t", "\x1b"), so a title cannot forge or break log lines.
std::string escape_control(std::string_view s);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view s);

// Appends the UTF-8 form of a code point (which the caller has checked is one).
void append_utf8(std::string& out, char32_t cp);

// ASCII whitespace trimmed from both ends.
std::string_view trim_ascii(std::string_view s);

}  // namespace velmora
