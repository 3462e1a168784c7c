/*
 * Writes masked client text frames: MaskKeys yields a key per frame, and append_client_text_frame
 * appends the header and payload to the string, then masks the payload in place.
 */
#include "client_frames.hpp"

#include <cstring>
#include <random>

namespace tabferry {

MaskKeys::MaskKeys() {
  std::random_device rd;
  state_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}

std::uint32_t MaskKeys::next() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 16);
}

void append_client_text_frame(std::string& out, std::string_view text, std::uint32_t key) {
  unsigned char head[kMaxClientFrameHeader];
  std::size_t h = 0;
  head[h++] = 0x81;  // FIN, text
  const std::uint64_t n = text.size();
  if (n < 126) {
    head[h++] = static_cast<unsigned char>(0x80 | n);
  } else if (n <= 0xffff) {
    head[h++] = 0x80 | 126;
    head[h++] = static_cast<unsigned char>(n >> 8);
    head[h++] = static_cast<unsigned char>(n);
  } else {
    head[h++] = 0x80 | 127;
    for (int shift = 56; shift >= 0; shift -= 8) head[h++] = static_cast<unsigned char>(n >> shift);
  }
  const unsigned char k[4] = {
      static_cast<unsigned char>(key >> 24), static_cast<unsigned char>(key >> 16),
      static_cast<unsigned char>(key >> 8), static_cast<unsigned char>(key)};
  std::memcpy(head + h, k, 4);
  h += 4;
  const std::size_t start = out.size();
  out.append(reinterpret_cast<const char*>(head), h);
  out.append(text);
  // The pointer is taken after both appends, since appending may move the string's storage.
  auto* p = reinterpret_cast<unsigned char*>(out.data() + start + h);
  // Eight bytes at a time with the key repeated, then the tail.
  unsigned char k8[8];
  // As 8 is a multiple of 4, XORing with the doubled key word by word equals k[i % 4] byte by byte
  // on any byte order; the tail loop then resumes at an i that is divisible by 8.
  for (int i = 0; i < 8; ++i) k8[i] = k[i % 4];
  std::uint64_t m;
  std::memcpy(&m, k8, 8);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, 8);
    v ^= m;
    std::memcpy(p + i, &v, 8);
  }
  for (; i < n; ++i) p[i] ^= k[i % 4];
}

}  // namespace tabferry
