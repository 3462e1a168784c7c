#pragma once
// Untrusted text (from a browser, a page) made fit for one log line.

#include <string>
#include <string_view>

namespace velmora {

// Control characters escaped.
std::string log_safe(std::string_view text);

// How many bytes the first `max_chars` characters of UTF-8 text take (sequences whole).
std::size_t utf8_prefix(std::string_view text, std::size_t max_chars);

// At most `max_chars` characters (UTF-8 sequences kept whole), control characters escaped.
std::string log_safe_cut(std::string_view text, std::size_t max_chars);

// A URL without its user info, query and fragment, control characters escaped: those
// parts may carry passwords and session tokens.
std::string log_safe_url(std::string_view url);

// The start of an untrusted text: at most `max_chars` characters, each URL in it (also
// one written with JSON's escaped slashes) without user info, query and fragment, and
// control characters escaped.
std::string log_safe_excerpt(std::string_view text, std::size_t max_chars);

}  // namespace velmora
