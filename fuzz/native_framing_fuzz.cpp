// tabferry's native-messaging framing, read from input that arrives in pieces of any
// size: the frames read, written again, are exactly the bytes they came from; a frame is
// refused only when its body is cut short or is not UTF-8; input that ends on a frame's
// boundary or inside a length is the end.
#include <algorithm>
#include <string>
#include <variant>

#include "framing.hpp"
#include "fuzz_support.hpp"
#include "velmora/text.hpp"

using velmora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets how the input is cut into reads; the rest is the stream.
  const std::size_t piece = 1 + data[0] % 7;
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t at = 0, reads = 0;  // bytes handed to the reader, reads made
  const tabferry::ByteSource source = [&](char* buf, std::size_t n, std::string&) -> long {
    // Every third read is short, as pipes deliver.
    const std::size_t take = std::min({n, stream.size() - at, ++reads % 3 ? n : piece});
    std::copy_n(stream.data() + at, take, buf);
    at += take;
    return static_cast<long>(take);
  };

  std::string written;
  const tabferry::ByteSink sink = [&](std::string_view bytes) -> velmora::Status {
    written.append(bytes);
    return {};
  };

  // The reader takes input in blocks; `pos` is where the next frame starts in the stream.
  tabferry::FrameReader reader(source);
  std::size_t pos = 0;
  for (;;) {
    const auto result = reader.next();
    if (std::holds_alternative<tabferry::EndOfInput>(result)) {
      check(at == stream.size(), "the end comes only when the input has ended");
      check(stream.size() - pos < 4, "the end comes only inside a length");
      break;
    }
    if (const auto* e = std::get_if<tabferry::FrameError>(&result)) {
      check(stream.size() - pos >= 4, "a complete length is read", e->text);
      const auto len =
          tabferry::decode_length(reinterpret_cast<const unsigned char*>(stream.data() + pos));
      const bool cut = stream.size() - pos - 4 < len;
      check(cut || !velmora::is_valid_utf8(std::string_view(stream).substr(pos + 4, len)),
            "only a cut or non-UTF-8 body is refused", e->text);
      break;
    }
    const auto& body = std::get<std::string>(result);
    check(velmora::is_valid_utf8(body), "a body read is UTF-8");
    check(stream.size() - pos >= 4 + body.size() &&
              tabferry::decode_length(
                  reinterpret_cast<const unsigned char*>(stream.data() + pos)) == body.size(),
          "a frame takes its length and body");
    pos += 4 + body.size();
    check(static_cast<bool>(tabferry::write_native_message(sink, body)), "a frame is written");
    check(written.size() == pos && stream.compare(0, pos, written) == 0,
          "frames written again are the bytes they came from");
  }
  return 0;
}
