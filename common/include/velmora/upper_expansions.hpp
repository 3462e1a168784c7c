#pragma once
// The characters whose full upper case is more than one character (Unicode's
// SpecialCasing, unconditional mappings): what a platform's one-to-one case tables leave
// out. A unit test holds this table to ICU's upper-casing of every code point.

#include <array>
#include <span>

namespace velmora {

struct SpecialUpper {
  char32_t from;
  std::array<char32_t, 3> to;  // unused places are 0
};

std::span<const SpecialUpper> special_upper_cases();

}  // namespace velmora
