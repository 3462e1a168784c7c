/*
 * Converts between UTF-8 and the 16-bit wchar_t strings of Windows by copying code units to and
 * from char16_t strings.
 */
#include "velmora/text.hpp"
#include "velmora/windows/text.hpp"

namespace velmora::win {

std::wstring wide(std::string_view s) {
  const std::u16string u = utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view w, bool* clean) {
  return utf16_to_utf8(std::u16string(w.begin(), w.end()), clean);
}

// Pairs surrogates like narrow but encodes a lone one as it stands instead of U+FFFD; a lone
// 0xD800 becomes ED A0 80.
std::string narrow_keeping_unpaired(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t cp = static_cast<char16_t>(w[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
      const char32_t lo = static_cast<char16_t>(w[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace velmora::win
