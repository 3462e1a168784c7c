#pragma once
// The program's icon as PNG images, rendered at build time from tunedock/icons.

#include <span>

namespace tunedock::shell::gtk {

struct IconImage {
  int size = 0;  // width and height in pixels
  std::span<const unsigned char> png;
};

// Smallest first.
std::span<const IconImage> app_icon_images();

}  // namespace tunedock::shell::gtk
