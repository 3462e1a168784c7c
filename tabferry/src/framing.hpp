#pragma once
// Native-messaging frames: a 4-byte little-endian body length, then the body (UTF-8
// text). The length is written and read byte by byte, so the layout does not depend on
// the machine's own order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/standard_streams.hpp"
#include "velmora/expected.hpp"

namespace tabferry {

// The frame for one body.
std::string encode_frame(std::string_view body);
// Appends the frame for one body.
void append_frame(std::string& out, std::string_view body);

std::uint32_t decode_length(const unsigned char bytes[4]);

struct EndOfInput {};
struct FrameError {
  std::string text;
};
using ReadResult = std::variant<std::string, EndOfInput, FrameError>;

// Input is read in blocks of this size and the frames are cut from the block, so a burst
// of small messages costs one read, not two per message. A body longer than what is
// buffered is collected in pieces of at most this size as it arrives, never allocated up
// front from the announced length: a bogus header cannot make us reserve memory that no
// byte backs.
inline constexpr std::size_t kReadChunk = 64 * 1024;

// Reads the frames of one input, one after the other.
class FrameReader {
 public:
  explicit FrameReader(ByteSource in);

  // The next frame. Input that ends inside the length is the end of input; inside the
  // body it is an error, as is a body that is not UTF-8.
  ReadResult next();
  // Whether a whole frame is buffered, so that next() returns it without reading.
  bool has_frame() const;

 private:
  // More bytes behind those buffered: the count (0 at the end), or -1 with `err` set.
  long fill(std::string& err);

  ByteSource in_;
  std::string buf_;
  std::size_t pos_ = 0;  // first unread byte of `buf_`
  std::size_t end_ = 0;  // end of the bytes read into `buf_`
};

// Whether `text` is UTF-8, checked as many bytes at a time as the machine allows.
bool is_utf8(std::string_view text);

// Writes one frame.
velmora::Status write_native_message(const ByteSink& out, std::string_view body);

}  // namespace tabferry
