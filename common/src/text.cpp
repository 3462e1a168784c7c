/*
 * Encodes, decodes and checks UTF-8, converts between UTF-8 and UTF-16, escapes control bytes and
 * classifies white space. next_utf8 decodes for the validity checks and utf8_to_utf16, append_utf8
 * encodes for utf16_to_utf8, and both conversions replace each ill-formed part with U+FFFD.
 */
#include "velmora/text.hpp"

#include <algorithm>
#include <cstdio>

namespace velmora {

std::string escape_control(std::string_view s, EscapeForm form) {
  const bool debug = form == EscapeForm::Debug;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
      case '\\':
        if (debug) out += '\\';
        out += c;
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[16];
          if (debug) {
            std::snprintf(buf, sizeof buf, "\\u{%x}", u);
          } else {
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
          }
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Writes one to four bytes by range with no surrogate or range check; U+00E4 gives C3 A4.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// at must be below s.size(). The lead byte fixes the length and narrows the second byte's range to
// shut out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4); other lead
// bytes fail at length 1.
Utf8Step next_utf8(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(at);
  if (b < 0x80) return {b, 1, true};
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t k = 1;
  for (; k < len && at + k < s.size(); ++k) {
    const unsigned char c = byte(at + k);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  // A failure covers the lead and the continuation bytes accepted: E2 82 x gives length 2, ED A0
  // gives 1.
  if (k == len) return {cp, len, true};
  return {0xFFFD, k, false};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = next_utf8(s, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

// Bytes before checked are not re-read; checking restarts at the lead of a character that may
// straddle checked: for abc E2 82 AC with checked 5, from goes 4, then 3.
bool is_valid_utf8_from(std::string_view s, std::size_t checked) {
  std::size_t from = std::min(checked, s.size());
  if (from > 0) --from;
  // Back over continuation bytes to the lead byte: a character has at most three of them.
  for (int k = 0; k < 3 && from > 0 && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80; ++k)
    --from;
  return is_valid_utf8_wide(s.substr(from));
}

// Only a high surrogate followed by a low one pairs; any other becomes U+FFFD and sets *clean,
// which may be null, to false.
std::string utf16_to_utf8(std::u16string_view s, bool* clean) {
  std::string out;
  out.reserve(s.size());
  bool ok = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
        ++i;
      } else {
        cp = 0xFFFD;
        ok = false;
      }
    }
    append_utf8(out, cp);
  }
  if (clean) *clean = ok;
  return out;
}

// Above U+FFFF a code point splits into a pair: U+1F3B5 gives D83C DFB5.
std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto step = next_utf8(s, i);
    i += step.length;
    if (step.cp < 0x10000) {
      out.push_back(static_cast<char16_t>(step.cp));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((step.cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((step.cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

bool is_white_space(char32_t cp) {
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  if (cp < 0x85) return false;
  if (cp >= 0x2000 && cp <= 0x200A) return true;
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

// Only the six ASCII blanks are trimmed; U+00A0 stays.
std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace velmora
