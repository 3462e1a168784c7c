/*
 * Converts icon pixels to straight RGBA and wraps them as PNG data URLs, checking the pixel count
 * before passing the pixels to the platform encoder.
 */
#include "app_media/icon_png.hpp"

#include <algorithm>

#include "app_media/artwork.hpp"
#include "platform/png_encoder.hpp"

namespace tunedock::app_media {

void bgra_premultiplied_to_rgba(std::vector<std::uint8_t>& px) {
  // Trailing bytes short of a full pixel are left untouched.
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    unsigned a = px[i + 3];
    if (a != 0) {
      for (std::size_t k = 0; k < 3; ++k)
        px[i + k] = static_cast<std::uint8_t>(std::min(255u, px[i + k] * 255u / a));
    }
    std::swap(px[i], px[i + 2]);
  }
}

std::optional<std::string> encode_png_rgba(int width, int height,
                                           const std::vector<std::uint8_t>& rgba) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return std::nullopt;
  return platform::encode_png(width, height, rgba);
}

std::optional<std::string> icon_png_data_url(const std::vector<std::uint8_t>& rgba) {
  auto png = encode_png_rgba(kIconSize, kIconSize, rgba);
  if (!png) return std::nullopt;
  return data_url("image/png", *png);
}

}  // namespace tunedock::app_media
