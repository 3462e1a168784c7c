/*
 * Full Unicode case mapping through ICU. UTF-8 is converted to ICU's string, mapped with the root
 * locale so that no language-specific rules apply, and converted back.
 */
#include "velmora/case_mapping.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmora {

namespace {

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string lower_case_full(std::string_view s) {
  auto u = from_utf8(s);
  u.toLower(icu::Locale::getRoot());
  return to_utf8(u);
}

std::string upper_case_full(std::string_view s) {
  auto u = from_utf8(s);
  u.toUpper(icu::Locale::getRoot());
  return to_utf8(u);
}

}  // namespace velmora
