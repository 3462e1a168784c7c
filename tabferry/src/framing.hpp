#pragma once
// Native-messaging frames: a 4-byte little-endian body length, then the body (UTF-8
// text). The length is written and read byte by byte, so the layout does not depend on
// the machine's own order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/standard_streams.hpp"
#include "velmora/expected.hpp"

namespace tabferry {

// The frame for one body.
std::string encode_frame(std::string_view body);
// Appends the frame for one body.
void append_frame(std::string& out, std::string_view body);
// Appends the 4-byte length that goes before a body of `size` bytes.
void append_frame_length(std::string& out, std::size_t size);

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

// Cuts frames from input that is pushed into it, whoever reads that input: a thread
// that waits on a blocking read, or the I/O loop when the input is ready.
class FrameCutter {
 public:
  FrameCutter();

  // Where the next bytes of input go (never empty), and how many may go there. Inside a
  // long body that is the body's own unread part, so its bytes are read where they stay.
  std::pair<char*, std::size_t> space();
  // `n` bytes were read into the last space().
  void commit(std::size_t n);
  // The next whole frame, or a FrameError for a body that is not UTF-8; nothing while
  // more input is needed.
  std::optional<std::variant<std::string, FrameError>> next();
  // The next whole body as it came, its UTF-8 check left to the caller (the relay's head
  // reader checks it in the pass that reads it); nothing while more input is needed.
  std::optional<std::string> next_unchecked();
  // Whether next() has a frame without more input.
  bool has_frame() const;
  // What the reader returns when a read gave 0 (`failed` false) or failed with `err`:
  // the end of input between frames or inside a length, an error inside a body.
  ReadResult input_ended(bool failed, const std::string& err) const;

 private:
  std::string buf_;
  std::size_t pos_ = 0;  // first unread byte of `buf_`
  std::size_t end_ = 0;  // end of the bytes read into `buf_`
  // The body being read past what `buf_` held.
  bool in_body_ = false;
  std::string body_;
  std::size_t body_len_ = 0;
  std::size_t body_have_ = 0;
  // After a long frame the next header is read alone, so the long body that follows is
  // read straight into its own string instead of into the block and then copied out.
  bool header_alone_ = false;
};

// Reads the frames of one input, one after the other, with blocking reads.
class FrameReader {
 public:
  explicit FrameReader(ByteSource in);

  // The next frame. Input that ends inside the length is the end of input; inside the
  // body it is an error, as is a body that is not UTF-8.
  ReadResult next();
  // The same with the body's UTF-8 check left to the caller, as FrameCutter's.
  ReadResult next_unchecked();
  // Whether a whole frame is buffered, so that next() returns it without reading.
  bool has_frame() const { return cut_.has_frame(); }

 private:
  template <class Cut>
  ReadResult read(Cut cut);

  ByteSource in_;
  FrameCutter cut_;
};

// Whether `text` is UTF-8, checked as many bytes at a time as the machine allows.
bool is_utf8(std::string_view text);

// Why a body that is not UTF-8 ends the input.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Writes one frame.
velmora::Status write_native_message(const ByteSink& out, std::string_view body);

}  // namespace tabferry
