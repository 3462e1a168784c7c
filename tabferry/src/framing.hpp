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

std::uint32_t decode_length(const unsigned char bytes[4]);

struct EndOfInput {};
struct FrameError {
  std::string text;
};
using ReadResult = std::variant<std::string, EndOfInput, FrameError>;

// The body is collected in pieces as it arrives, never allocated up front from the
// announced length: a bogus header cannot make us reserve memory that no byte backs.
inline constexpr std::size_t kReadChunk = 64 * 1024;

// Reads one frame. Input that ends inside the length is the end of input; inside the
// body it is an error, as is a body that is not UTF-8.
ReadResult read_native_message(const ByteSource& in);

// Writes one frame.
velmora::Status write_native_message(const ByteSink& out, std::string_view body);

}  // namespace tabferry
