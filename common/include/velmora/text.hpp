#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// How escape_control writes what it escapes.
enum class EscapeForm {
  // "\x1b": the form of every log line that quotes outside text.
  Hex,
  // "\u{1b}", with '"' and '\\' escaped as well: the inside of a debug printer's quoted
  // text (the bridge's debug form of a focus request).
  Debug,
};

// Untrusted text made safe for one log line: control characters (and DEL) become
// escapes ("\n", "\r", "\t", and the form's own for the rest), so a title cannot forge or
// break log lines.
std::string escape_control(std::string_view s, EscapeForm form = EscapeForm::Hex);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view s);

// The same answer for a whole message, as many bytes at a time as the machine allows
// (a vector validator where the build has one): for large texts, where the check
// above, a sequence at a time, shows.
bool is_valid_utf8_wide(std::string_view s);

// The same answer when a reader has already checked the bytes before `checked` (no
// ill-formed sequence among them, though the last character there may run on past
// `checked`, or be cut short there): the rest is checked wide from the start of the
// character that holds the byte just before `checked`, so at most that character's
// bytes are read twice.
bool is_valid_utf8_from(std::string_view s, std::size_t checked);

// Appends the UTF-8 form of a code point (which the caller has checked is one).
void append_utf8(std::string& out, char32_t cp);

// One step of reading UTF-8: the code point at `at` and the bytes it takes, or, for
// ill-formed bytes, U+FFFD and the length of their maximal ill-formed part (at least 1),
// which is how ICU and the Unicode standard's recommended practice replace them.
struct Utf8Step {
  char32_t cp = 0;
  std::size_t length = 0;
  bool valid = false;
};
Utf8Step next_utf8(std::string_view s, std::size_t at);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, and `clean` (when given) tells
// whether there was none.
std::string utf16_to_utf8(std::u16string_view s, bool* clean = nullptr);

// UTF-8 to UTF-16; ill-formed bytes become U+FFFD as next_utf8 reads them.
std::u16string utf8_to_utf16(std::string_view s);

// Whether the code point has Unicode's White_Space property.
bool is_white_space(char32_t cp);

// ASCII whitespace trimmed from both ends.
std::string_view trim_ascii(std::string_view s);

// The value of one hexadecimal digit of either case; -1 for any other character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace velmora
