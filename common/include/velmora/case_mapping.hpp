#pragma once
// Full Unicode case mapping of UTF-8 text, as the root locale defines it: characters that
// become several ("ß" upper-cases to "SS", "İ" lower-cases to "i" and a combining dot) and
// the final sigma included. Ill-formed bytes become U+FFFD. On Linux ICU does it; on
// Windows the system's case tables with those rules added.

#include <string>
#include <string_view>

namespace velmora {

std::string lower_case_full(std::string_view s);
std::string upper_case_full(std::string_view s);

}  // namespace velmora
