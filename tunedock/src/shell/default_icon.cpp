/*
 * Turns an icon's BGRA colour bitmap and mask into RGBA pixels, with helpers for the load size and
 * the warning text. icon_rgba checks both sizes, takes alpha from the mask only when needs_mask
 * finds every alpha byte zero, then swaps blue and red.
 */
#include "shell/default_icon.hpp"

namespace tunedock::shell {

int large_icon_size(int system_metric) {
  // A metric of 0 or below gives 32; 48 stays 48.
  return system_metric < 1 ? 32 : system_metric;
}

bool needs_mask(const std::vector<std::uint8_t>& bgra) {
  for (std::size_t i = 3; i < bgra.size(); i += 4)
    if (bgra[i] != 0) return false;
  return true;
}

velmora::Expected<RgbaImage> icon_rgba(const IconBitmaps& b) {
  if (!b.color) return velmora::Error{"monochrome icons are not supported"};
  if (b.width < 1 || b.height < 1) return velmora::Error{"the icon has no pixels"};
  // For example, 32 by 32 pixels gives 4096 bytes.
  const std::size_t bytes = std::size_t(b.width) * std::size_t(b.height) * 4;
  if (b.color->size() != bytes) return velmora::Error{"the icon's colour bitmap is not its size"};
  RgbaImage out{b.width, b.height, *b.color};
  if (needs_mask(out.rgba)) {
    if (b.mask.size() != bytes) return velmora::Error{"the icon's mask is not its size"};
    // A mask pixel of 0 lets the colour through.
    for (std::size_t i = 0; i < bytes; i += 4) {
      bool zero = b.mask[i] == 0 && b.mask[i + 1] == 0 && b.mask[i + 2] == 0;
      out.rgba[i + 3] = zero ? 255 : 0;
    }
  }
  for (std::size_t i = 0; i < bytes; i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
  return out;
}

std::string default_icon_warning(std::string_view error) {
  return "failed to load the default window icon from the application icon resource: " +
         std::string(error);
}

}  // namespace tunedock::shell
