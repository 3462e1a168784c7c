#pragma once
// Gathering queued texts into one write of at most a bound of bytes.

#include <algorithm>
#include <cstddef>

namespace tabferry {

// How many more texts to take from a queue, in one lock, for a write that holds `bytes`
// from `count` texts so far and may grow to `bound`: as many as still fit at the average
// size so far, at least one and at most `max_take`. `bytes` is below `bound`.
inline std::size_t texts_to_take(std::size_t bytes, std::size_t count, std::size_t bound,
                                 std::size_t max_take) {
  return std::clamp<std::size_t>((bound - bytes) / (bytes / count + 1), 1, max_take);
}

}  // namespace tabferry
