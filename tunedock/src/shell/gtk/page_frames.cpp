/*
 * Length-prefixed framing. frame writes a four-byte big-endian length before a body. FrameReader
 * buffers incoming bytes, splits whole frames into a queue that next drains in order, and refuses
 * all further input once a length exceeds its limit.
 */
#include "shell/gtk/page_frames.hpp"

namespace tunedock::shell::gtk {

std::string frame(std::string_view body) {
  const auto n = std::uint32_t(body.size());
  std::string out;
  out.reserve(body.size() + 4);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((n >> shift) & 0xff));
  out.append(body);
  return out;
}

velmora::Status FrameReader::feed(std::string_view bytes) {
  if (broken_) return velmora::Error{*broken_};
  buf_.append(bytes);
  std::size_t at = 0;
  while (buf_.size() - at >= 4) {
    std::size_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | std::uint8_t(buf_[at + i]);
    if (n > max_) {
      broken_ =
          "a frame of " + std::to_string(n) + " bytes is over the limit of " + std::to_string(max_);
      buf_.clear();
      return velmora::Error{*broken_};
    }
    // A partial frame stays buffered until a later feed completes it.
    if (buf_.size() - at - 4 < n) break;
    ready_.emplace_back(buf_, at + 4, n);
    at += 4 + n;
  }
  buf_.erase(0, at);
  return {};
}

std::optional<std::string> FrameReader::next() {
  if (ready_.empty()) return std::nullopt;
  std::string out = std::move(ready_.front());
  ready_.pop_front();
  return out;
}

}  // namespace tunedock::shell::gtk
