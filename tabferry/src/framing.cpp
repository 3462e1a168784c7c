/*
 * Cuts length-prefixed native-messaging frames out of pushed input and writes them out.
 * FrameCutter keeps a block `buf_` with an unread window `pos_`..`end_`. A body longer than what
 * is buffered moves to `body_` and is filled in place. FrameReader loops over the cutter: it asks
 * for a frame, else reads once into space(), commits the bytes and asks again. After a long frame,
 * `header_alone_` limits the next read to the 4 length bytes so that the next long body never
 * lands in the block.
 */
#include "framing.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "log_targets.hpp"
#include "velmora/text.hpp"

namespace tabferry {

void append_frame_length(std::string& out, std::size_t size) {
  const auto n = static_cast<std::uint32_t>(size);
  // Lowest byte first: a size of 258 (0x102) appends bytes 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

void append_frame(std::string& out, std::string_view body) {
  append_frame_length(out, body.size());
  out.append(body);
}

std::string encode_frame(std::string_view body) {
  std::string out;
  out.reserve(4 + body.size());
  append_frame(out, body);
  return out;
}

std::uint32_t decode_length(const unsigned char bytes[4]) {
  // The inverse of append_frame_length: bytes 02 01 00 00 give 2 | 1<<8 = 258.
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

namespace {

// After a frame this long the next header is read alone: see FrameCutter.
constexpr std::size_t kLongFrame = 16 * 1024;

std::variant<std::string, FrameError> checked(std::string body) {
  // A body that is not UTF-8 becomes a FrameError carrying kNotUtf8, not a text.
  if (!is_utf8(body)) return FrameError{std::string(kNotUtf8)};
  return body;
}

}  // namespace

// The block is sized once, and `end_` never passes its size.
FrameCutter::FrameCutter() : buf_(kReadChunk, '\0') {}

std::pair<char*, std::size_t> FrameCutter::space() {
  if (in_body_) {
    // The body grows by at most one chunk per read: with 30000 of 100000 bytes held, want is
    // min(65536, 70000) = 65536.
    const std::size_t want = std::min(kReadChunk, body_len_ - body_have_);
    if (body_.size() < body_have_ + want) body_.resize(body_have_ + want);
    return {body_.data() + body_have_, want};
  }
  // What is left here is a piece of a length (next() takes every whole one).
  if (pos_ > 0) {
    // Moving the leftover piece to the front gives the next read the whole rest of the block.
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // Only the missing length bytes are asked for: with 1 held, room is 3.
  if (header_alone_ && end_ < 4) return {buf_.data() + end_, 4 - end_};
  return {buf_.data() + end_, buf_.size() - end_};
}

void FrameCutter::commit(std::size_t n) {
  if (in_body_) {
    body_have_ += n;
  } else {
    end_ += n;
  }
}

std::optional<std::variant<std::string, FrameError>> FrameCutter::next() {
  auto body = next_unchecked();
  if (!body) return std::nullopt;
  return checked(std::move(*body));
}

std::optional<std::string> FrameCutter::next_unchecked() {
  if (in_body_) {
    if (body_have_ < body_len_) return std::nullopt;
    in_body_ = false;
    body_.resize(body_len_);
    header_alone_ = body_len_ >= kLongFrame;
    return std::move(body_);
  }
  if (end_ - pos_ < 4) return std::nullopt;
  const std::size_t len = decode_length(reinterpret_cast<const unsigned char*>(buf_.data() + pos_));
  pos_ += 4;
  header_alone_ = len >= kLongFrame;
  const std::size_t buffered = std::min(len, end_ - pos_);
  if (buffered == len) {
    std::string body(buf_.data() + pos_, len);
    pos_ += len;
    // An emptied block restarts at 0, so space() needs no move.
    if (pos_ == end_) pos_ = end_ = 0;
    return body;
  }
  // The rest of a long body goes straight into it, without passing the block.
  in_body_ = true;
  body_len_ = len;
  body_.assign(buf_.data() + pos_, buffered);
  body_have_ = buffered;
  pos_ = end_ = 0;
  return std::nullopt;
}

bool FrameCutter::has_frame() const {
  if (in_body_) return body_have_ == body_len_;
  if (end_ - pos_ < 4) return false;
  // Whole when the announced length fits in the bytes after the header.
  return decode_length(reinterpret_cast<const unsigned char*>(buf_.data() + pos_)) <=
         end_ - pos_ - 4;
}

ReadResult FrameCutter::input_ended(bool failed, const std::string& err) const {
  // Input that ends inside a body is an error even on a clean end. Between frames or inside a
  // length, a clean end is EndOfInput.
  if (in_body_) return FrameError{failed ? err : "failed to fill whole buffer"};
  if (!failed) {
    bridge_log()->info("unexpedted eof native read");
    return EndOfInput{};
  }
  bridge_log()->info("err native read {}", err);
  return FrameError{"reading native message length: " + err};
}

FrameReader::FrameReader(ByteSource in) : in_(std::move(in)) {}

ReadResult FrameReader::next() {
  return read([this] { return cut_.next(); });
}

ReadResult FrameReader::next_unchecked() {
  return read([this] { return cut_.next_unchecked(); });
}

template <class Cut>
ReadResult FrameReader::read(Cut cut) {
  for (;;) {
    if (auto f = cut()) {
      // next_unchecked's optional dereferences to a plain string; next()'s holds a text-or-error
      // variant to unpack.
      if constexpr (std::is_same_v<decltype(*f), std::string&>) {
        return std::move(*f);
      } else {
        if (auto* text = std::get_if<std::string>(&*f)) return std::move(*text);
        return std::get<FrameError>(std::move(*f));
      }
    }
    const auto [at, room] = cut_.space();
    std::string err;
    const long n = in_(at, room, err);
    // 0 bytes read is the end of input and a negative count is a failure with `err`; either ends
    // the read.
    if (n <= 0) return cut_.input_ended(n < 0, err);
    cut_.commit(static_cast<std::size_t>(n));
  }
}

bool is_utf8(std::string_view text) {
  return velmora::is_valid_utf8_wide(text);
}

velmora::Status write_native_message(const ByteSink& out, std::string_view body) {
  // One buffer, so the frame leaves in one piece.
  return out(encode_frame(body));
}

}  // namespace tabferry
