#pragma once
// What the tree reader and the in-place document share beyond the scanner and the grammar.

#include <string_view>

#include "velmora/json_reader.hpp"

namespace velmora::json {

// True when the whole text is valid UTF-8 (then the scanner checks no string of it):
// simdjson's validator where the build has it, else `is_valid_utf8`.
bool valid_utf8(std::string_view text);

// A number the scanner accepted, into a node (kind and value fields): an integer when it
// is written without fraction or exponent and fits in 64 bits, else a double. With
// `is_float` false for a number that has a fraction or exponent, the integer reading stops
// short and the number is read as a double, as it would have been.
void number_value(std::string_view text, bool negative, bool is_float, Node& out);

}  // namespace velmora::json
