#include "framing.hpp"

#include <algorithm>

#include "log_targets.hpp"
#include "velmora/text.hpp"

namespace tabferry {

std::string encode_frame(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out;
  out.reserve(4 + body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out.append(body);
  return out;
}

std::uint32_t decode_length(const unsigned char bytes[4]) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

ReadResult read_native_message(const ByteSource& in) {
  unsigned char header[4];
  std::size_t got = 0;
  std::string err;
  while (got < 4) {
    long n = in(reinterpret_cast<char*>(header) + got, 4 - got, err);
    if (n == 0) {
      bridge_log()->info("unexpedted eof native read");
      return EndOfInput{};
    }
    if (n < 0) {
      bridge_log()->info("err native read {}", err);
      return FrameError{"reading native message length: " + err};
    }
    got += static_cast<std::size_t>(n);
  }
  const std::size_t len = decode_length(header);
  std::string body;
  while (body.size() < len) {
    const std::size_t want = std::min(kReadChunk, len - body.size());
    const std::size_t old = body.size();
    body.resize(old + want);
    long n = in(body.data() + old, want, err);
    if (n <= 0) {
      if (n == 0) return FrameError{"failed to fill whole buffer"};
      return FrameError{err};
    }
    body.resize(old + static_cast<std::size_t>(n));
  }
  if (!velmora::is_valid_utf8(body)) {
    return FrameError{"stream did not contain valid UTF-8"};
  }
  return body;
}

velmora::Status write_native_message(const ByteSink& out, std::string_view body) {
  // One buffer, so the frame leaves in one piece.
  return out(encode_frame(body));
}

}  // namespace tabferry
