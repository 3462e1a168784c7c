#pragma once
// Application icons as the mixer shows them: 48 x 48 PNG images in data URLs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tunedock::app_media {

inline constexpr int kIconSize = 48;

// Turns the platform's premultiplied blue-green-red-alpha pixels into straight
// red-green-blue-alpha: each colour of a pixel whose alpha is not 0 becomes
// colour * 255 / alpha (rounded down, at most 255); then blue and red swap places.
void bgra_premultiplied_to_rgba(std::vector<std::uint8_t>& pixels);

// PNG bytes of `width` x `height` RGBA pixels; nullopt when encoding fails or the pixel
// count does not match.
std::optional<std::string> encode_png_rgba(int width, int height,
                                           const std::vector<std::uint8_t>& rgba);

// "data:image/png;base64,..." of a 48 x 48 icon; nullopt when it cannot be made.
std::optional<std::string> icon_png_data_url(const std::vector<std::uint8_t>& rgba);

}  // namespace tunedock::app_media
