#pragma once
// Lower-casing as the browser detection needs it.

#include <string>
#include <string_view>

namespace tabferry {

// Full Unicode lower-casing of UTF-8 text (ill-formed bytes become U+FFFD).
std::string lower_utf8(std::string_view s);

}  // namespace tabferry
