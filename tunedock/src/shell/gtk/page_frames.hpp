#pragma once
// The frames the program and its page host (tunedock-pages) exchange over their socket:
// each a 4-byte length, most significant byte first, then that many bytes of JSON. Only
// the cutting of the stream into frames is here, with no reading or writing of its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/expected.hpp"

namespace tunedock::shell::gtk {

// The largest frame either side takes: above a snapshot of a large window (some MB of
// PNG) and a page call at the page-text limit with room to spare.
inline constexpr std::size_t kMaxFrame = std::size_t(64) << 20;

// One frame holding `body`.
std::string frame(std::string_view body);

class FrameReader {
 public:
  explicit FrameReader(std::size_t max = kMaxFrame) : max_(max) {}

  // Takes the next bytes of the stream, however they were cut. A frame that says it is
  // longer than the limit is an error, and so is every call after it: what follows
  // cannot be cut into frames any more.
  velmora::Status feed(std::string_view bytes);
  // The next whole frame's body, in order.
  std::optional<std::string> next();
  // Whether bytes of an unfinished frame are held: the stream ending now cut a frame.
  bool mid_frame() const { return !buf_.empty(); }

 private:
  std::size_t max_;
  std::string buf_;
  std::deque<std::string> ready_;
  std::optional<std::string> broken_;
};

}  // namespace tunedock::shell::gtk
