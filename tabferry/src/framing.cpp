#include "framing.hpp"

#include <algorithm>
#include <cstring>

#include "log_targets.hpp"
#include "velmora/text.hpp"

namespace tabferry {

void append_frame(std::string& out, std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out.append(body);
}

std::string encode_frame(std::string_view body) {
  std::string out;
  out.reserve(4 + body.size());
  append_frame(out, body);
  return out;
}

std::uint32_t decode_length(const unsigned char bytes[4]) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

FrameReader::FrameReader(ByteSource in) : in_(std::move(in)), buf_(kReadChunk, '\0') {}

long FrameReader::fill(std::string& err) {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  const long n = in_(buf_.data() + end_, buf_.size() - end_, err);
  if (n > 0) end_ += static_cast<std::size_t>(n);
  return n;
}

ReadResult FrameReader::next() {
  std::string err;
  while (end_ - pos_ < 4) {
    const long n = fill(err);
    if (n == 0) {
      bridge_log()->info("unexpedted eof native read");
      return EndOfInput{};
    }
    if (n < 0) {
      bridge_log()->info("err native read {}", err);
      return FrameError{"reading native message length: " + err};
    }
  }
  const std::size_t len = decode_length(reinterpret_cast<const unsigned char*>(buf_.data() + pos_));
  pos_ += 4;
  const std::size_t buffered = std::min(len, end_ - pos_);
  std::string body(buf_.data() + pos_, buffered);
  pos_ += buffered;
  if (pos_ == end_) pos_ = end_ = 0;
  // The rest of a long body goes straight into it, without passing the buffer.
  while (body.size() < len) {
    const std::size_t want = std::min(kReadChunk, len - body.size());
    const std::size_t old = body.size();
    body.resize(old + want);
    const long n = in_(body.data() + old, want, err);
    if (n <= 0) {
      if (n == 0) return FrameError{"failed to fill whole buffer"};
      return FrameError{err};
    }
    body.resize(old + static_cast<std::size_t>(n));
  }
  if (!is_utf8(body)) return FrameError{"stream did not contain valid UTF-8"};
  return body;
}

bool FrameReader::has_frame() const {
  if (end_ - pos_ < 4) return false;
  return decode_length(reinterpret_cast<const unsigned char*>(buf_.data() + pos_)) <=
         end_ - pos_ - 4;
}

bool is_utf8(std::string_view text) {
  return velmora::is_valid_utf8_wide(text);
}

velmora::Status write_native_message(const ByteSink& out, std::string_view body) {
  // One buffer, so the frame leaves in one piece.
  return out(encode_frame(body));
}

}  // namespace tabferry
