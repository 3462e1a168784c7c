#pragma once
// Where a JSON value or token sits in its text, and how an error names it. Kept apart from
// the tree reader so that the scanner (and every reader built on it) can name positions
// without the tree and nlohmann's header.

#include <cstddef>
#include <string>

namespace velmora::json {

// Lines count from 1; columns are bytes from 1, column 0 before a line's first byte.
struct Pos {
  std::size_t line = 1;
  std::size_t column = 0;
};

// " at line L column C"
std::string at(Pos p);

}  // namespace velmora::json
