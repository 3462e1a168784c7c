#pragma once
// The pixels of icons and shell images at 48 by 48, as the desktop facility hands them
// out: straight red-green-blue-alpha, rows from the top.

#include <windows.h>

#include <optional>

#include "platform/desktop.hpp"

namespace tunedock::platform::win {

// The icon's colour bitmap; alpha from the mask when the colour has none. Nothing for a
// monochrome icon or one whose bitmaps cannot be read.
std::optional<IconPixels> icon_rgba_pixels(HICON icon);

// A bitmap of premultiplied pixels (what the shell's image factory gives), made straight.
std::optional<IconPixels> premultiplied_bitmap_rgba(HBITMAP bitmap);

}  // namespace tunedock::platform::win
