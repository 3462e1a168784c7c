#pragma once
// WebSocket frames as a client writes them: one whole text message per frame (FIN set),
// the payload masked with a fresh key per frame.

#include <cstdint>
#include <string>
#include <string_view>

namespace tabferry {

// Fresh masking keys: a fast generator seeded once from the system's random source.
class MaskKeys {
 public:
  MaskKeys();
  std::uint32_t next();

 private:
  std::uint64_t state_;
};

// The largest header: two bytes, a 64-bit length, the key.
inline constexpr std::size_t kMaxClientFrameHeader = 14;

// Appends the frame of one text message masked with `key`.
void append_client_text_frame(std::string& out, std::string_view text, std::uint32_t key);

}  // namespace tabferry
