/*
 * Checks `append_client_text_frame` by decoding its output with `parse`, a minimal WebSocket frame
 * reader. `parse` chooses among 7-bit, 16-bit and 64-bit lengths, then unmasks the payload with
 * the 4-byte key that follows the length. It expects a masked frame. A second test checks that
 * MaskKeys yields differing keys.
 */
#include "client_frames.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tabferry {
namespace {

struct Parsed {
  int first_byte = 0;
  bool masked = false;
  std::uint64_t length = 0;
  std::size_t header = 0;
  std::string payload;  // unmasked
};

Parsed parse(const std::string& f) {
  Parsed p;
  const auto* b = reinterpret_cast<const unsigned char*>(f.data());
  p.first_byte = b[0];
  p.masked = (b[1] & 0x80) != 0;
  std::size_t h = 2;
  p.length = b[1] & 0x7f;
  // A length of 126 means two more big-endian length bytes, and 127 means eight. So the header is
  // 2, 4 or 10 bytes, plus the 4-byte key: 6, 8 or 14 in the cases below.
  if (p.length == 126) {
    p.length = (std::uint64_t{b[2]} << 8) | b[3];
    h = 4;
  } else if (p.length == 127) {
    p.length = 0;
    for (int i = 0; i < 8; ++i) p.length = (p.length << 8) | b[2 + i];
    h = 10;
  }
  const unsigned char* key = b + h;
  p.header = h + 4;
  // Each payload byte i is XORed with `key[i % 4]`.
  for (std::size_t i = 0; i < f.size() - p.header; ++i)
    p.payload += static_cast<char>(b[p.header + i] ^ key[i % 4]);
  return p;
}

TEST(ClientFrames, EachLengthFormIsMaskedAndReadsBack) {
  struct Case {
    std::size_t size;
    std::size_t header;  // with the key
  };
  for (const Case c : {Case{0, 6}, Case{1, 6}, Case{125, 6}, Case{126, 8}, Case{65535, 8},
                       Case{65536, 14}, Case{70001, 14}}) {
    std::string text;
    for (std::size_t i = 0; i < c.size; ++i) text += static_cast<char>('a' + i % 26);
    // The prefix checks that the frame is appended after existing content rather than replacing
    // it.
    std::string out = "prefix";
    append_client_text_frame(out, text, 0xA1B2C3D4);
    const auto p = parse(out.substr(6));
    EXPECT_EQ(out.substr(0, 6), "prefix");
    EXPECT_EQ(p.first_byte, 0x81) << c.size;
    EXPECT_TRUE(p.masked);
    EXPECT_EQ(p.length, c.size);
    EXPECT_EQ(p.header, c.header) << c.size;
    EXPECT_EQ(p.payload, text) << c.size;
    // For 8 or more bytes, the bytes on the wire must differ from the plain text, which shows that
    // the mask was applied.
    if (c.size >= 8) {
      EXPECT_NE(out.substr(6 + c.header, 8), text.substr(0, 8));
    }
  }
}

TEST(ClientFrames, KeysChangeFromFrameToFrame) {
  MaskKeys a, b;
  const auto a1 = a.next(), a2 = a.next();
  EXPECT_NE(a1, a2);
  // Two generators are seeded apart.
  EXPECT_NE(a1, b.next());
}

}  // namespace
}  // namespace tabferry
