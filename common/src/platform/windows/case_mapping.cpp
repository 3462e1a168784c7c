// Full case mapping without ICU, which the Windows build does not have: the system's
// simple case mapping (LCMapStringEx, invariant locale, linguistic rules: the default file
// system rules leave out mappings such as the Kelvin sign's or the title-case letters')
// plus the rules of full case mapping that are not one character to one. Lower-casing:
// U+0130 becomes "i" and a combining dot above, and a capital sigma at the end of a word
// becomes the final sigma. Upper-casing: the characters of Unicode's SpecialCasing that
// become several.

#include "velmora/case_mapping.hpp"

#include <windows.h>

#include <array>
#include <vector>

#include "velmora/text.hpp"
#include "velmora/upper_expansions.hpp"

namespace velmora {

namespace {

// UTF-8 to code points; each maximal ill-formed subpart becomes one U+FFFD, as ICU does.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto step = next_utf8(s, i);
    out.push_back(step.cp);
    i += step.length;
  }
  return out;
}

std::size_t to_units(char32_t cp, wchar_t (&u)[2]) {
  if (cp < 0x10000) {
    u[0] = static_cast<wchar_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  u[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
  u[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

constexpr DWORD kLower = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
constexpr DWORD kUpper = LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING;

// The system's simple mapping of one code point (itself when it has none).
char32_t map_case(char32_t cp, DWORD how) {
  wchar_t in[2], out[2];
  const std::size_t n = to_units(cp, in);
  const int got = LCMapStringEx(LOCALE_NAME_INVARIANT, how, in, static_cast<int>(n), out, 2,
                                nullptr, nullptr, 0);
  if (got == 1) return static_cast<char16_t>(out[0]);
  if (got == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
    return 0x10000 + ((char32_t(out[0]) - 0xD800) << 10) + (char32_t(out[1]) - 0xDC00);
  return cp;
}

bool cased(char32_t cp) {
  return map_case(cp, kLower) != cp || map_case(cp, kUpper) != cp;
}

// Marks and the word-internal punctuation that do not break a word for casing.
bool case_ignorable(char32_t cp) {
  static constexpr std::array<char32_t, 15> kPunct{0x27, 0x2E,   0x3A,   0x5E,   0x60,
                                                   0xA8, 0xAD,   0xAF,   0xB4,   0xB7,
                                                   0xB8, 0x2018, 0x2019, 0x2024, 0x2027};
  for (auto p : kPunct)
    if (cp == p) return true;
  if (cp >= 0x10000) return false;
  const wchar_t u = static_cast<wchar_t>(cp);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE3, &u, 1, &type)) return false;
  return (type & (C3_NONSPACING | C3_DIACRITIC)) != 0;
}

bool final_sigma(const std::vector<char32_t>& cps, std::size_t at) {
  bool before = false;
  for (std::size_t k = at; k-- > 0;) {
    if (case_ignorable(cps[k])) continue;
    before = cased(cps[k]);
    break;
  }
  if (!before) return false;
  for (std::size_t k = at + 1; k < cps.size(); ++k) {
    if (case_ignorable(cps[k])) continue;
    return !cased(cps[k]);
  }
  return true;
}

const SpecialUpper* special_upper(char32_t cp) {
  for (const auto& s : special_upper_cases())
    if (s.from == cp) return &s;
  return nullptr;
}

}  // namespace

std::string lower_case_full(std::string_view s) {
  const auto cps = decode(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else if (cp == 0x0130) {
      append_utf8(out, 0x0069);
      append_utf8(out, 0x0307);
    } else if (cp == 0x03A3) {
      append_utf8(out, final_sigma(cps, i) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, map_case(cp, kLower));
    }
  }
  return out;
}

std::string upper_case_full(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char32_t cp : decode(s)) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
    } else if (const auto* special = special_upper(cp)) {
      for (const char32_t to : special->to)
        if (to != 0) append_utf8(out, to);
    } else {
      append_utf8(out, map_case(cp, kUpper));
    }
  }
  return out;
}

}  // namespace velmora
