#pragma once
// What every fuzz target shares: the failed-oracle report, and the input as text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/log.hpp"

namespace velmora::fuzz {

// Ends the run with the oracle that failed; libFuzzer then saves the input.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "oracle failed: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace velmora::fuzz

// Log records are formatted for nobody: the parsers log what they refuse.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmora::log::install({}, spdlog::level::off);
  return 0;
}
