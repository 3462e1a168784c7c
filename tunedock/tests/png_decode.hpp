#pragma once
// PNG bytes decoded with libpng into straight red-green-blue-alpha pixels, for the tests
// that check what an encoder wrote.

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tunedock::testing {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

inline std::optional<DecodedPng> decode_png(const std::string& bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  DecodedPng out{static_cast<int>(img.width), static_cast<int>(img.height),
                 std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

}  // namespace tunedock::testing
