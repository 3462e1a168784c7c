#pragma once
// The strict reader's scanner, shared by the tree reader (`parse`) and the document
// reader (`Document::read`): one set of rules and error texts, two ways of keeping what
// was read.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "velmora/json_reader.hpp"

namespace velmora::json::scan {

// Deep documents are refused instead of exhausting the stack.
inline constexpr int kMaxDepth = 128;

// True when the whole text is valid UTF-8 (then strings need no check of their own).
bool valid_utf8(std::string_view text);

// Length of the valid UTF-8 sequence at `p` (before `end`), or 0.
std::size_t utf8_len(const unsigned char* p, const unsigned char* end);

// Eight bytes at once: a byte of `w` that is '"', '\\', below 0x20 or (when `high`)
// 0x80 or above. Returns the index of the first such byte, or 8.
inline unsigned first_special(std::uint64_t w, bool high) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t q = w ^ (ones * '"');
  const std::uint64_t b = w ^ (ones * '\\');
  std::uint64_t hit = ((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w);
  if (high) hit |= w;
  hit &= highs;
  if (!hit) return 8;
  return static_cast<unsigned>(std::countr_zero(hit)) / 8;
}

// The bytes of `w` equal to `c`: exactly those get their high bit (no borrow runs from
// one byte into the next).
inline std::uint64_t bytes_equal(std::uint64_t w, char c) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x = w ^ (ones * static_cast<unsigned char>(c));
  return ~(((x & low7) + low7) | x | low7);
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Decodes the body of a string whose bytes were already checked (no quote, only valid
// escapes): from just after the opening quote to just before the closing one.
void decode_checked(std::string_view body, std::string& out);

}  // namespace velmora::json::scan
