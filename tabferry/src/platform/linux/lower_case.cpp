/*
 * Lower-cases UTF-8 text with ICU's root-locale rules, going through a UTF-16 string and back to
 * UTF-8.
 */
#include "platform/lower_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tabferry {

std::string lower_utf8(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tabferry
