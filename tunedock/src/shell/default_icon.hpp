#pragma once
// The default window icon from the program's Windows icon resource (identifier 32512):
// the pure part of reading it, so that a Windows build only has to fetch the bitmaps.
// On Linux the icon comes from the PNGs rendered at build time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/expected.hpp"

namespace tunedock::shell {

inline constexpr int kDefaultIconResource = 32512;

// The icon's bitmaps as the system hands them out, each read as 32-bit pixels (blue,
// green, red, alpha per pixel, rows top down).
struct IconBitmaps {
  int width = 0;
  int height = 0;
  std::optional<std::vector<std::uint8_t>> color;  // none for a monochrome icon
  std::vector<std::uint8_t> mask;                  // read only when the colour has no alpha
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const RgbaImage&) const = default;
};

// The size the icon is loaded at: the system's large-icon metric, a value below 1
// counting as 32.
int large_icon_size(int system_metric);

// True when no pixel of the colour bitmap has any alpha, so the mask must be read.
bool needs_mask(const std::vector<std::uint8_t>& bgra);

// RGBA pixels: alpha from the mask when the colour bitmap has none (opaque where the mask
// is 0), then blue and red swapped. Fails with "monochrome icons are not supported"
// without a colour bitmap.
velmora::Expected<RgbaImage> icon_rgba(const IconBitmaps& bitmaps);

// The warning logged when the icon cannot be had; the program then has no tray.
std::string default_icon_warning(std::string_view error);

}  // namespace tunedock::shell
